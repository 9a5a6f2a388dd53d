/*
 * Runs the saved-servers view against the fixture's store, preferences, keychain and connection
 * controller, and checks what the user would see, hear or find stored. The tests work through the
 * view's public calls, real key and mouse events and the dialogs. An answer for a dialog is
 * registered before the action that opens it, and serveModals then turns the event loop until it
 * is given. Resetting m_view drops the view, and the next call of view() builds one from the
 * stored state, which is how a reload is tested. Connecting has no dialog on success, so those
 * tests wait for isConnecting to end.
 */
#include "SavedServersTestSupport.h"
#include "SavedServersViewFixture.h"

#include "platform/Keychain.h"
#include "support/TableRowFit.h"
#include "ui/main/SavedServerEditorWindowController.h"
#include "ui/main/SavedServerFormView.h"
#include "ui/main/SavedServersTableView.h"
#include "ui/main/SavedServersWindowController.h"

#include <QImage>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QScopeGuard>
#include <QPushButton>
#include <QSet>
#include <QTest>

using Field = SavedServerFormView::Field;
using Kind = ServerPasswordStore::Kind;
using saved_servers_test::onNextModal;
using saved_servers_test::serveModals;
using saved_servers_test::waitFor;

namespace {

// For fields whose control is a QLineEdit: the result of the cast is used without a check.
void setText(SavedServerEditorWindowController *editor, Field field, const QString &text)
{
    qobject_cast<QLineEdit *>(editor->form()->control(field))->setText(text);
}

QString text(SavedServerEditorWindowController *editor, Field field)
{
    return qobject_cast<QLineEdit *>(editor->form()->control(field))->text();
}

// Answers the next message box with the button of this text, after checking
// its message; `then` runs once the box is closed.
void answerMessageBox(const QString &expectedMessage, const QString &buttonText, QString *informative = nullptr,
                      std::function<void()> then = {})
{
    // Everything is captured by copy, because the box appears long after this function has
    // returned.
    onNextModal<QMessageBox>([=](QMessageBox *box) {
        EXPECT_EQ(box->text(), expectedMessage);
        if (informative)
            *informative = box->informativeText();
        // The button is found by its visible text, so the wording of the buttons is checked along
        // with the click.
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == buttonText) {
                button->click();
                if (then)
                    then();
                return;
            }
        }
        ADD_FAILURE() << "no button " << buttonText.toStdString();
        // Closes the box although the test has failed already; left open, it would keep
        // serveModals waiting until its deadline.
        box->reject();
    });
}

// Pass null when the text does not matter; otherwise the string has to live until the alert has
// been answered.
void expectErrorAlert(QString *informative)
{
    onNextModal<QMessageBox>([=](QMessageBox *box) {
        EXPECT_EQ(box->text(), qtTrId("savedServers.alert.error.title"));
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        if (informative)
            *informative = box->informativeText();
        box->button(QMessageBox::Ok)->click();
    });
}

// Fails the chosen keychain calls like a locked keyring.
Keychain::TestHook failing(Keychain::Operation operation, const QString &service)
{
    // The hook is asked before each keychain call. An empty answer lets the call go on as usual,
    // so only this one operation on this one service fails.
    return [operation, service](Keychain::Operation called, const QString &calledService,
                                const QString &) -> std::optional<Keychain::Result> {
        if (called == operation && calledService == service)
            return Keychain::testFailure(9, QStringLiteral("Keyring locked"));
        return std::nullopt;
    };
}

// Counts distinct entries, because successive snapshots of one session repeat its history: three
// snapshots with the same connected entry count as one.
int connectedEntries(const QList<ConnectedServerSession> &sessions)
{
    QSet<QUuid> ids;
    for (const ConnectedServerSession &session : sessions) {
        for (const SessionHistoryEntry &entry : session.sessionHistory) {
            if (entry.kind == SessionHistoryEntry::Kind::connected)
                ids.insert(entry.id);
        }
    }
    return int(ids.size());
}

} // namespace

// Adds nothing to the fixture and only gives these tests a suite name of their own.
class SavedServersViewTest : public SavedServersViewFixture
{
};

// The selection is tied to the server and not to the row: A has to stay selected in the list and
// in the store while the order changes around it.
TEST_F(SavedServersViewTest, SortPopUpsFollowThePreferencesAndKeepTheSelectedServer)
{
    m_preferences->updateSavedServersSortField(SavedServersSortField::tcpPort);
    m_preferences->updateSavedServersSortAscending(false);
    addServer("b", 10333);
    const SavedServerRecord upperA = addServer("A", 9);
    addServer("a", 20000);
    m_store->setSelectedServer(upperA.id);

    // By TCP port downwards: 20000, 10333, 9.
    EXPECT_EQ(shownNames(), QStringList({"a", "b", "A"}));
    EXPECT_EQ(view().sortFieldPopUp()->currentData().toString(), "tcpPort");
    EXPECT_EQ(view().sortDirectionPopUp()->currentData().toBool(), false);
    EXPECT_EQ(selectedName(), "A");

    // The store order is b, A, a. By name A and a are equal and keep that order in both
    // directions; manual and descending is the store reversed.
    const QList<std::pair<QString, bool>> steps = {{"name", true}, {"name", false}, {"manual", false}};
    const QList<QStringList> expected = {{"A", "a", "b"}, {"b", "A", "a"}, {"a", "A", "b"}};
    for (int i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        QComboBox *field = view().sortFieldPopUp();
        QComboBox *direction = view().sortDirectionPopUp();
        // QComboBox sends activated only when the user chooses something, not when the index is
        // set by code, so the signal is sent by hand.
        emit field->activated(field->findData(steps[i].first));
        emit direction->activated(direction->findData(steps[i].second));
        EXPECT_EQ(shownNames(), expected[i]);
        EXPECT_EQ(selectedName(), "A");
        EXPECT_EQ(m_store->cachedSelectedID(), upperA.id);
    }
    // The pop-ups have written their last choice to the preferences, not just re-sorted the rows
    // on screen.
    const SavedServersSortPreferences sort = m_preferences->preferences().savedServersSort;
    EXPECT_EQ(sort.field, SavedServersSortField::manual);
    EXPECT_FALSE(sort.ascending);

    // From the keyboard as well: Down on the closed field pop-up chooses the next field.
    view().sortFieldPopUp()->setCurrentIndex(0);
    QTest::keyClick(view().sortFieldPopUp(), Qt::Key_Down);
    EXPECT_EQ(m_preferences->preferences().savedServersSort.field, SavedServersSortField::name);
}

// Forty rows are meant to be more than the list can show, so that the selected one leaves the
// visible part when it moves.
TEST_F(SavedServersViewTest, ReSortingScrollsTheSelectedServerIntoView)
{
    // The ports fall from 1000 to 961 while the names rise, so sorting by port takes s00 from the
    // first row to row 39.
    for (int i = 0; i < 40; ++i)
        addServer(QStringLiteral("s%1").arg(i, 2, 10, QLatin1Char('0')), 1000 - i);
    selectRow(0);
    SavedServersTableView *table = view().tableView();
    emit view().sortFieldPopUp()->activated(view().sortFieldPopUp()->findData(QStringLiteral("tcpPort")));
    ASSERT_EQ(selectedName(), "s00");
    const QModelIndex selected = table->selectionModel()->selectedRows().constFirst();
    EXPECT_EQ(selected.row(), 39);
    // visualRect is in viewport coordinates; the whole row has to lie inside, not just an edge of
    // it.
    EXPECT_TRUE(table->viewport()->rect().contains(table->visualRect(selected)));
}

// Goes both ways: a selection set in the store shows in the list, and a selection or its clearing
// in the list reaches the store and the menu state.
TEST_F(SavedServersViewTest, SelectionIsKeptInTheStoreAndRestoredOnLoad)
{
    const SavedServerRecord first = addServer("first");
    const SavedServerRecord second = addServer("second");
    m_store->setSelectedServer(second.id);
    EXPECT_EQ(selectedName(), "second");
    EXPECT_TRUE(m_menuState.hasSelection());

    selectRow(0);
    EXPECT_EQ(m_store->cachedSelectedID(), first.id);
    view().tableView()->clearSelection();
    EXPECT_EQ(m_store->cachedSelectedID(), std::nullopt);
    EXPECT_FALSE(m_menuState.hasSelection());

    // A reload selects what the store kept; an identifier no row has is dropped.
    selectRow(1);
    m_view.reset();
    EXPECT_EQ(selectedName(), "second");
    // A random identifier that belongs to no record. The new view must select nothing and also
    // clear it from the store.
    m_store->setSelectedServer(QUuid::createUuid());
    m_view.reset();
    EXPECT_EQ(selectedName(), std::nullopt);
    EXPECT_EQ(m_store->cachedSelectedID(), std::nullopt);
}

TEST_F(SavedServersViewTest, AddingAServerStoresItWithItsPasswordsAndSelectsIt)
{
    m_preferences->updateDefaultNickname(QStringLiteral("Default Nick"));
    m_preferences->updateSavedServersSortField(SavedServersSortField::name);
    addServer("zulu");
    addServer("alpha");

    // The editor starts with the default ports and nickname but no name. The name is typed with
    // spaces around it and is expected without them below.
    onNextModal<SavedServerEditorWindowController>([](SavedServerEditorWindowController *editor) {
        EXPECT_EQ(editor->windowTitle(), qtTrId("savedServer.editor.add.title"));
        EXPECT_EQ(text(editor, Field::tcpPort), "10333");
        EXPECT_EQ(text(editor, Field::udpPort), "10333");
        EXPECT_EQ(text(editor, Field::nickname), "Default Nick");
        EXPECT_EQ(text(editor, Field::name), QString());
        setText(editor, Field::name, QStringLiteral("  mike "));
        setText(editor, Field::host, QStringLiteral("mike.example"));
        setText(editor, Field::password, QStringLiteral("pw"));
        setText(editor, Field::initialChannelPassword, QStringLiteral("chan"));
        editor->form()->confirmButton()->click();
    });
    view().addServer();
    EXPECT_TRUE(serveModals());

    EXPECT_EQ(shownNames(), QStringList({"alpha", "mike", "zulu"}));
    EXPECT_EQ(selectedName(), "mike");
    ASSERT_EQ(m_store->cachedRecords().size(), 3);
    // The store appends and the list sorts: mike is the last record in the store but the middle
    // row on screen.
    const SavedServerRecord added = m_store->cachedRecords().last();
    EXPECT_EQ(added.host, "mike.example");
    EXPECT_EQ(m_store->cachedSelectedID(), added.id);
    EXPECT_EQ(keychainPassword(added.id, Kind::server), "pw");
    EXPECT_EQ(keychainPassword(added.id, Kind::channel), "chan");

    // Cancelling adds nothing.
    onNextModal<SavedServerEditorWindowController>(
        [](SavedServerEditorWindowController *editor) { editor->form()->cancelButton()->click(); });
    view().addServer();
    EXPECT_TRUE(serveModals());
    EXPECT_EQ(m_store->cachedRecords().size(), 3);
}

// The list in the main window as the application builds it: the content is
// set before the window shows, and the window manager activates the window
// only later.
TEST_F(SavedServersViewTest, TheListIsTheFirstTabStopAndHasTheFocusEachTimeItIsShown)
{
    addServer("alpha");
    addServer("bravo");
    // A window of its own instead of the fixture's, with a second view over the same store and
    // preferences.
    SavedServersWindowController window;
    auto *list = new SavedServersViewController(*m_store, *m_passwords, *m_preferences, m_menuState, *m_controller,
                                                *m_defaults, m_home);
    window.setContentView(list);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QCoreApplication::processEvents();
    // The focus has to be on the list without a call from the test, once the window has become
    // active.
    EXPECT_EQ(QApplication::focusWidget(), list->tableView());

    // Tab goes from the list to the sort pop-ups, and from the window's start
    // to the list.
    auto nextStop = [](QWidget *from) {
        // The focus chain is a ring, so the search ends at the widget it started from if there is
        // no other stop. Hidden and disabled widgets are passed over, as Tab does.
        QWidget *next = from->nextInFocusChain();
        while (next != from && !(next->focusPolicy() & Qt::TabFocus && next->isVisible() && next->isEnabled()))
            next = next->nextInFocusChain();
        return next;
    };
    // Starting from the window itself gives the first stop a user reaches with Tab.
    EXPECT_EQ(nextStop(&window), list->tableView());
    EXPECT_EQ(nextStop(list->tableView()), list->sortFieldPopUp());
    EXPECT_EQ(nextStop(list->sortFieldPopUp()), list->sortDirectionPopUp());

    // Closed (the window hides) and opened again from the sort pop-up: the list.
    list->sortFieldPopUp()->setFocus();
    window.hide();
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Waits, because the focus may arrive a little after the window has become active.
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->tableView()->hasFocus(); }));
}

// After adding or editing, the keys are on the new or edited row, which is the
// one the screen reader says, wherever the focus was when the editor opened.
TEST_F(SavedServersViewTest, AddingOrEditingLeavesTheKeysOnThatServer)
{
    m_preferences->updateSavedServersSortField(SavedServersSortField::name);
    addServer("zulu");
    const SavedServerRecord alpha = addServer("alpha");
    QApplication::setActiveWindow(&view());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view()));

    // The focus starts on a pop-up, so finding it on the table afterwards means that adding the
    // server moved it there.
    view().sortFieldPopUp()->setFocus();
    onNextModal<SavedServerEditorWindowController>([](SavedServerEditorWindowController *editor) {
        setText(editor, Field::name, QStringLiteral("mike"));
        setText(editor, Field::host, QStringLiteral("mike.example"));
        editor->form()->confirmButton()->click();
    });
    view().addServer();
    EXPECT_TRUE(serveModals());
    // The window's focus widget: the window is active again once the
    // window manager says so.
    EXPECT_EQ(view().focusWidget(), view().tableView());
    // Sorted by name the list is alpha, mike, zulu. The current index is checked as well as the
    // selection, because the arrow keys go on from the current index.
    EXPECT_EQ(view().tableView()->currentIndex().row(), 1);
    EXPECT_EQ(selectedName(), "mike");

    view().sortDirectionPopUp()->setFocus();
    m_store->setSelectedServer(alpha.id);
    selectRow(0);
    // Set once more after the row was selected, so that the pop-up has the focus when the editor
    // opens, whatever the selecting did to it.
    view().sortDirectionPopUp()->setFocus();
    onNextModal<SavedServerEditorWindowController>([](SavedServerEditorWindowController *editor) {
        setText(editor, Field::name, QStringLiteral("yankee"));
        editor->form()->confirmButton()->click();
    });
    view().editSelectedServer();
    EXPECT_TRUE(serveModals());
    EXPECT_EQ(view().focusWidget(), view().tableView());
    EXPECT_EQ(shownNames(), QStringList({"mike", "yankee", "zulu"}));
    // Renaming alpha to yankee moves it from row 0 to row 1, behind mike, and the current row has
    // to go with it.
    EXPECT_EQ(view().tableView()->currentIndex().row(), 1);
    EXPECT_EQ(selectedName(), "yankee");
}

// The renamed server moves from below bravo to above it and must stay selected. Its password
// changes in the keychain under the same identifier.
TEST_F(SavedServersViewTest, EditingShowsTheStoredPasswordsAndKeepsTheServerSelectedWhereItSortsTo)
{
    m_preferences->updateSavedServersSortField(SavedServersSortField::name);
    addServer("bravo");
    const SavedServerRecord charlie = addServer("charlie", 10333, QStringLiteral("old"));
    m_store->setSelectedServer(charlie.id);
    // No stored channel password: the draft shows the record's own.
    SavedServerRecord withFallback = charlie;
    // Goes into the record alone, so the keychain still has no channel password for this server
    // when the editor opens.
    withFallback.initialChannelPassword = QStringLiteral("fallback");
    m_store->update(withFallback);

    onNextModal<SavedServerEditorWindowController>([](SavedServerEditorWindowController *editor) {
        EXPECT_EQ(editor->windowTitle(), qtTrId("savedServer.editor.edit.title"));
        EXPECT_EQ(text(editor, Field::name), "charlie");
        EXPECT_EQ(text(editor, Field::password), "old");
        EXPECT_EQ(text(editor, Field::initialChannelPassword), "fallback");
        setText(editor, Field::name, QStringLiteral("able"));
        setText(editor, Field::password, QStringLiteral("new"));
        editor->form()->confirmButton()->click();
    });
    view().editSelectedServer();
    EXPECT_TRUE(serveModals());

    EXPECT_EQ(shownNames(), QStringList({"able", "bravo"}));
    EXPECT_EQ(selectedName(), "able");
    EXPECT_EQ(m_store->record(charlie.id)->name, "able");
    EXPECT_EQ(keychainPassword(charlie.id, Kind::server), "new");
    // The draft was confirmed with the fallback in its field, so the keychain now holds it as the
    // channel password.
    EXPECT_EQ(keychainPassword(charlie.id, Kind::channel), "fallback");

    // A double click edits too.
    onNextModal<SavedServerEditorWindowController>(
        [](SavedServerEditorWindowController *editor) { editor->form()->cancelButton()->click(); });
    // As the system delivers one: a click, then the double click.
    const QPoint onBravo = view().tableView()->visualRect(view().tableView()->model()->index(1, 0)).center();
    // The list is now able, bravo, so row 1 is bravo. An editor that does not open would leave its
    // wait unanswered and fail the test.
    QTest::mouseClick(view().tableView()->viewport(), Qt::LeftButton, {}, onBravo);
    QTest::mouseDClick(view().tableView()->viewport(), Qt::LeftButton, {}, onBravo);
    EXPECT_TRUE(serveModals());
    EXPECT_EQ(m_store->record(charlie.id)->name, "able");
}

// Goes from three servers down to none, so each part relies on the rows the part before has left.
TEST_F(SavedServersViewTest, DeleteAsksFirstRemovesThePasswordsAndSelectsTheNeighbour)
{
    const SavedServerRecord one = addServer("one", 1, QStringLiteral("pw1"), QStringLiteral("ch1"));
    addServer("two", 2);
    const SavedServerRecord three = addServer("three", 3);
    selectRow(0);

    // Cancelling changes nothing.
    answerMessageBox(qtTrId("savedServers.alert.delete.title"), qtTrId("savedServers.alert.delete.cancel"));
    pressKey(Qt::Key_Delete);
    EXPECT_TRUE(serveModals());
    EXPECT_EQ(shownNames(), QStringList({"one", "two", "three"}));

    QString question;
    answerMessageBox(qtTrId("savedServers.alert.delete.title"), qtTrId("savedServers.alert.delete.confirm"),
                     &question);
    // Backspace asks the same question as Delete did above; this time the answer is yes.
    pressKey(Qt::Key_Backspace);
    EXPECT_TRUE(serveModals());
    EXPECT_EQ(question, qtTrId("savedServers.alert.delete.message").arg("one"));
    EXPECT_EQ(shownNames(), QStringList({"two", "three"}));
    // The row below moves up into the place of the deleted one and takes the selection.
    EXPECT_EQ(selectedName(), "two");
    // Both passwords have to go with the record, or they would stay in the keychain under an
    // identifier that no server has.
    EXPECT_EQ(keychainPassword(one.id, Kind::server), std::nullopt);
    EXPECT_EQ(keychainPassword(one.id, Kind::channel), std::nullopt);

    // The last row hands the selection up.
    selectRow(1);
    answerMessageBox(qtTrId("savedServers.alert.delete.title"), qtTrId("savedServers.alert.delete.confirm"));
    view().deleteSelectedServer();
    EXPECT_TRUE(serveModals());
    EXPECT_EQ(shownNames(), QStringList({"two"}));
    EXPECT_EQ(selectedName(), "two");
    EXPECT_FALSE(m_store->record(three.id));

    EXPECT_EQ(view().tableView()->accessibleDescription(), qtTrId("savedServers.table.help"));
    {
        const QList<QLabel *> labels = view().findChildren<QLabel *>();
        EXPECT_TRUE(std::any_of(labels.cbegin(), labels.cend(), [](const QLabel *label) {
            return label->text() == qtTrId("savedServers.hint");
        }));
    }
    // The last server: with no neighbour left, the selection becomes empty in the list, in the
    // store and in the menu state.
    answerMessageBox(qtTrId("savedServers.alert.delete.title"), qtTrId("savedServers.alert.delete.confirm"));
    view().deleteSelectedServer();
    EXPECT_TRUE(serveModals());
    EXPECT_TRUE(shownNames().isEmpty());
    EXPECT_EQ(selectedName(), std::nullopt);
    EXPECT_EQ(m_store->cachedSelectedID(), std::nullopt);
    EXPECT_FALSE(m_menuState.hasSelection());
    EXPECT_EQ(view().tableView()->accessibleDescription(), qtTrId("savedServers.table.emptyHelp"));
    // The hint under the empty list speaks of no selected server: it says how to add one.
    const auto labelShows = [this](const char *key) {
        const QList<QLabel *> labels = view().findChildren<QLabel *>();
        return std::any_of(labels.cbegin(), labels.cend(),
                           [key](const QLabel *label) { return label->text() == qtTrId(key); });
    };
    EXPECT_TRUE(labelShows("savedServers.hint.empty"));
    EXPECT_FALSE(labelShows("savedServers.hint"));
    // The eye reads it too: the empty table is not a blank box.
    view().resize(760, 600);
    // Compares the picture of the empty table with the pixel near its corner, taken as the
    // background. One pixel of another colour is enough, so the test does not depend on the font
    // or the theme.
    const QImage empty = view().tableView()->viewport()->grab().toImage();
    const QRgb background = empty.pixel(1, 1);
    bool drawn = false;
    for (int y = 0; y < empty.height() && !drawn; ++y)
        for (int x = 0; x < empty.width() && !drawn; ++x)
            drawn = empty.pixel(x, y) != background;
    EXPECT_TRUE(drawn) << "the empty list shows nothing";

    // Nothing selected: nothing asked.
    view().deleteSelectedServer();
    // No wait is registered here, so this returns true at once if no modal window is open. A box
    // opened by mistake would have nobody to answer it, and the call would return false after its
    // deadline.
    EXPECT_TRUE(serveModals());
    view().editSelectedServer();
    EXPECT_TRUE(serveModals());
    view().exportSelectedTTFile();
    EXPECT_TRUE(serveModals());
}

// The subtitle under the title speaks of the selected server only while the
// list has servers: the empty list has a subtitle of its own at the start and
// again once the last server is deleted, the usual one once a server is added.
TEST_F(SavedServersViewTest, TheSubtitleSpeaksOfTheSelectedServerOnlyWhenThereAreServers)
{
    // Returns the keys of all the subtitles on show, so the comparison fails when both are there
    // as well as when neither is.
    const auto subtitle = [this] {
        QStringList shown;
        for (const QLabel *label : view().findChildren<QLabel *>()) {
            for (const char *key : {"savedServers.subtitle", "savedServers.subtitle.empty"})
                if (label->text() == qtTrId(key))
                    shown << QString::fromLatin1(key);
        }
        return shown;
    };
    EXPECT_EQ(subtitle(), QStringList{"savedServers.subtitle.empty"}) << "no server yet";

    onNextModal<SavedServerEditorWindowController>([](SavedServerEditorWindowController *editor) {
        setText(editor, Field::name, QStringLiteral("Home"));
        setText(editor, Field::host, QStringLiteral("home.example"));
        editor->form()->confirmButton()->click();
    });
    view().addServer();
    EXPECT_TRUE(serveModals());
    ASSERT_EQ(shownNames(), QStringList{"Home"});
    EXPECT_EQ(subtitle(), QStringList{"savedServers.subtitle"}) << "the first server added";

    answerMessageBox(qtTrId("savedServers.alert.delete.title"), qtTrId("savedServers.alert.delete.confirm"));
    view().deleteSelectedServer();
    EXPECT_TRUE(serveModals());
    ASSERT_TRUE(shownNames().isEmpty());
    EXPECT_EQ(subtitle(), QStringList{"savedServers.subtitle.empty"}) << "the last server deleted";
}

// Three requests follow each other before the first can finish: Return, Enter on the keypad and a
// direct call. They must lead to one connection.
TEST_F(SavedServersViewTest, ReturnConnectsOnceThroughTheControllerWithTheRecordsChannelPasswordAsFallback)
{
    // The record's own channel password, none in the keychain: it opens /Secret/.
    addConferenceServer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("/Secret/"),
                        QStringLiteral("sesame"));
    selectRow(0);

    // With modifiers these keys are not the list's.
    pressKey(Qt::Key_Return, Qt::ShiftModifier);
    // Return with Shift and Delete with Control must do nothing. A question about deleting would
    // also stay open, since no answer is registered.
    pressKey(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_FALSE(view().isConnecting());

    pressKey(Qt::Key_Return);
    EXPECT_TRUE(view().isConnecting());
    // The Enter key of the number pad carries KeypadModifier, which must not count as a modifier
    // the way Shift does above.
    pressKey(Qt::Key_Enter, Qt::KeypadModifier);
    view().connectSelectedServer();
    ASSERT_TRUE(waitFor([&] { return !view().isConnecting(); }, 15000));
    ASSERT_TRUE(m_controller->sessionSnapshot());
    const ConnectedServerSession session = *m_controller->sessionSnapshot();
    const auto channel = ConnectedServerSession::findChannel(session.currentChannelID, session.rootChannels);
    ASSERT_TRUE(channel);
    // Being in Secret shows that the password from the record was used, as the keychain has none
    // for the channel.
    EXPECT_EQ(channel->name, "Secret");

    // Anything a second connect would have queued has run by the time this answers.
    EXPECT_FALSE(runAndWait([&](auto done) { m_controller->changeNickname(QStringLiteral("Bobby"), done); }));
    // Session snapshots repeat the history, so the distinct connected entries are counted and not
    // the snapshots.
    EXPECT_EQ(connectedEntries(m_delegate->sessions), 1);

    // Once the attempt is over, Return connects again.
    pressKey(Qt::Key_Return);
    EXPECT_TRUE(view().isConnecting());
    ASSERT_TRUE(waitFor([&] { return !view().isConnecting(); }, 15000));
}

// The account exists with another password, so the server refuses the login. The alert has to
// appear, and no session may be left.
TEST_F(SavedServersViewTest, AFailedConnectionIsShownInTheErrorAlert)
{
    addConferenceServer(QStringLiteral("bob"), QStringLiteral("wrong"));
    selectRow(0);
    QString informative;
    expectErrorAlert(&informative);
    view().connectSelectedServer();
    // Waits for both, because the end of the attempt and the answered alert need not come in a
    // fixed order.
    ASSERT_TRUE(waitFor([&] { return !view().isConnecting() && !informative.isEmpty(); }, 15000));
    EXPECT_FALSE(m_controller->sessionSnapshot());
}

// A server has two passwords in two keychain services, and a change can fail between them. Each
// block makes one operation fail and expects the record and both passwords as they were before.
TEST_F(SavedServersViewTest, KeychainFailuresLeaveRecordsAndPasswordsTogether)
{
    // Adding: the channel password fails after the server password was written.
    {
        // Only writes to the channel service fail, so the server password is really written first
        // and has to be taken back. The hook ends with the block.
        Keychain::ScopedTestHook hook(failing(Keychain::Operation::Write, m_passwords->channelServiceName()));
        QString informative;
        onNextModal<SavedServerEditorWindowController>([&](SavedServerEditorWindowController *editor) {
            setText(editor, Field::name, QStringLiteral("new"));
            setText(editor, Field::host, QStringLiteral("new.example"));
            setText(editor, Field::password, QStringLiteral("orphan?"));
            setText(editor, Field::initialChannelPassword, QStringLiteral("chan"));
            editor->form()->confirmButton()->click();
            // Registered after the editor was confirmed: a wait for a message box started before
            // would meet the editor and fail it as an unexpected window.
            expectErrorAlert(&informative);
        });
        view().addServer();
        EXPECT_TRUE(serveModals());
        EXPECT_EQ(informative, QStringLiteral("Keyring locked"));
        // The record must not stay either; it would be a server without the passwords the user
        // typed.
        EXPECT_TRUE(m_store->cachedRecords().isEmpty());
    }
    // Nothing was left in the server keychain service by the failed add.
    QProcess tool;
    // Searches the keyring with a separate program, because the failed add leaves no record whose
    // identifier could be asked for.
    tool.start(QStringLiteral("secret-tool"), {QStringLiteral("search"), QStringLiteral("--all"),
                                               QStringLiteral("server"), m_passwords->serviceName()});
    // Also false when the tool cannot be started, so a missing tool does not pass as an empty
    // result.
    ASSERT_TRUE(tool.waitForFinished(30000));
    // Both output streams are searched, since the tool may spread its result over the two.
    EXPECT_FALSE(QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError()).contains("orphan?"));

    // From here on one server with both passwords is used; the following blocks fail to edit it,
    // to delete it and to connect to it.
    const SavedServerRecord kept = addServer("kept", 10333, QStringLiteral("old"), QStringLiteral("oldchan"));
    m_view.reset();
    selectRow(0);

    // Editing: the old server password comes back when the channel password fails.
    {
        Keychain::ScopedTestHook hook(failing(Keychain::Operation::Write, m_passwords->channelServiceName()));
        onNextModal<SavedServerEditorWindowController>([&](SavedServerEditorWindowController *editor) {
            setText(editor, Field::name, QStringLiteral("renamed"));
            setText(editor, Field::password, QStringLiteral("new"));
            setText(editor, Field::initialChannelPassword, QStringLiteral("newchan"));
            editor->form()->confirmButton()->click();
            expectErrorAlert(nullptr);
        });
        view().editSelectedServer();
        EXPECT_TRUE(serveModals());
    }
    EXPECT_EQ(m_store->record(kept.id)->name, "kept");
    EXPECT_EQ(keychainPassword(kept.id, Kind::server), "old");
    EXPECT_EQ(keychainPassword(kept.id, Kind::channel), "oldchan");
    // The password store has to answer with the old password too, not just the keychain entry
    // itself.
    EXPECT_EQ(m_passwords->storedPassword(kept.id, Kind::server).password, "old");

    // Deleting: each failing step keeps the record and both passwords.
    for (const QString &service : {m_passwords->serviceName(), m_passwords->channelServiceName()}) {
        // Each service fails once. Whichever password is removed first, one of the two rounds
        // fails after the other removal, and that password has to be put back.
        SCOPED_TRACE(service.toStdString());
        Keychain::ScopedTestHook hook(failing(Keychain::Operation::Remove, service));
        // The error alert is expected only after the question has been answered, because the two
        // boxes are of the same type and the first wait would take the wrong one.
        answerMessageBox(qtTrId("savedServers.alert.delete.title"), qtTrId("savedServers.alert.delete.confirm"),
                         nullptr, [] { expectErrorAlert(nullptr); });
        view().deleteSelectedServer();
        EXPECT_TRUE(serveModals());
        EXPECT_TRUE(m_store->record(kept.id));
        EXPECT_EQ(keychainPassword(kept.id, Kind::server), "old");
        EXPECT_EQ(keychainPassword(kept.id, Kind::channel), "oldchan");
        EXPECT_EQ(selectedName(), "kept");
    }

    // Reading for a connection: the alert, and no attempt.
    {
        Keychain::ScopedTestHook hook(failing(Keychain::Operation::Read, m_passwords->serviceName()));
        // A new password store has read nothing yet, so the connection has to ask the keychain and
        // meets the hook.
        ServerPasswordStore uncached(m_service);
        // The new view takes its selected server from the shared store, where the failed deletion
        // has left it selected.
        SavedServersViewController fresh(*m_store, uncached, *m_preferences, m_menuState, *m_controller, *m_defaults,
                                         m_home);
        QString informative;
        expectErrorAlert(&informative);
        fresh.connectSelectedServer();
        EXPECT_TRUE(serveModals());
        EXPECT_EQ(informative, QStringLiteral("Keyring locked"));
        EXPECT_FALSE(fresh.isConnecting());
    }
}

// The menu belongs to a row. It has to select that row itself when the request comes, and must
// stay closed when there is no row under the mouse.
TEST_F(SavedServersViewTest, ContextMenuOpensForTheRowFromMouseAndKeyboardAndValidatesItsItems)
{
    addServer("one");
    addServer("two");
    SavedServersTableView *table = view().tableView();

    // Nothing selected: edit and delete are off, export stays on.
    QMenu *menu = view().contextMenu();
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_EQ(menu->title(), qtTrId("savedServers.menu.title"));
    EXPECT_FALSE(view().validateUserInterfaceItem(menu->actions().at(0)));
    EXPECT_FALSE(view().validateUserInterfaceItem(menu->actions().at(1)));
    EXPECT_TRUE(view().validateUserInterfaceItem(menu->actions().at(2)));
    // The items show no shortcuts in this menu.
    for (QAction *action : menu->actions())
        EXPECT_TRUE(action->shortcut().isEmpty());

    // A click on a row selects it alone and opens the menu.
    const QPoint onSecond = table->visualRect(table->model()->index(1, 2)).center();
    QContextMenuEvent click(QContextMenuEvent::Mouse, onSecond, table->viewport()->mapToGlobal(onSecond));
    // Context-menu events for a scroll area arrive at its viewport, and the positions are counted
    // from there.
    QApplication::sendEvent(table->viewport(), &click);
    ASSERT_TRUE(waitFor([&] { return menu->isVisible(); }));
    EXPECT_EQ(selectedName(), "two");
    EXPECT_TRUE(menu->actions().at(0)->isEnabled());
    menu->hide();

    // From the keyboard, at the current row: the menu key, Shift+F10, or the
    // system's keyboard context-menu request.
    const std::function<void()> keyboardRequests[] = {
        [&] { QTest::keyClick(table, Qt::Key_Menu); },
        [&] { QTest::keyClick(table, Qt::Key_F10, Qt::ShiftModifier); },
        [&] {
            QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(0, 0), table->viewport()->mapToGlobal(QPoint(0, 0)));
            QApplication::sendEvent(table->viewport(), &key);
        },
    };
    for (const auto &request : keyboardRequests) {
        // Leaves a current row but no selection, so the menu has to find its row by the current
        // index, and the selection checked below can only come from the request.
        table->setCurrentIndex(table->model()->index(0, 0));
        table->selectionModel()->clearSelection();
        request();
        ASSERT_TRUE(waitFor([&] { return menu->isVisible(); }));
        EXPECT_EQ(selectedName(), "one");
        menu->hide();
    }
    // F10 without Shift is not a request for this menu.
    QTest::keyClick(table, Qt::Key_F10);
    QApplication::processEvents();
    EXPECT_FALSE(menu->isVisible());

    // Below the last row: no menu.
    const QPoint below(5, table->viewport()->height() - 2);
    QContextMenuEvent empty(QContextMenuEvent::Mouse, below, table->viewport()->mapToGlobal(below));
    QApplication::sendEvent(table->viewport(), &empty);
    QApplication::processEvents();
    EXPECT_FALSE(menu->isVisible());
}

// Asks the accessibility interfaces, as a screen reader does, and not just the properties of the
// widgets.
TEST_F(SavedServersViewTest, ControlsAndRowsAreNamedForTheScreenReader)
{
    addServer("Home", 10333);
    addServer("Work", 9);
    SavedServersTableView *table = view().tableView();

    QAccessibleInterface *tableAccessible = QAccessible::queryAccessibleInterface(table);
    ASSERT_TRUE(tableAccessible);
    EXPECT_EQ(tableAccessible->text(QAccessible::Name), qtTrId("savedServers.table.accessibilityLabel"));
    EXPECT_EQ(tableAccessible->text(QAccessible::Description), qtTrId("savedServers.table.help"));
    // One element per server, named by its whole row.
    ASSERT_EQ(tableAccessible->childCount(), 2);
    EXPECT_EQ(tableAccessible->child(0)->role(), QAccessible::ListItem);
    EXPECT_EQ(tableAccessible->child(0)->text(QAccessible::Name),
              "Home, host-home.example, TCP port 10333, UDP port 10333, not encrypted");
    EXPECT_EQ(tableAccessible->child(1)->text(QAccessible::Name),
              "Work, host-work.example, TCP port 9, UDP port 9, not encrypted");

    // A combo box is named by its label relation on Linux (its name is its current text).
    const auto labelOf = [](QWidget *widget) {
        // The relation leads to the label's own interface, whose name is what gets spoken. Without
        // a relation the result is empty and the comparison fails.
        const auto relations = QAccessible::queryAccessibleInterface(widget)->relations(QAccessible::Label);
        return relations.isEmpty() ? QString() : relations.constFirst().first->text(QAccessible::Name);
    };
    EXPECT_EQ(labelOf(view().sortFieldPopUp()), qtTrId("savedServers.sort.label"));
    EXPECT_EQ(labelOf(view().sortDirectionPopUp()), qtTrId("savedServers.sort.direction.accessibilityLabel"));
    EXPECT_EQ(view().sortFieldPopUp()->accessibleName(), qtTrId("savedServers.sort.field.accessibilityLabel"));

    // The table has the focus when shown, and Tab reaches both pop-ups and comes back.
    ASSERT_TRUE(waitFor([&] { return view().window()->focusWidget() == table; }));
    // The chain is a ring, so the search stops at its starting point at the latest.
    const auto nextTabStop = [](QWidget *widget) {
        QWidget *next = widget->nextInFocusChain();
        while (next != widget && !(next->focusPolicy() & Qt::TabFocus))
            next = next->nextInFocusChain();
        return next;
    };
    EXPECT_EQ(nextTabStop(table), view().sortFieldPopUp());
    EXPECT_EQ(nextTabStop(view().sortFieldPopUp()), view().sortDirectionPopUp());

    // Left and Right keep the cursor on the row's first column, so type-select goes by name.
    selectRow(0);
    table->setCurrentIndex(table->model()->index(0, 0));
    QTest::keyClick(table, Qt::Key_Right);
    // If Right moved to another column, the letters typed next would be compared with that
    // column's text instead of the names.
    EXPECT_EQ(table->currentIndex().column(), 0);
    QTest::keyClicks(table, QStringLiteral("Wo"));
    EXPECT_EQ(selectedName(), "Work");
}

// The subtitle and the hint keep to two lines however narrow the list, and
// give the screen reader their whole text.
TEST_F(SavedServersViewTest, TheSubtitleAndTheHintTakeTwoLinesAtMost)
{
    // A server in the list: the empty list has a hint of its own.
    addServer(QStringLiteral("Home"));
    // Called for its effect: it builds the view, which is then used directly through m_view.
    view();
    for (const char *key : {"savedServers.subtitle", "savedServers.hint"}) {
        SCOPED_TRACE(key);
        const QString text = qtTrId(key);
        QLabel *label = nullptr;
        for (QLabel *candidate : m_view->findChildren<QLabel *>()) {
            // Found by its full text, so a label that shortened its own text() to fit would not be
            // found either.
            if (candidate->text() == text)
                label = candidate;
        }
        ASSERT_NE(label, nullptr);
        const int twoLines = 2 * label->fontMetrics().lineSpacing();
        // Narrow enough that the whole text needs more lines.
        QLabel plain(text);
        plain.setWordWrap(true);
        // An ordinary wrapping label shows that the text really needs more than two lines at a
        // width of 120; otherwise the limit below would prove nothing. The two extra pixels allow
        // for rounding.
        ASSERT_GT(plain.heightForWidth(120), twoLines + 2);
        EXPECT_LE(label->heightForWidth(120), twoLines + 2);
        // The minimum height counts too, because a layout would give the label that much whatever
        // heightForWidth says.
        EXPECT_LE(label->minimumSizeHint().height(), twoLines + 2);
        // What does not fit in the two lines must still be read out in full.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name), text);
    }
}

// The list left open while the font grows threefold and comes back, the
// application's or the window's: every server's row holds its text whole,
// and at the first font again the rows are as high as at first.
TEST_F(SavedServersViewTest, TheRowsFollowAChangeOfFontWhileTheListIsOpen)
{
    for (const QString &name : {QStringLiteral("Home"), QStringLiteral("Work"), QStringLiteral("Quiet yard")})
        addServer(name);
    QWidget *window = &view();
    QApplication::processEvents();
    SavedServersTableView *table = m_view->tableView();
    ASSERT_EQ(table->model()->rowCount(), 3);
    // The heights at the first font, to be compared after each way of changing it.
    const QList<int> first = rowHeights(table);
    const QFont original = QApplication::font();
    // The application font is shared by the whole process, so it is put back even if a check
    // leaves the test early.
    const auto restore = qScopeGuard([original] { QApplication::setFont(original); });
    for (const FontChangeWay &way : fontChangeWays) {
        SCOPED_TRACE(way.name);
        // The rows have to grow and then shrink again. The scale 1.0 comes last, so the heights
        // after the loop belong to the first font.
        for (const qreal scale : {3.0, 1.5, 1.0}) {
            SCOPED_TRACE("at " + std::to_string(scale) + " times the font");
            setFontScale(window, original, scale, way.by);
            // Lets the posted font and layout events run before the rows are measured.
            QApplication::processEvents();
            for (const QString &fault : rowsCutByTheirHeight(table))
                ADD_FAILURE() << fault.toStdString();
        }
        EXPECT_EQ(rowHeights(table), first);
    }
}
