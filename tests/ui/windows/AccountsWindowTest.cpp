// The user-accounts window and its form against the real server: accounts
// created, edited, renamed and deleted, then logged in with.
#include "WindowTestSupport.h"
#include "ui/windows/AccountsTableModel.h"
#include "ui/windows/UserAccountFormViewController.h"
#include "ui/windows/UserAccountsViewController.h"
#include "ui/windows/UserAccountsWindowController.h"
#include "ui/windows/UserRightsModel.h"
#include "ui/windows/WindowTableView.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

namespace {

// Sets the name and the type only; the other fields keep their defaults, so the password is empty
// unless a test fills it in.
UserAccountProperties account(const QString &username, UserAccountType type = UserAccountType::defaultUser)
{
    UserAccountProperties a;
    a.username = username;
    a.userType = type;
    return a;
}

// Reads the names through the model in row order, so that a comparison checks the sorting as well
// as the content.
QStringList usernames(const AccountsTableModel &model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names.append(model.index(row, AccountsTableModel::username).data().toString());
    return names;
}

} // namespace

// The accounts go in as carol, bob, Bob, ann. Ignoring case, bob and Bob are equal, so they keep
// the order in which they came, and the rows become ann, bob, Bob, carol.
TEST(AccountsTableModelTest, SortsByNameKeepingCaseTwinsInServerOrderAndMasksPasswords)
{
    AccountsTableModel model;
    // Attached before the first change, so that it sees the model's signals from the start; in
    // Fatal mode a broken model rule ends the run at once.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    UserAccountProperties withPassword = account(QStringLiteral("carol"));
    withPassword.password = QStringLiteral("a much longer password");
    UserAccountProperties shortPassword = account(QStringLiteral("Bob"), UserAccountType::admin);
    shortPassword.password = QStringLiteral("x");
    model.setAccounts({withPassword, account(QStringLiteral("bob")), shortPassword, account(QStringLiteral("ann"))});
    EXPECT_EQ(usernames(model), (QStringList{"ann", "bob", "Bob", "carol"}));
    // An account without a password has an empty cell. The one-letter password and the long one
    // give the same mask, so the cell does not tell their length.
    EXPECT_EQ(model.index(0, AccountsTableModel::password).data().toString(), QString());
    EXPECT_EQ(model.index(2, AccountsTableModel::password).data().toString(), AccountsTableModel::passwordMask());
    EXPECT_EQ(model.index(3, AccountsTableModel::password).data().toString(), AccountsTableModel::passwordMask());
    EXPECT_EQ(model.index(2, AccountsTableModel::type).data().toString(), qtTrId("accounts.type.admin"));
    // The screen reader hears the row, never the mask nor the password, but
    // that a password is set where the eye sees the mask.
    const QString titled = qtTrId("windows.row.titledValue");
    const QString passwordColumn = qtTrId("accounts.column.password");
    // The rows whose spoken text is checked: how it starts, which state follows the name, and the
    // password that must not be in it.
    const struct
    {
        int row;
        const char *start;
        const char *state;
        QString password;
    } rows[] = {
        {3, "carol, ", "accounts.password.set", withPassword.password},
        {2, "Bob, ", "accounts.password.set", shortPassword.password},
    };
    // The accessible text of column 0 speaks for the whole row, so the name and the password state
    // are both looked for there.
    const QString ann = model.index(0, 0).data(Qt::AccessibleTextRole).toString();
    EXPECT_FALSE(ann.contains(passwordColumn)) << "an empty cell says nothing: " << ann.toStdString();
    for (const auto &row : rows) {
        const QString text = model.index(row.row, 0).data(Qt::AccessibleTextRole).toString();
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(row.start) + titled.arg(passwordColumn, qtTrId(row.state))))
            << text.toStdString();
        EXPECT_FALSE(text.contains(AccountsTableModel::passwordMask()));
        if (!row.password.isEmpty()) {
            EXPECT_FALSE(text.contains(row.password)) << text.toStdString();
        }
    }
}

// The model shows a 32-bit mask as 24 check box rows, and row n stands for bit n.
TEST(UserRightsModelTest, RowsToggleTheirBitAndKeepTheOthers)
{
    UserRightsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(model.rowCount(), 24);
    EXPECT_EQ(model.rights(), 0xC01607u);
    int checked = 0;
    for (int row = 0; row < 24; ++row) {
        // Ties the row order to the bit order: row 3 has to be 0x8. The checks by row number here
        // and in the form tests rely on it.
        EXPECT_EQ(UserRightsModel::allUserRights().at(row).bit, 1u << row);
        checked += model.index(row).data(Qt::CheckStateRole).toInt() == Qt::Checked;
    }
    // The default mask 0xC01607 has 2 + 0 + 1 + 2 + 0 + 3 = 8 bits set, digit by digit.
    EXPECT_EQ(checked, 8);

    // Bit 31 has no row and must survive the edits: 0x80000001 becomes 0x80000009 when row 3 is
    // checked and 0x80000008 when row 0 is unchecked.
    model.setRights(0x80000000u | 0x1);
    EXPECT_TRUE(model.setData(model.index(3), Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(model.setData(model.index(0), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(model.rights(), 0x80000008u);
    EXPECT_EQ(model.index(0).flags() & Qt::ItemIsUserCheckable, Qt::ItemIsUserCheckable);
}

// One leading sign is accepted, while spaces, a sign on its own and letters give 0. 2147483648 is
// one more than a qint32 can hold and gives 0 too, instead of wrapping to a negative number.
TEST(UserAccountFormTest, LimitsReadAsSigned32BitNumbersOrZero)
{
    const struct
    {
        const char *text;
        qint32 value;
    } cases[] = {{"-5", -5}, {"+7", 7}, {"2147483647", 2147483647}, {"", 0},       {"-", 0},
                 {"+", 0},   {" 5", 0}, {"5 ", 0},                  {"abc", 0}, {"2147483648", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(UserAccountFormViewController::parseLimit(QString::fromLatin1(c.text)), c.value) << c.text;
}

// Covers both directions without a server: a record into the fields, then the fields into a record
// through buildRecord().
TEST(UserAccountFormTest, EditFillsTheFieldsAndRightsButtonsReplaceTheMask)
{
    UserAccountProperties existing = account(QStringLiteral("dora"), UserAccountType::disabled);
    existing.note = QStringLiteral("note");
    existing.initChannel = QStringLiteral("/Lobby/");
    // Bit 31 belongs to none of the 24 rights. The form must carry it unchanged until one of the
    // rights buttons replaces the mask.
    existing.userRights = 0x80000000u | 0x1000;
    existing.commandsLimit = 12;
    UserAccountFormViewController form(UserAccountFormMode::edit(existing), nullptr, {});
    EXPECT_EQ(form.usernameField()->text(), QStringLiteral("dora"));
    EXPECT_EQ(form.typePopUp()->currentIndex(), 2);
    // A limit of 0 leaves the field empty with "0" as its placeholder. An empty field is read as 0
    // again, so an untouched limit stays the same.
    EXPECT_EQ(form.audioBpsField()->text(), QString());
    EXPECT_EQ(form.audioBpsField()->placeholderText(), QStringLiteral("0"));
    EXPECT_EQ(form.commandsLimitField()->text(), QStringLiteral("12"));
    EXPECT_EQ(form.userRights(), 0x80001000u);
    // Each field is named by its label, the pop-up too (whose name is its value here).
    EXPECT_EQ(labelOf(form.usernameField()), qtTrId("accounts.form.username"));
    EXPECT_EQ(labelOf(form.typePopUp()), qtTrId("accounts.form.type"));
    EXPECT_EQ(labelOf(form.commandsIntervalField()), qtTrId("accounts.form.commandsInterval"));

    // These buttons set the whole mask and do not merge into it: all rights are the low 24 bits,
    // 0xFFFFFF, and the bit 31 carried so far is gone.
    form.enableAllRights();
    EXPECT_EQ(form.userRights(), 0xFFFFFFu);
    form.disableAllRights();
    EXPECT_EQ(form.userRights(), 0u);
    form.defaultRights();
    EXPECT_EQ(form.userRights(), 0xC01607u);

    // The name, the note and the channel lose white space at both ends, line breaks and tabs
    // included. The password keeps its spaces, since they can be part of it.
    form.usernameField()->setText(QStringLiteral("  dorothy \n"));
    form.passwordField()->setText(QStringLiteral(" secret "));
    form.noteField()->setText(QStringLiteral("  a note "));
    form.initChannelField()->setText(QStringLiteral(" /Lobby/ \t"));
    form.commandsIntervalField()->setText(QStringLiteral("-5"));
    const UserAccountProperties record = form.buildRecord();
    EXPECT_EQ(record.username, QStringLiteral("dorothy"));
    EXPECT_EQ(record.password, QStringLiteral(" secret "));
    EXPECT_EQ(record.note, QStringLiteral("a note"));
    EXPECT_EQ(record.initChannel, QStringLiteral("/Lobby/"));
    EXPECT_EQ(record.userType, UserAccountType::disabled);
    // A negative limit is passed on as typed; it is neither cut to 0 nor refused.
    EXPECT_EQ(record.commandsIntervalMSec, -5);
    EXPECT_TRUE(record.lastLoginTime.isEmpty());
}

// Every right is a named check box row that Space toggles.
TEST(UserAccountFormTest, RightsAreNamedCheckBoxesForTheScreenReader)
{
    UserAccountFormViewController form(UserAccountFormMode::create(), nullptr, {});
    form.show();
    // The rights list is on the second tab, which has to be in front for the view to take the
    // focus and the key below.
    form.tabView()->setCurrentIndex(1);
    QListView *view = form.rightsView();
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->text(QAccessible::Name), qtTrId("accounts.form.rights.accessibilityLabel"));
    // Assistive technology reads the list as a table with one row for each right, so the cells
    // below are fetched from column 0.
    ASSERT_NE(list->tableInterface(), nullptr);
    ASSERT_EQ(list->tableInterface()->rowCount(), 24);
    for (int row = 0; row < 24; ++row) {
        QAccessibleInterface *cell = list->tableInterface()->cellAt(row, 0);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->text(QAccessible::Name), UserRightsModel::allUserRights().at(row).label);
        EXPECT_TRUE(cell->state().checkable);
        // Bits 0, 1, 2, 9, 10, 12, 22 and 23 are set in the default mask, so exactly those rows
        // have to be reported as checked.
        EXPECT_EQ(bool(cell->state().checked), bool(0xC01607u & (1u << row))) << row;
    }
    view->setFocus();
    // Row 3 is off by default, so Space has to add its bit: 0xC01607 | 0x8 = 0xC0160F.
    view->setCurrentIndex(form.rightsModel()->index(3));
    QTest::keyClick(view, Qt::Key_Space);
    EXPECT_EQ(form.userRights(), 0xC01607u | 0x8);
    // The state told to the screen reader must have changed along with the mask, not only the
    // drawn box.
    EXPECT_TRUE(list->tableInterface()->cellAt(3, 0)->state().checked);
}

TEST(UserAccountFormTest, BlankUserNameKeepsTheFormOpenAndCancelSendsNothing)
{
    // Counts the form's completions. Both ways out tried here, saving a blank name and cancelling,
    // must leave it at 0.
    int completions = 0;
    UserAccountFormViewController form(UserAccountFormMode::create(), nullptr,
                                       [&](const UserAccountProperties &, const auto &, bool) { ++completions; });
    form.show();
    // Three spaces are an empty name once trimmed, so save() has to stop before the completion and
    // leave the form visible.
    form.usernameField()->setText(QStringLiteral("   "));
    form.save();
    EXPECT_TRUE(form.isVisible());
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(completions, 0);
}

// Opens the accounts window in an admin's session and passes the server's listings on to the view,
// as the tests need both the table and a real server behind it.
class AccountsWindowTest : public WindowFixture
{
protected:
    // The order counts: the session has to exist before the view is built on its controller, and
    // the listings have to be routed before one is asked for, or the table would stay empty.
    void SetUp() override
    {
        WindowFixture::SetUp();
        connectAs(QStringLiteral("admin"), QStringLiteral("adminpw"));
        m_view = new UserAccountsViewController(m_controller.get(), m_announcer);
        m_window = std::make_unique<UserAccountsWindowController>(m_view);
        // m_view is a QPointer, which turns null when the view is destroyed, so a listing that
        // comes after that is dropped.
        routing().onAccounts = [this](const QList<UserAccountProperties> &accounts) {
            if (m_view)
                m_view->update(accounts);
        };
        // Shown before the list is requested, so the table gets its first rows while it is already
        // open.
        m_window->present(true);
        listAndWait();
    }

    // The route goes first, because its lambda captures this fixture. The window goes next, while
    // the controller that its view was given still exists.
    void TearDown() override
    {
        routing().onAccounts = nullptr;
        m_window.reset();
        WindowFixture::TearDown();
    }

    // Notes the number of listings before it asks, so that one received earlier cannot end the
    // wait.
    void listAndWait()
    {
        const qsizetype before = m_routing->accountListings.size();
        m_view->refresh();
        ASSERT_TRUE(waitUntil([&] { return m_routing->accountListings.size() > before; }));
    }

    // rowOf gives a negative row for an unknown name. Comparing that with the wanted state lets
    // one helper wait for a name to come or to go.
    bool waitForName(const QString &username, bool present)
    {
        return waitUntil([&] { return (m_view->model()->rowOf(username) >= 0) == present; });
    }

    // Makes the account's row the current one, as the arrow keys would. The name has to be listed;
    // a row of -1 would give an invalid index.
    void select(const QString &username)
    {
        const int row = m_view->model()->rowOf(username);
        ASSERT_GE(row, 0) << username.toStdString();
        m_view->tableView()->setCurrentIndex(m_view->model()->index(row, 0));
    }

    // Waits until the form is open and visible, and returns null when the wait runs out, so
    // callers check the result before they use it.
    UserAccountFormViewController *form()
    {
        return waitUntil([&] { return m_view->openForm() && m_view->openForm()->isVisible(); })
                   ? m_view->openForm()
                   : nullptr;
    }

    QPointer<UserAccountsViewController> m_view;
    std::unique_ptr<UserAccountsWindowController> m_window;
};

// Takes one account through its whole life. Each stage needs the one before, and is checked three
// ways: in the table, in what is spoken, and by logging in to the server with the account.
TEST_F(AccountsWindowTest, CreatesEditsRenamesAndDeletesAccountsThatThenLogIn)
{
    QAbstractItemModelTester tester(m_view->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The accounts the server starts with, in sorted order; admin in row 0 is the row expected to
    // be selected next.
    EXPECT_EQ(usernames(*m_view->model()), (QStringList{"admin", "ann", "bob", "carol"}));
    // The window opened on its table before the list came: the first row is
    // the keys' row and the selected one, so the buttons act on what was heard.
    ASSERT_TRUE(waitUntil([&] { return m_view->editButton()->isEnabled(); }));
    EXPECT_EQ(m_view->tableView()->currentIndex().data().toString(), QStringLiteral("admin"));
    EXPECT_TRUE(m_view->tableView()->selectionModel()->isRowSelected(0, QModelIndex()));
    SpeechLog log;

    // Create.
    m_view->addAccount();
    UserAccountFormViewController *created = form();
    ASSERT_NE(created, nullptr);
    created->usernameField()->setText(QStringLiteral("dora"));
    created->passwordField()->setText(QStringLiteral("dorapw"));
    created->noteField()->setText(QStringLiteral("New here"));
    created->save();
    // Waiting for the name in the table makes sure the server has the account before the login is
    // tried, and that rowOf finds it below.
    ASSERT_TRUE(waitForName(QStringLiteral("dora"), true));
    EXPECT_TRUE(heard(log, qtTrId("accounts.announced.created").arg(QStringLiteral("dora"))));
    EXPECT_TRUE(canLogIn(QStringLiteral("dora"), QStringLiteral("dorapw")));
    const UserAccountProperties dora = m_view->model()->accounts().at(m_view->model()->rowOf(QStringLiteral("dora")));
    EXPECT_EQ(dora.note, QStringLiteral("New here"));
    // The rights were not touched in the form, so the account gets the default mask.
    EXPECT_EQ(dora.userRights, 0xC01607u);

    // Rename, with Return in the table opening the form.
    select(QStringLiteral("dora"));
    EXPECT_TRUE(m_view->editButton()->isEnabled());
    QTest::keyClick(m_view->tableView(), Qt::Key_Return);
    UserAccountFormViewController *edited = form();
    ASSERT_NE(edited, nullptr);
    EXPECT_EQ(edited->usernameField()->text(), QStringLiteral("dora"));
    // The form is saved under another name. That must change the account and not add a second one,
    // so the new name has to come and the old one has to go.
    edited->usernameField()->setText(QStringLiteral("dorothy"));
    edited->passwordField()->setText(QStringLiteral("dorothypw"));
    edited->save();
    ASSERT_TRUE(waitForName(QStringLiteral("dorothy"), true));
    ASSERT_TRUE(waitForName(QStringLiteral("dora"), false));
    // The renamed account is still the one selected, and the keyboard's row.
    const QModelIndexList selectedRows = m_view->tableView()->selectionModel()->selectedRows();
    // One row, no more: the selection moved with the account and did not leave the old row
    // selected as well.
    ASSERT_EQ(selectedRows.size(), 1);
    EXPECT_EQ(selectedRows.first().data().toString(), QStringLiteral("dorothy"));
    EXPECT_EQ(m_view->tableView()->currentIndex().row(), selectedRows.first().row());
    // Named as it was when the form opened.
    EXPECT_TRUE(heard(log, qtTrId("accounts.announced.updated").arg(QStringLiteral("dora"))));
    EXPECT_TRUE(canLogIn(QStringLiteral("dorothy"), QStringLiteral("dorothypw")));
    // The old name and password must be refused after the rename, which shows that the server
    // changed the account and not just the table.
    EXPECT_FALSE(canLogIn(QStringLiteral("dora"), QStringLiteral("dorapw")));
    // Delete, from the Delete key.
    select(QStringLiteral("dorothy"));
    QTest::keyClick(m_view->tableView(), Qt::Key_Delete);
    // Delete asks first; nothing is removed until the confirming button of this box is clicked.
    QMessageBox *box = waitForDialog<QMessageBox>(m_view);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), qtTrId("accounts.delete.title").arg(QStringLiteral("dorothy")));
    buttonTitled(box, qtTrId("accounts.delete.confirm"))->click();
    ASSERT_TRUE(waitForName(QStringLiteral("dorothy"), false));
    EXPECT_TRUE(heard(log, qtTrId("accounts.announced.deleted").arg(QStringLiteral("dorothy"))));
    // The account is gone on the server too, not just from the list.
    EXPECT_FALSE(canLogIn(QStringLiteral("dorothy"), QStringLiteral("dorothypw")));
}

// A refused save says so, keeps the form and every value, and speaks no success.
TEST_F(AccountsWindowTest, ARefusedSaveKeepsTheFormAndItsValues)
{
    // Bob is to be renamed to ann, a name another account already has, so the server refuses the
    // save.
    select(QStringLiteral("bob"));
    m_view->editSelected();
    QPointer<UserAccountFormViewController> edited = form();
    ASSERT_NE(edited, nullptr);
    edited->usernameField()->setText(QStringLiteral("ann"));
    edited->passwordField()->setText(QStringLiteral("x"));
    edited->noteField()->setText(QStringLiteral("typed"));
    edited->save();
    QMessageBox *error = nullptr;
    // The wait ends in one of two ways: the form was destroyed, or an error box opened over it.
    // The QPointer tells the first case without touching a deleted form, and the two checks that
    // follow say which one it was.
    ASSERT_TRUE(waitUntil([&] { return edited.isNull() || (error = openDialog<QMessageBox>(edited)) != nullptr; }, 10000));
    ASSERT_FALSE(edited.isNull()) << "the form went with the refusal";
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text(), qtTrId("accounts.error.saveFailed"));
    EXPECT_EQ(error->informativeText(), qtTrId("accounts.error.usernameTaken"));
    EXPECT_TRUE(edited->isVisible());
    // The form has left its waiting state, so the user can correct the name and save again.
    EXPECT_FALSE(edited->isSaving());
    EXPECT_EQ(edited->usernameField()->text(), QStringLiteral("ann"));
    EXPECT_EQ(edited->noteField()->text(), QStringLiteral("typed"));
    // An update is announced under the name the account had when the form opened, so a wrong
    // success message would contain bob and not ann.
    EXPECT_FALSE(m_announced.contains(qtTrId("accounts.announced.updated").arg(QStringLiteral("bob"))));
    // The refusal covers the whole record: the new password typed along with the taken name was
    // not stored either.
    EXPECT_TRUE(canLogIn(QStringLiteral("bob"), QStringLiteral("bobpw")));
    // The error box is closed before the form it was opened over.
    error->accept();
    edited->cancel();
}

// The server's answer reaches the window even when the form is closed before
// it arrives, and a second Return while waiting sends nothing more.
TEST_F(AccountsWindowTest, TheAnswerReachesTheWindowAfterTheFormIsGone)
{
    SpeechLog log;
    m_view->addAccount();
    QPointer<UserAccountFormViewController> created = form();
    ASSERT_NE(created, nullptr);
    created->usernameField()->setText(QStringLiteral("erin"));
    created->passwordField()->setText(QStringLiteral("erinpw"));
    created->save();
    // save() puts the form into its waiting state before it returns, so this can be checked
    // without processing events.
    EXPECT_TRUE(created->isSaving());
    EXPECT_FALSE(created->saveButton()->isEnabled());
    // Called while the first save is still waiting, and straight on the form, since the button is
    // disabled by now.
    created->save();
    // The form is closed while the answer is outstanding, and the QPointer turning null shows that
    // it was really destroyed and not just hidden.
    created->cancel();
    ASSERT_TRUE(waitUntil([&] { return created.isNull(); }));
    // The form is gone here, so the refreshed list and the announcement have to come from the
    // view.
    ASSERT_TRUE(waitForName(QStringLiteral("erin"), true));
    EXPECT_TRUE(heard(log, qtTrId("accounts.announced.created").arg(QStringLiteral("erin"))));
    EXPECT_TRUE(canLogIn(QStringLiteral("erin"), QStringLiteral("erinpw")));
}

TEST_F(AccountsWindowTest, AFailedDeletionIsReported)
{
    // An account the list still shows but the server no longer has.
    QList<UserAccountProperties> stale = m_view->model()->accounts();
    // The extra account exists only in this copy, which is handed to the view directly, so the row
    // can be selected although the server will refuse to delete it.
    stale.append(account(QStringLiteral("ghost")));
    m_view->update(stale);
    select(QStringLiteral("ghost"));
    m_view->confirmDeleteSelected();
    QMessageBox *box = waitForDialog<QMessageBox>(m_view);
    ASSERT_NE(box, nullptr);
    buttonTitled(box, qtTrId("accounts.delete.confirm"))->click();
    QMessageBox *error = nullptr;
    // The confirmation box is a QMessageBox as well and can still be the one found, so the wait
    // looks at the text and not just at the type.
    ASSERT_TRUE(waitUntil([&] {
        error = openDialog<QMessageBox>(m_view);
        return error && error->text() == qtTrId("accounts.error.deleteFailed").arg(QStringLiteral("ghost"));
    }));
    // The user is also told a reason, next to the sentence that names the account.
    EXPECT_FALSE(error->informativeText().isEmpty());
    // Nothing says it went.
    EXPECT_FALSE(m_announced.contains(qtTrId("accounts.announced.deleted").arg(QStringLiteral("ghost"))));
}

TEST_F(AccountsWindowTest, SelectionFollowsTheUserNameAcrossRefreshes)
{
    select(QStringLiteral("bob"));
    // The new account sorts to the top and moves bob from row 2 to row 3. A selection kept by row
    // number would now be on ann.
    QList<UserAccountProperties> list = m_view->model()->accounts();
    list.prepend(account(QStringLiteral("aaron")));
    m_view->update(list);
    const QModelIndexList rows = m_view->tableView()->selectionModel()->selectedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().data().toString(), QStringLiteral("bob"));
    EXPECT_EQ(m_view->tableView()->currentIndex().data().toString(), QStringLiteral("bob"));
    EXPECT_TRUE(m_view->editButton()->isEnabled());

    // The selected account went: the row the keys stay on is selected with
    // them, never a row the user did not hear.
    m_view->update({account(QStringLiteral("zed"))});
    EXPECT_EQ(m_view->tableView()->currentIndex().data().toString(), QStringLiteral("zed"));
    EXPECT_TRUE(m_view->tableView()->selectionModel()->isRowSelected(0, QModelIndex()));
    EXPECT_TRUE(m_view->editButton()->isEnabled());

    // With no rows there is nothing to act on, so both buttons must be disabled.
    m_view->update({});
    EXPECT_FALSE(m_view->editButton()->isEnabled());
    EXPECT_FALSE(m_view->deleteButton()->isEnabled());
    // With nothing selected the keys do nothing.
    QTest::keyClick(m_view->tableView(), Qt::Key_Return);
    QTest::keyClick(m_view->tableView(), Qt::Key_Delete);
    // Neither key may open anything: Return no form, Delete no confirmation.
    EXPECT_EQ(m_view->openForm(), nullptr);
    EXPECT_EQ(openDialog<QMessageBox>(m_view), nullptr);
}

TEST_F(AccountsWindowTest, ThePasswordColumnShowsOnlyWhileSomeAccountHasAPassword)
{
    // The server gives no passwords out: the column would stay empty.
    ASSERT_GT(m_view->model()->rowCount(), 0);
    // The list is known to have rows, so the column is hidden because no account has a password
    // and not because the table is empty.
    EXPECT_TRUE(m_view->tableView()->isColumnHidden(AccountsTableModel::password));
    UserAccountProperties withPassword = account(QStringLiteral("dora"));
    withPassword.password = QStringLiteral("secret");
    // One password among two accounts is enough to bring the column back, and the next listing
    // without any hides it again. The choice is made anew with each update.
    m_view->update({account(QStringLiteral("aaron")), withPassword});
    EXPECT_FALSE(m_view->tableView()->isColumnHidden(AccountsTableModel::password));
    m_view->update({account(QStringLiteral("aaron"))});
    EXPECT_TRUE(m_view->tableView()->isColumnHidden(AccountsTableModel::password));
}

TEST_F(AccountsWindowTest, NamesAndTabOrder)
{
    EXPECT_EQ(m_window->windowTitle(), qtTrId("accounts.window.title"));
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(m_view->tableView());
    EXPECT_EQ(table->text(QAccessible::Name), qtTrId("accounts.table.accessibilityLabel"));
    // Not the window's title again, which the screen reader has just said.
    EXPECT_NE(table->text(QAccessible::Name), m_window->windowTitle());
    // One child for each row, with no children for the header or for single cells, so the index of
    // a child is the row: child 1 is ann, after admin.
    ASSERT_EQ(table->childCount(), m_view->model()->rowCount());
    EXPECT_TRUE(table->child(1)->text(QAccessible::Name).startsWith(QStringLiteral("ann, ")));
    // Edit and Delete need a selected row, and Tab skips disabled buttons, so without one the
    // chain would not reach them.
    select(QStringLiteral("ann"));
    EXPECT_EQ(nextTabStop(m_view->tableView()), m_view->refreshButton());
    EXPECT_EQ(nextTabStop(m_view->refreshButton()), m_view->addButton());
    EXPECT_EQ(nextTabStop(m_view->addButton()), m_view->editButton());
    EXPECT_EQ(nextTabStop(m_view->editButton()), m_view->deleteButton());
}
