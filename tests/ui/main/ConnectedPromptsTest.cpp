/*
 * Drives the connected server view's context menu, prompts and chat export as a user would, and
 * checks what is enabled, shown, spoken and sent. A test logs in through the fixture, often with a
 * second client named bob beside it, then selects a row or opens a prompt, fills it in and looks
 * at the outcome. Failures are read from the fixture's m_actionErrors and announcements from
 * m_spoken, while bob's own message queue shows what really passed through the server. Opening a
 * prompt and finding its dialog by object name are separate steps, in that order. Where nothing
 * may happen, a short wait is expected to run out.
 */
#include "ConnectedActionsFixture.h"
#include "DialogKeyboardChecks.h"

#include "ui/common/AccessibleComboValue.h"
#include "ui/main/MoveUserDialog.h"
#include "ui/main/ServerTreeModel.h"
#include "ui/main/StatusDialog.h"
#include "ui/main/TextPromptDialog.h"
#include "ui/main/UserVolumeDialog.h"

#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QSlider>

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Adds the table check for context menu rows and a slot for the second client. The client is a
// member so that it stays connected for the whole test body, not just for the statement that
// created it.
class ConnectedPromptsTest : public ConnectedActionsFixture
{
protected:
    struct RowCase
    {
        const char *name;
        // Returns false when the row could not be selected, which ends the table check at that
        // row.
        std::function<bool()> select;
        // Translation keys in menu order; the comparison is between ordered lists, so a reordered
        // menu fails as well as a wrongly enabled action.
        QStringList enabledKeys;
        bool hasSelectedChannel;
        // False on the user's own row, although hasSingleSelectedUser is true there: the own row
        // counts as a single selected user but not among the users that can be acted on.
        bool hasSelectedUsers;
        bool hasSingleSelectedUser;
        bool hasSingleSelectedOtherUser;
    };

    // Collects the texts of the enabled top-level actions without popping the menu up. A submenu
    // would show up as its one title entry, not as its items.
    QStringList enabledContextActions()
    {
        QMenu *menu = view()->contextMenu();
        // Qt emits this just before a menu appears. As the menu is not shown here, the signal is
        // sent by hand so that whatever listens to it can bring the actions up to date first.
        emit menu->aboutToShow();
        QStringList enabled;
        for (QAction *action : menu->actions()) {
            // Separators are actions too and are enabled by default, so they have to be left out
            // by name of kind.
            if (!action->isSeparator() && action->isEnabled())
                enabled.append(action->text());
        }
        return enabled;
    }

    // Runs each row through the same checks. The ASSERT leaves only this function, so the rows
    // after a failed selection are skipped while the calling test would carry on.
    void checkRows(const QList<RowCase> &rows)
    {
        for (const RowCase &row : rows) {
            SCOPED_TRACE(row.name);
            ASSERT_TRUE(row.select());
            QStringList expected;
            // The expected texts go through the same translation lookup as the interface, so the
            // tables hold whatever language is loaded.
            for (const QString &key : row.enabledKeys)
                expected.append(qtTrId(key.toUtf8().constData()));
            EXPECT_EQ(enabledContextActions(), expected);
            EXPECT_EQ(m_menuState->hasSelectedChannel(), row.hasSelectedChannel);
            // Has no column in the table because the logged-in user sits in a channel in each row
            // that is checked.
            EXPECT_TRUE(m_menuState->isInChannel());
            EXPECT_EQ(m_menuState->hasSelectedUsers(), row.hasSelectedUsers);
            EXPECT_EQ(m_menuState->hasSingleSelectedUser(), row.hasSingleSelectedUser);
            EXPECT_EQ(m_menuState->hasSingleSelectedOtherUser(), row.hasSingleSelectedOtherUser);
        }
    }

    std::unique_ptr<PeerClient> m_bob;
};

// The channel actions form the tail of each expected list: they are enabled on user rows and
// channel rows alike, for the plain user and for the administrator.
const QStringList channelKeys = {QStringLiteral("connectedServer.menu.createChannel"),
                                 QStringLiteral("connectedServer.menu.editChannel"),
                                 QStringLiteral("connectedServer.menu.deleteChannel")};

// For a plain user, moving is offered on the own row but not on bob's, muting and the operator
// action on bob's but not the own, and joining just on the channel the user is not in.
TEST_F(ConnectedPromptsTest, MenuEnablementFollowsTheRowAndAPlainUsersRights)
{
    m_bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    ASSERT_TRUE(m_bob->joinPath(QStringLiteral("/Lobby/")));
    connectAndShowActions(QStringLiteral("ann"), QStringLiteral("annpw"));
    // Bob's login and join reach ann's view with some delay. Until his ID is above 0 there is no
    // row of his to select, so the table must not start earlier.
    ASSERT_TRUE(waitForView([&](const ConnectedServerSession &) { return userID(QStringLiteral("bob")) > 0; }));
    // The four booleans of each row are filled by position: selected channel, selected users,
    // single selected user, single selected other user. Swapping the fields of RowCase would still
    // compile and silently change their meaning.
    checkRows({
        {"own row", [&] { return selectUser(QStringLiteral("ann")); },
         QStringList{"connectedServer.menu.leave", "connectedServer.menu.privateMessage",
                     "connectedServer.menu.userVolume", "connectedServer.menu.moveUser"} + channelKeys,
         false, false, true, false},
        {"other user", [&] { return selectUser(QStringLiteral("bob")); },
         QStringList{"connectedServer.menu.leave", "connectedServer.menu.privateMessage",
                     "connectedServer.menu.userVolume", "connectedServer.menu.muteUser",
                     "connectedServer.menu.makeOperator"} + channelKeys,
         false, true, true, true},
        {"current channel", [&] { return selectChannel(QStringLiteral("Lobby")); },
         QStringList{"connectedServer.menu.leave"} + channelKeys, true, false, false, false},
        {"other channel", [&] { return selectChannel(QStringLiteral("Secret")); },
         QStringList{"connectedServer.menu.join", "connectedServer.menu.leave"} + channelKeys, true, false, false,
         false},
    });
}

// Compared with the plain user, the administrator gains the three kick actions and the move on
// bob's row. The own row stays the same, so even an administrator is not offered to kick
// themselves.
TEST_F(ConnectedPromptsTest, MenuEnablementFollowsAnAdministratorsRights)
{
    m_bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    ASSERT_TRUE(m_bob->joinPath(QStringLiteral("/Lobby/")));
    connectAndShowActions(QStringLiteral("admin"), QStringLiteral("adminpw"));
    ASSERT_TRUE(waitForView([&](const ConnectedServerSession &) { return userID(QStringLiteral("bob")) > 0; }));
    checkRows({
        {"own row", [&] { return selectUser(QStringLiteral("admin")); },
         QStringList{"connectedServer.menu.leave", "connectedServer.menu.privateMessage",
                     "connectedServer.menu.userVolume", "connectedServer.menu.moveUser"} + channelKeys,
         false, false, true, false},
        {"other user", [&] { return selectUser(QStringLiteral("bob")); },
         QStringList{"connectedServer.menu.leave", "connectedServer.menu.privateMessage",
                     "connectedServer.menu.userVolume", "connectedServer.menu.muteUser",
                     "connectedServer.menu.makeOperator", "connectedServer.menu.kickUser",
                     "connectedServer.menu.kickUserFromServer", "connectedServer.menu.kickBanUser",
                     "connectedServer.menu.moveUser"} + channelKeys,
         false, true, true, true},
    });
}

TEST_F(ConnectedPromptsTest, EveryActionDialogIsNamedAndKeyboardComplete)
{
    m_bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    ASSERT_TRUE(m_bob->joinPath(QStringLiteral("/Lobby/")));
    connectAndShowActions(QStringLiteral("admin"), QStringLiteral("adminpw"));
    ASSERT_TRUE(waitForView([&](const ConnectedServerSession &) { return userID(QStringLiteral("bob")) > 0; }));
    // The move and volume dialogs act on the selected user, so bob's row is chosen once before the
    // cases run.
    ASSERT_TRUE(selectUser(QStringLiteral("bob")));
    // Kept from before the dialogs open, to show at the end that none of them changed it.
    const QString nickname = view()->session().currentNickname;
    struct Case
    {
        const char *name;
        std::function<void()> open;
        // Fetches the controls from the dialog that was just opened; they cannot be listed
        // beforehand because they do not exist yet.
        std::function<QList<QWidget *>(QDialog *)> controls;
    };
    // The cast is unchecked and relies on the object name having found the right dialog, so this
    // helper fits just the nickname and broadcast cases.
    const auto field = [](QDialog *dialog) { return QList<QWidget *>{static_cast<TextPromptDialog *>(dialog)->field()}; };
    const Case cases[] = {
        {"nicknameDialog", [&] { view()->promptChangeNickname(); }, field},
        {"broadcastDialog", [&] { view()->promptBroadcastMessage(); }, field},
        {"statusDialog", [&] { view()->promptChangeStatus(); },
         [](QDialog *dialog) {
             auto *status = static_cast<StatusDialog *>(dialog);
             return QList<QWidget *>{status->modePopUp(), status->genderPopUp(), status->messageField()};
         }},
        {"moveUserDialog", [&] { view()->moveUserAction(); },
         [](QDialog *dialog) { return QList<QWidget *>{static_cast<MoveUserDialog *>(dialog)->channelPopUp()}; }},
        {"userVolumeDialog", [&] { view()->adjustUserVolume(); },
         [](QDialog *dialog) {
             auto *volume = static_cast<UserVolumeDialog *>(dialog);
             return QList<QWidget *>{volume->slider(), volume->leftSpeakerBox(), volume->rightSpeakerBox()};
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.open();
        QDialog *dialog = openDialog(QString::fromLatin1(c.name));
        ASSERT_NE(dialog, nullptr);
        expectKeyboardComplete(dialog, c.controls(dialog));
    }
    // Escape sent nothing anywhere.
    EXPECT_FALSE(waitUntil([&] { return !m_actionErrors.isEmpty() || !m_plainErrors.isEmpty(); }, 300));
    EXPECT_EQ(view()->session().currentNickname, nickname);
    EXPECT_GT(userID(QStringLiteral("bob")), 0);
    // Bob still being in Lobby shows that the move dialog, opened for him above, did not carry out
    // a move.
    EXPECT_EQ(view()->treeModel()->user(userRow(QStringLiteral("bob")))->channelID, channelID(QStringLiteral("Lobby")));
}

// What the screen reader takes for a control's label: a label whose buddy it
// is, else its own name (Orca prefers the label).
QString spokenLabel(QWidget *control)
{
    // The Label relation leads from a control to the labels that point at it, and each entry is a
    // pair whose first part is the label's interface. With several labels the first one decides.
    QAccessibleInterface *element = QAccessible::queryAccessibleInterface(control);
    const auto labels = element->relations(QAccessible::Label);
    if (!labels.isEmpty())
        return labels.first().first->text(QAccessible::Name);
    return element->text(QAccessible::Name);
}

// Compares the name and description an assistive tool would read for each control with the
// expected translations, so that a dialog's explanatory text does not end up as the name of a
// field.
TEST_F(ConnectedPromptsTest, EachControlIsNamedByItsOwnLabelAndDescribedByTheExplanation)
{
    // Done before any dialog is built, since the checks below expect a combo box to give its
    // current text as its description.
    AccessibleComboValue::install();
    m_bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    ASSERT_TRUE(m_bob->joinPath(QStringLiteral("/Lobby/")));
    connectAndShowActions(QStringLiteral("admin"), QStringLiteral("adminpw"));
    ASSERT_TRUE(waitForView([&](const ConnectedServerSession &) { return userID(QStringLiteral("bob")) > 0; }));
    ASSERT_TRUE(selectUser(QStringLiteral("bob")));
    // The move dialog's label contains the user's display name, so the expected text is built from
    // the same tree entry.
    const QString bobName = view()->treeModel()->user(userRow(QStringLiteral("bob")))->displayName();
    struct Control
    {
        std::function<QWidget *(QDialog *)> widget;
        QString label;
        // The explanation, if any; a combo box is described by its value.
        QString description;
    };
    // These two helpers are copied into the table's lambdas, which spares each entry its own
    // unchecked cast.
    const auto field = [](QDialog *dialog) { return static_cast<TextPromptDialog *>(dialog)->field(); };
    const auto status = [](QDialog *dialog) { return static_cast<StatusDialog *>(dialog); };
    const struct
    {
        const char *name;
        std::function<void()> open;
        QList<Control> controls;
        // Text of the dialog's own that no control may take for its name.
        QString explanation;
    } cases[] = {
        {"nicknameDialog", [&] { view()->promptChangeNickname(); },
         {{field, qtTrId("connectedServer.identity.nickname.field"), qtTrId("connectedServer.identity.nickname.message")}},
         {}},
        {"broadcastDialog", [&] { view()->promptBroadcastMessage(); },
         {{field, qtTrId("broadcast.prompt.accessibilityLabel"), qtTrId("broadcast.prompt.message")}},
         {}},
        {"statusDialog", [&] { view()->promptChangeStatus(); },
         {{[=](QDialog *d) { return status(d)->modePopUp(); }, qtTrId("connectedServer.identity.status.mode"), {}},
          {[=](QDialog *d) { return status(d)->genderPopUp(); }, qtTrId("connectedServer.identity.status.gender"), {}},
          {[=](QDialog *d) { return status(d)->messageField(); }, qtTrId("connectedServer.identity.status.messageField"),
           QString()}},
         qtTrId("connectedServer.identity.status.message")},
        {"moveUserDialog", [&] { view()->moveUserAction(); },
         {{[](QDialog *d) { return static_cast<MoveUserDialog *>(d)->channelPopUp(); },
           qtTrId("connectedServer.move.title").arg(bobName), {}}},
         {}},
        {"userVolumeDialog", [&] { view()->adjustUserVolume(); },
         {{[](QDialog *d) { return static_cast<UserVolumeDialog *>(d)->slider(); },
           qtTrId("connectedServer.volume.sliderLabel"), qtTrId("connectedServer.volume.info")}},
         {}},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        testCase.open();
        QDialog *dialog = openDialog(QString::fromLatin1(testCase.name));
        ASSERT_NE(dialog, nullptr);
        // Qt hands over the keyboard focus at once only inside the active window; otherwise
        // setFocus merely notes the widget for later.
        QApplication::setActiveWindow(dialog);
        for (const Control &control : testCase.controls) {
            QWidget *widget = control.widget(dialog);
            widget->setFocus();
            EXPECT_EQ(spokenLabel(widget), control.label);
            const QString description = QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Description);
            if (auto *comboBox = qobject_cast<QComboBox *>(widget)) {
                // For a combo box the description must follow the current choice, whatever the
                // table says, so its entries leave the description empty.
                EXPECT_EQ(description, comboBox->currentText());
            } else if (!control.description.isEmpty()) {
                // An empty expectation, as for the status message field, leaves the description
                // unchecked instead of demanding an empty one.
                EXPECT_EQ(description, control.description);
            }
            if (!testCase.explanation.isEmpty()) {
                EXPECT_NE(spokenLabel(widget), testCase.explanation);
            }
        }
        // Closes the dialog without applying its values, so that the next case starts with the
        // view as it was.
        dialog->reject();
    }
}

// Goes through three rounds with the same prompt: cancelled, confirmed with an empty name, and
// confirmed with a new one. Only the last may reach bob.
TEST_F(ConnectedPromptsTest, NicknameShowsTheCurrentNameAndReportsARefusal)
{
    m_bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    connectAndShowActions(QStringLiteral("ann"), QStringLiteral("annpw"));

    view()->promptChangeNickname();
    auto *dialog = openDialog<TextPromptDialog>(QStringLiteral("nicknameDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->text(), view()->session().currentNickname);
    EXPECT_EQ(dialog->focusWidget(), dialog->field());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(dialog->field())->text(QAccessible::Name),
              qtTrId("connectedServer.identity.nickname.field"));
    // Cancel sends nothing.
    QTest::keyClick(dialog->field(), Qt::Key_Escape);
    // Passes when the wait runs out: for the full 300 milliseconds neither an error nor an
    // announcement may turn up. This costs the whole time on each successful run.
    EXPECT_FALSE(waitUntil([&] { return !m_actionErrors.isEmpty() || !m_spoken->isEmpty(); }, 300));

    view()->promptChangeNickname();
    dialog = openDialog<TextPromptDialog>(QStringLiteral("nicknameDialog"));
    ASSERT_NE(dialog, nullptr);
    dialog->field()->clear();
    // Return inside the field confirms the prompt, so the empty name takes the same path as a real
    // one and is turned down with an error.
    QTest::keyClick(dialog->field(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !m_actionErrors.isEmpty(); }));
    EXPECT_EQ(m_actionErrors.first(), qtTrId("connectedServer.identity.error.emptyNickname"));
    EXPECT_TRUE(spoke(m_actionErrors.first()));

    view()->promptChangeNickname();
    dialog = openDialog<TextPromptDialog>(QStringLiteral("nicknameDialog"));
    ASSERT_NE(dialog, nullptr);
    dialog->field()->setText(QStringLiteral("Annie"));
    dialog->accept();
    EXPECT_TRUE(spoke(qtTrId("connectedServer.identity.nickname.updated")));
    const qint32 annID = userID(QStringLiteral("ann"));
    // The announcement proves just ann's side. Looking the user up in bob's client shows that the
    // new name travelled through the server; the ID is used because it stays the same when the
    // nickname changes.
    EXPECT_TRUE(peerReaches(*m_bob, [&] {
        User user;
        return TT_GetUser(m_bob->instance(), annID, &user) && QString::fromUtf8(user.szNickname) == QStringLiteral("Annie");
    }));
}

// The view's own error alert: the failure shown as the alert's text, said
// once the user has dismissed it, and the keyboard back where it was.
TEST_F(ConnectedPromptsTest, TheRealErrorAlertShowsTheFailureAndSaysItOnceDismissed)
{
    // Lets the view put up its own alert; the other tests read failures from m_actionErrors
    // instead.
    m_realDialogs = true;
    connectAndShowActions(QStringLiteral("ann"), QStringLiteral("annpw"));
    // Gives the keyboard a known place to return to, which the last check of this test relies on.
    view()->outlineView()->setFocus();
    view()->promptChangeNickname();
    auto *prompt = openDialog<TextPromptDialog>(QStringLiteral("nicknameDialog"));
    ASSERT_NE(prompt, nullptr);
    prompt->field()->clear();
    QTest::keyClick(prompt->field(), Qt::Key_Return);

    // The alert is destroyed after it is dismissed. A QPointer turns null at that moment, where a
    // plain pointer would dangle.
    QPointer<QMessageBox> alert = openDialog<QMessageBox>(QStringLiteral("actionErrorAlert"));
    ASSERT_NE(alert, nullptr);
    const QString failure = qtTrId("connectedServer.identity.error.emptyNickname");
    EXPECT_EQ(alert->text(), qtTrId("connectedServer.action.error.title"));
    EXPECT_EQ(alert->informativeText(), failure);
    EXPECT_EQ(alert->icon(), QMessageBox::Critical);
    EXPECT_EQ(alert->windowModality(), Qt::ApplicationModal);
    // Nothing is said over the alert the screen reader is reading.
    EXPECT_FALSE(waitUntil([&] { return spokenTexts().join(QLatin1Char(' ')).contains(failure); }, 300));

    QTest::keyClick(alert, Qt::Key_Return);
    // Waits for the alert to be destroyed, not just hidden, before the spoken failure and the
    // focus are checked.
    EXPECT_TRUE(waitUntil([&] { return alert.isNull(); }));
    EXPECT_TRUE(spoke(failure));
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == view()->outlineView(); }));
}

// Confirms the status prompt twice, first with the gender untouched and then with it changed, and
// counts the updates bob receives to see what the first round sent.
TEST_F(ConnectedPromptsTest, StatusSendsTheGenderOnlyWhenItChanged)
{
    m_bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    connectAndShowActions(QStringLiteral("ann"), QStringLiteral("annpw"));
    // Each status command of ann's reaches bob as one update of ann.
    const qint32 annID = userID(QStringLiteral("ann"));
    int annUpdates = 0;
    // The inner handler returns false for each message, so waitFor runs for the whole time given
    // and counts along the way. A call therefore takes forMs milliseconds, and messages it has
    // taken are not seen again later.
    auto watchBob = [&](int forMs) {
        m_bob->waitFor(
            [&](const TTMessage &message) {
                // Adds 1 for a match and 0 otherwise. The event is tested first because the
                // message's user part is meaningful just for user events.
                annUpdates += message.nEvent == TT_EVENT_USER_UPDATE && message.user.nUserID == annID;
                return false;
            },
            forMs);
    };
    // What ann's login sent bob is behind us.
    watchBob(1000);
    // Starts the count afresh once the updates caused by the login have been drained.
    annUpdates = 0;
    const TeamTalkGender gender = view()->session().currentGender;
    view()->promptChangeStatus();
    auto *dialog = openDialog<StatusDialog>(QStringLiteral("statusDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->focusWidget(), dialog->modePopUp());
    EXPECT_EQ(dialog->gender(), gender);
    // Each field is named on screen too, and the statuses read as choices.
    const std::pair<QWidget *, const char *> namedFields[] = {
        {dialog->modePopUp(), "connectedServer.identity.status.mode"},
        {dialog->genderPopUp(), "connectedServer.identity.status.gender"},
        {dialog->messageField(), "connectedServer.identity.status.messageField"}};
    for (const auto &[field, key] : namedFields) {
        const QList<QLabel *> labels = dialog->findChildren<QLabel *>();
        // The names are captured again by initialisation because C++17 does not let a lambda
        // capture structured bindings directly. A label counts only if it is visible, belongs to
        // this field and carries the expected text.
        EXPECT_TRUE(std::any_of(labels.cbegin(), labels.cend(), [&, field = field, key = key](const QLabel *label) {
            return label->buddy() == field && label->isVisible() && label->text() == qtTrId(key);
        })) << key;
    }
    // Reading the first character also requires that no entry is empty.
    for (int index = 0; index < dialog->modePopUp()->count(); ++index)
        EXPECT_TRUE(dialog->modePopUp()->itemText(index).at(0).isUpper())
            << dialog->modePopUp()->itemText(index).toStdString();
    dialog->messageField()->setText(QStringLiteral("At lunch"));
    dialog->accept();
    ASSERT_TRUE(spoke(qtTrId("connectedServer.identity.status.updated")));
    EXPECT_TRUE(waitForView([](const ConnectedServerSession &session) {
        return session.currentStatusMessage == QStringLiteral("At lunch");
    }));
    // One confirmation must give one announcement, so the count may not rise above 1 during the
    // extra wait.
    EXPECT_FALSE(waitUntil([&] { return m_spoken->count() > 1; }, 300));
    // The status went out, the unchanged gender did not.
    watchBob(1000);
    // Had the gender been sent as well, bob would have seen a second update and the count would be
    // 2.
    EXPECT_EQ(annUpdates, 1);

    // Without this, the announcement of the first round would satisfy the same check in the second
    // round.
    m_spoken->clear();
    // Picks a value that is sure to differ: female becomes male, and any other value, neutral
    // included, becomes female.
    const TeamTalkGender other = gender == TeamTalkGender::female ? TeamTalkGender::male : TeamTalkGender::female;
    view()->promptChangeStatus();
    dialog = openDialog<StatusDialog>(QStringLiteral("statusDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->messageField()->text(), QStringLiteral("At lunch"));
    // Entries are found by the enum value stored with them, not by position or text. A missing
    // value would give index -1, clear the choice and make the session check below fail.
    dialog->modePopUp()->setCurrentIndex(dialog->modePopUp()->findData(int(TeamTalkStatusMode::away)));
    dialog->genderPopUp()->setCurrentIndex(dialog->genderPopUp()->findData(int(other)));
    dialog->accept();
    ASSERT_TRUE(spoke(qtTrId("connectedServer.identity.status.updated")));
    EXPECT_TRUE(waitForView([&](const ConnectedServerSession &session) {
        return session.currentGender == other && session.currentStatusMode == TeamTalkStatusMode::away;
    }));
    EXPECT_TRUE(m_actionErrors.isEmpty());
}

TEST_F(ConnectedPromptsTest, ASentMessageLeavesTheFieldButWhatWasTypedAfterItStays)
{
    m_bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    // A channel message goes to the members of that channel, so bob has to be in Lobby to receive
    // it.
    ASSERT_TRUE(m_bob->joinPath(QStringLiteral("/Lobby/")));
    connectAndShowActions(QStringLiteral("ann"), QStringLiteral("annpw"));
    QLineEdit *field = view()->messageField();
    field->setText(QStringLiteral("first"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->text(), QString()) << "the text leaves the field as it goes";
    // Typed on before the server answered.
    QTest::keyClicks(field, QStringLiteral(" second"));
    ASSERT_TRUE(spoke(qtTrId("connectedServer.chat.sent")));
    // The server's answer arrives after more was typed and must not clear the field again. The
    // leading space also shows that the waiting text is left untrimmed.
    EXPECT_EQ(field->text(), QStringLiteral(" second"));
    QStringList received;
    // Stops at the first channel message. Other events, among them private messages, are passed
    // over by the filter.
    ASSERT_TRUE(m_bob->waitFor([&](const TTMessage &message) {
        if (message.nEvent == TT_EVENT_USER_TEXTMSG && message.textmessage.nMsgType == MSGTYPE_CHANNEL)
            received.append(QString::fromUtf8(message.textmessage.szMessage));
        return !received.isEmpty();
    }));
    EXPECT_EQ(received, QStringList({QStringLiteral("first")}));

    // A send that fails keeps the whole text for another try.
    m_routing->view = nullptr;
    // With the connection gone before the call returns, the send that follows is certain to fail.
    m_controller->disconnectSynchronously();
    field->setText(QStringLiteral("lost?"));
    view()->sendCurrentMessage();
    ASSERT_TRUE(waitUntil([&] { return !m_actionErrors.isEmpty(); }));
    // The failed text has to be in the field again, complete, by the time the error is reported.
    EXPECT_EQ(field->text(), QStringLiteral("lost?"));
    EXPECT_TRUE(spoke(m_actionErrors.first()));
}

TEST_F(ConnectedPromptsTest, BroadcastSendsTrimmedTextAndNothingForBlanks)
{
    // A broadcast is addressed to the users of the server and not to a channel, so bob is not
    // joined to one here.
    m_bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    connectAndShowActions(QStringLiteral("admin"), QStringLiteral("adminpw"));
    // The blank text goes first on purpose of the check below: if it were sent, it would arrive
    // ahead of the real one and be the first entry in received. The second text should arrive as
    // "Closing at nine", without its two leading spaces, trailing space and line break.
    for (const QString &text : {QStringLiteral("   "), QStringLiteral("  Closing at nine \n")}) {
        view()->promptBroadcastMessage();
        auto *dialog = openDialog<TextPromptDialog>(QStringLiteral("broadcastDialog"));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->focusWidget(), dialog->field());
        dialog->field()->setText(text);
        dialog->accept();
    }
    QStringList received;
    ASSERT_TRUE(m_bob->waitFor([&](const TTMessage &message) {
        if (message.nEvent == TT_EVENT_USER_TEXTMSG && message.textmessage.nMsgType == MSGTYPE_BROADCAST)
            received.append(QString::fromUtf8(message.textmessage.szMessage));
        return !received.isEmpty();
    }));
    // Looks for a further text message of any type, not just a broadcast, so a stray second
    // message fails the test however it was addressed.
    EXPECT_FALSE(m_bob->waitFor([&](const TTMessage &message) { return message.nEvent == TT_EVENT_USER_TEXTMSG; }, 300));
    EXPECT_EQ(received, QStringList({QStringLiteral("Closing at nine")}));
    EXPECT_TRUE(m_actionErrors.isEmpty());
}

TEST_F(ConnectedPromptsTest, ChatExportWritesOneLinePerMessageAndReportsAFailedWrite)
{
    connectAndShowActions(QStringLiteral("ann"), QStringLiteral("annpw"));
    QStringList suggestions;
    // Captured by reference in the provider below, so each later assignment decides the path given
    // to the next export.
    QString target;
    // Takes the place of the file dialog: it notes the suggested name and answers at once, within
    // the call. The file can therefore be read as soon as exportChatHistory returns.
    view()->setSaveFileNameProvider(
        [&](const QString &, const QString &suggested, const std::function<void(const QString &)> &chosen) {
            suggestions.append(suggested);
            chosen(target);
        });
    // An empty chat shows no dialog.
    view()->exportChatHistory();
    EXPECT_TRUE(suggestions.isEmpty());

    ConnectedServerSession session = view()->session();
    // The suggested name is expected to keep the dots and turn each slash into a dash, so
    // "../Team/Room" becomes "chat-..-Team-Room.txt".
    session.displayName = QStringLiteral("../Team/Room");
    // A fixed time shared by all messages, so that one expected stamp serves every line.
    const QDateTime when(QDate(2026, 3, 4), QTime(9, 5));
    auto message = [&](const QString &sender, const QString &text) {
        ChannelChatMessage chat;
        chat.id = QUuid::createUuid();
        chat.senderDisplayName = sender;
        chat.message = text;
        chat.receivedAt = when;
        return chat;
    };
    // The user's own messages: one the server took, one it refused, which the
    // file must not show as said.
    ChannelChatMessage delivered = message(QStringLiteral("Ann"), QStringLiteral("ok"));
    delivered.isOwnMessage = true;
    ChannelChatMessage refused = message(QStringLiteral("Ann"), QStringLiteral("anyone\nhere?"));
    refused.isOwnMessage = true;
    // A non-empty delivery error is what marks an own message as refused; the delivered one above
    // leaves it empty.
    refused.deliveryError = QStringLiteral("Not in a channel");
    // A reason of more than one line stays on its message's line too.
    ChannelChatMessage refusedAgain = message(QStringLiteral("Ann"), QStringLiteral("again"));
    refusedAgain.isOwnMessage = true;
    refusedAgain.deliveryError = QStringLiteral("Too many messages.\r\nWait a minute.");
    session.channelChatHistory = {message(QStringLiteral("Bob"), QStringLiteral("first line\nsecond line\r\nthird")),
                                  delivered, refused, refusedAgain};
    // Puts the made-up history straight into the view, so the export can be checked without
    // sending anything to the server.
    view()->applySession(session, true);

    QTemporaryDir dir;
    target = dir.filePath(QStringLiteral("chat.txt"));
    view()->exportChatHistory();
    // Also confirms that the earlier export of the empty chat did not ask for a file name.
    ASSERT_EQ(suggestions.size(), 1);
    // The server's name cannot lead the file out of the chosen folder.
    EXPECT_EQ(suggestions.first(), QStringLiteral("chat-..-Team-Room.txt"));
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Splitting keeps empty parts, so the comparison below also rules out a line break after the
    // last message, which would add a fifth, empty entry. A leftover carriage return would show up
    // as part of a line.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // Formatted with the system locale, as the export is expected to do, so the test does not
    // depend on the machine's language.
    const QString stamp = QLocale::system().toString(when, QLocale::ShortFormat);
    // Each line break inside a message becomes a single space, and a carriage return with its line
    // feed counts as one break: "first line\nsecond line\r\nthird" gives "first line second line
    // third".
    EXPECT_EQ(lines, QStringList({QStringLiteral("[%1] Bob : first line second line third").arg(stamp),
                                  QStringLiteral("[%1] Ann : ok").arg(stamp),
                                  QStringLiteral("[%1] Ann : anyone here? (not delivered: Not in a channel)").arg(stamp),
                                  QStringLiteral("[%1] Ann : again (not delivered: Too many messages. Wait a minute.)")
                                      .arg(stamp)}));
    EXPECT_TRUE(m_actionErrors.isEmpty());

    // A folder that does not exist: the failure is shown and said.
    target = dir.filePath(QStringLiteral("missing/chat.txt"));
    // Opening a file for writing does not create missing folders, so this export fails after the
    // path has been chosen.
    view()->exportChatHistory();
    ASSERT_EQ(m_actionErrors.size(), 1);
    // The translated message has a placeholder for details that vary, so just the fixed text in
    // front of "%1" is compared.
    EXPECT_TRUE(m_actionErrors.first().startsWith(qtTrId("export.error.writeFailed").section(QStringLiteral("%1"), 0, 0)));
    EXPECT_TRUE(spoke(m_actionErrors.first()));
}

} // namespace

// Asks for each prompt while the view is hidden or has been taken out of its window, and expects
// neither a dialog nor an error. Two ways times ten prompts, each waiting 300 milliseconds, make
// the test last at least six seconds.
TEST_F(ConnectedPromptsTest, APromptAskedForOutsideAWindowDoesNothing)
{
    m_bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    ASSERT_TRUE(m_bob->joinPath(QStringLiteral("/Lobby/")));
    connectAndShowActions(QStringLiteral("admin"), QStringLiteral("adminpw"));
    ASSERT_TRUE(waitForView([&](const ConnectedServerSession &) { return userID(QStringLiteral("bob")) > 0; }));
    // Every dialog of the view's actions, each asked for with its row chosen.
    const struct
    {
        const char *name;
        // True selects bob's row before asking, false the Lobby channel, so that a missing
        // selection cannot be the reason why no dialog appears.
        bool onUser;
        std::function<void()> ask;
    } prompts[] = {
        {"nickname", false, [&] { view()->promptChangeNickname(); }},
        {"status", false, [&] { view()->promptChangeStatus(); }},
        {"broadcast", false, [&] { view()->promptBroadcastMessage(); }},
        {"create channel", false, [&] { view()->promptCreateChannel(); }},
        {"edit channel", false, [&] { view()->promptUpdateChannel(); }},
        {"delete channel", false, [&] { view()->promptDeleteChannel(); }},
        {"kick", true, [&] { view()->kickUserAction(); }},
        {"kick and ban", true, [&] { view()->kickBanUserAction(); }},
        {"move", true, [&] { view()->moveUserAction(); }},
        {"volume", true, [&] { view()->adjustUserVolume(); }},
    };
    // Searches all levels below the view and counts visible dialogs only, since a closed one may
    // linger until it is deleted.
    auto anyDialog = [&] {
        const QList<QDialog *> dialogs = view()->findChildren<QDialog *>();
        return std::any_of(dialogs.cbegin(), dialogs.cend(), [](QDialog *dialog) { return dialog->isVisible(); });
    };
    // Retired by the main window (hidden until it goes), or taken out of it.
    const struct
    {
        const char *name;
        std::function<void()> leave;
    } ways[] = {
        {"retired", [&] { view()->hide(); }},
        {"taken out", [&] { m_window->takeCentralWidget(); }},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.name);
        for (const auto &prompt : prompts) {
            SCOPED_TRACE(prompt.name);
            // The row is chosen while the view is still in its window, and again in each round, as
            // leaving and returning may not keep the selection.
            ASSERT_TRUE(prompt.onUser ? selectUser(QStringLiteral("bob")) : selectChannel(QStringLiteral("Lobby")));
            way.leave();
            prompt.ask();
            EXPECT_FALSE(waitUntil(anyDialog, 300));
            // takeCentralWidget passes ownership to the caller without deleting the view, and this
            // call hands it back to the window. After a mere hide() the view is still the central
            // widget, and setting the same one again does not delete it.
            m_window->setCentralWidget(view());
            // Putting the view back does not undo an explicit hide(), so it has to be shown again
            // before the next round.
            view()->show();
        }
    }
    EXPECT_TRUE(m_actionErrors.isEmpty());
    // Back in its window, the view asks again.
    view()->promptChangeNickname();
    // Shows that the silence above came from being outside the window and not from a view that had
    // stopped opening prompts altogether.
    EXPECT_NE(openDialog(QStringLiteral("nicknameDialog")), nullptr);
}
