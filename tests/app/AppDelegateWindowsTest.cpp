// The controller's callbacks and the menu commands reach the right window:
// the connected view, private messages, channel files, statistics, user
// information, accounts and bans, and the preferences.
#include "ConnectedAppFixture.h"

#include "app/AppMenuBar.h"
#include "platform/AccessibilityAnnouncer.h"
#include "settings/SavedServerStore.h"
#include "support/SpeechLog.h"
#include "ui/main/ConnectedServerOutlineView.h"
#include "ui/main/SavedServersWindowController.h"
#include "ui/preferences/PreferencesWindowController.h"
#include "ui/windows/AccountsTableModel.h"
#include "ui/windows/BannedUsersWindowController.h"
#include "ui/windows/ChannelFilesWindowController.h"
#include "ui/windows/PrivateMessagesViewController.h"
#include "ui/windows/PrivateMessagesWindowController.h"
#include "ui/windows/SecondaryWindowController.h"
#include "ui/windows/ServerPropertiesViewController.h"
#include "ui/windows/UserAccountsWindowController.h"
#include "ui/windows/UserInfoWindowController.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include "ui/common/MeasuredRowsTableView.h"

namespace {

using Mode = SavedServersMenuState::Mode;

class AppDelegateWindowsTest : public ConnectedAppFixture
{
};

TEST_F(AppDelegateWindowsTest, SnapshotsReachTheConnectedViewAndItsWindowTitle)
{
    connectAsAdminInLobby();
    ConnectedServerViewController *view = delegate().connectedServerViewController();
    ASSERT_NE(view, nullptr);
    auto bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bobby"));
    ASSERT_TRUE(bob->joinPath(QStringLiteral("/Lobby/")));
    // The search runs over the view's own session, not the controller's snapshot, so the wait ends
    // only once Bob's arrival has come all the way to the view.
    ASSERT_TRUE(waitUntil([&] {
        for (const ConnectedServerUser &user : AppDelegate::flattenedUsers(view->session().rootChannels))
            if (user.nickname == QStringLiteral("Bobby"))
                return true;
        return false;
    }));
    EXPECT_EQ(delegate().connectedServerViewController(), view) << "one view per connection, updated in place";
}

// Ctrl+1 while the tree already has the focus moves nothing, so the screen
// reader says nothing: the program says where the keys are. From elsewhere
// the focus moves and the screen reader says it, the program does not.
TEST_F(AppDelegateWindowsTest, GoingToTheAreaTheKeysAreInSaysItAndItsRow)
{
    connectAsAdminInLobby();
    SavedServersWindowController *window = delegate().savedServersWindowController();
    activate(window);
    ConnectedServerViewController *view = delegate().connectedServerViewController();
    ASSERT_NE(view, nullptr);
    // The tree has to hold the focus before the command; otherwise the command would move the
    // focus and nothing would be spoken.
    ASSERT_TRUE(waitUntil([&] { return view->outlineView()->hasFocus(); }));
    const QString row = view->outlineView()->currentIndex().data(Qt::AccessibleTextRole).toString();
    ASSERT_FALSE(row.isEmpty());
    QSignalSpy spoken(&delegate().announcer(), &AccessibilityAnnouncer::announced);
    delegate().focusPrimaryArea();
    ASSERT_TRUE(waitUntil([&] { return !spoken.isEmpty(); }));
    // The first argument of the first announcement is the spoken text. It joins the area's label
    // and the current row with a period: label "A" and row "B" give "A. B".
    EXPECT_EQ(spoken.first().first().toString(),
              qtTrId("connectedServer.outline.accessibilityLabel") + QStringLiteral(". ") + row);

    delegate().focusMessageArea();
    ASSERT_TRUE(view->messageField()->hasFocus());
    spoken.clear();
    delegate().focusPrimaryArea();
    EXPECT_TRUE(view->outlineView()->hasFocus());
    EXPECT_TRUE(spoken.isEmpty());
}

TEST_F(AppDelegateWindowsTest, AnIncomingPrivateMessageOpensTheWindowWithTheSendersConversation)
{
    connectAsAdminInLobby();
    activate(delegate().savedServersWindowController());
    auto bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    ASSERT_TRUE(bob->sendText(MSGTYPE_USER, bob->userIDByName(QStringLiteral("admin")), 0, QStringLiteral("hello")));
    // The message itself brings up the window, so the pointer may be null until it has been
    // handled. Making and showing are waited for apart, since the second wait already uses the
    // pointer.
    ASSERT_TRUE(waitUntil([&] { return delegate().privateMessagesWindowController() != nullptr; }));
    PrivateMessagesWindowController *window = delegate().privateMessagesWindowController();
    ASSERT_TRUE(waitUntil([&] { return window->isVisible(); }));
    EXPECT_EQ(window->windowTitle(), qtTrId("privateMessages.window.title"));
    EXPECT_EQ(delegate().privateMessagesViewController()->selectedConversationUserID(), bob->userID());

    // The command opens it and makes it the active window; Ctrl+1 then serves its conversation list.
    delegate().openMessages();
    // Keyboard shortcuts go to the active window, and Ctrl+1 also has a meaning in the main
    // window, so activation is waited for before the key is sent.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_1, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([&] { return delegate().privateMessagesViewController()->conversationsTableView()->hasFocus(); }));

    // The end of the session closes it.
    delegate().disconnectFromServer();
    ASSERT_TRUE(waitForMode(Mode::savedServers));
    // No further wait here: by the time the menu state is back at the saved servers, the delegate
    // must have let go of the window.
    EXPECT_EQ(delegate().privateMessagesWindowController(), nullptr);
}

// A window on screen keeps the conversation the user reads when another
// sender writes; a minimized one, which Qt keeps visible, turns to the
// sender, and the message waits there unread until the window comes back.
TEST_F(AppDelegateWindowsTest, AnIncomingPrivateMessageTurnsAMinimizedWindowToItsSender)
{
    connectAsAdminInLobby();
    activate(delegate().savedServersWindowController());
    auto bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    auto carol = peer(QStringLiteral("carol"), QStringLiteral("carolpw"), QStringLiteral("Carol"));
    const qint32 me = bob->userIDByName(QStringLiteral("admin"));
    ASSERT_TRUE(bob->sendText(MSGTYPE_USER, me, 0, QStringLiteral("hello")));
    ASSERT_TRUE(waitUntil([&] {
        return delegate().privateMessagesWindowController() && delegate().privateMessagesWindowController()->isVisible();
    }));
    PrivateMessagesWindowController *window = delegate().privateMessagesWindowController();
    PrivateMessagesViewController *view = delegate().privateMessagesViewController();
    ASSERT_EQ(view->selectedConversationUserID(), bob->userID());
    // Finds Carol's conversation, or gives null before she has written. The pointer leads into the
    // session passed in, so it is used at once and not kept. The return type is spelled out
    // because the two returns, a pointer and nullptr, would not deduce to one type.
    const auto carolsConversation = [&](const ConnectedServerSession &s) -> const PrivateConversation * {
        for (const PrivateConversation &conversation : s.privateConversations)
            if (conversation.peerUserID == carol->userID())
                return &conversation;
        return nullptr;
    };
    // Builds the condition for waitForHandledSession: carolHasWritten(2) holds once her
    // conversation has exactly two messages. The count is captured by value because the parameter
    // is gone by the time the inner lambda runs.
    const auto carolHasWritten = [&](int messages) {
        return [&, messages](const ConnectedServerSession &s) {
            const PrivateConversation *conversation = carolsConversation(s);
            return conversation && conversation->messages.size() == messages;
        };
    };

    // On screen: Bob's conversation stays.
    ASSERT_TRUE(carol->sendText(MSGTYPE_USER, me, 0, QStringLiteral("one")));
    // Bob's conversation is expected to stay, so there is no change of selection to wait for.
    // Waiting for the handled message first makes the check below mean that it arrived and changed
    // nothing.
    ASSERT_TRUE(waitForHandledSession(carolHasWritten(1)));
    EXPECT_EQ(view->selectedConversationUserID(), bob->userID());

    // Minimized: Carol's, unread, and the window stays where the user put it.
    window->showMinimized();
    ASSERT_TRUE(window->isMinimized());
    ASSERT_TRUE(carol->sendText(MSGTYPE_USER, me, 0, QStringLiteral("two")));
    ASSERT_TRUE(waitForHandledSession(carolHasWritten(2)));
    EXPECT_TRUE(waitUntil([&] { return view->selectedConversationUserID() == carol->userID(); }));
    EXPECT_TRUE(window->isMinimized());
    EXPECT_TRUE(carolsConversation(session())->hasUnreadMessages);

    // Brought back, it shows Carol's conversation, now read.
    window->showNormal();
    // Nothing is selected or clicked here: showing the window is enough to mark the conversation
    // already selected in it as read.
    EXPECT_TRUE(waitUntil([&] { return !carolsConversation(session())->hasUnreadMessages; }));
    EXPECT_EQ(view->selectedConversationUserID(), carol->userID());
}

TEST_F(AppDelegateWindowsTest, TheChannelFilesWindowFollowsTheChannelAndClosesOutsideOne)
{
    connectAsAdminInLobby();
    delegate().openChannelFiles();
    // A QPointer turns null when the window is deleted, so the wait for the new title below can
    // test it before use.
    QPointer<ChannelFilesWindowController> window = delegate().channelFilesWindowController();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), qtTrId("files.window.title") + QStringLiteral(" — Lobby"));

    TeamTalkConnectionController &controller = delegate().connectionController();
    // Takes the second child of the first root channel, joined below with a password. value(1)
    // gives a default element instead of running past the end when there is no such child, and the
    // assertion then checks what the lookup found.
    const auto secret = ConnectedServerSession::findChannel(session().rootChannels.first().children.value(1).id,
                                                            session().rootChannels);
    ASSERT_TRUE(secret);
    // The completion hands back an error or nothing, so a false result means that the join went
    // through.
    ASSERT_FALSE(runAndWait([&](auto done) { controller.joinChannel(secret->id, QStringLiteral("sesame"), done); }));

    ASSERT_TRUE(waitUntil([&] {
        return window && window->windowTitle() == qtTrId("files.window.title") + QStringLiteral(" — ") + secret->name;
    }));

    // A finished transfer goes to the visible window, which says it itself.
    QSignalSpy spoken(&delegate().announcer(), &AccessibilityAnnouncer::announced);
    // The delegate's callback is called directly, with no transfer behind it. Exactly one
    // announcement is expected: a second would mean that the delegate spoke as well as the window.
    delegate().didFinishFileTransfer(QStringLiteral("song.ogg"), true, true);
    EXPECT_EQ(spoken.count(), 1);

    ASSERT_FALSE(runAndWait([&](auto done) { controller.leaveCurrentChannel(done); }));
    ASSERT_TRUE(waitUntil([&] { return delegate().channelFilesWindowController() == nullptr; }));
}

TEST_F(AppDelegateWindowsTest, AWindowClosedJustBeforeTheDelegateGoesGoesWithIt)
{
    connectAsAdminInLobby();
    delegate().openChannelFiles();
    QPointer<ChannelFilesWindowController> window = delegate().channelFilesWindowController();
    ASSERT_NE(window, nullptr);
    delegate().closeChannelFilesWindow();
    // The window object has to be still there right after the close, or the test would not reach
    // the state it is about: a window deleted at once would let the last check pass without the
    // delegate's end having done anything.
    ASSERT_FALSE(window.isNull());
    // No event loop comes round before the delegate goes (a quit): the window
    // must not outlive the announcer and controller it uses.
    m_app.reset();
    EXPECT_TRUE(window.isNull());
}

TEST_F(AppDelegateWindowsTest, StatisticsStayAcrossSessionsAndAdministrationWindowsGoWithTheirSession)
{
    connectAsAdminInLobby();
    delegate().openStats();
    SecondaryWindowController *stats = delegate().statsWindowController();
    ASSERT_NE(stats, nullptr);
    EXPECT_TRUE(stats->isVisible());
    EXPECT_EQ(stats->windowTitle(), qtTrId("stats.window.title"));
    ASSERT_TRUE(waitUntil([&] { return !delegate().statsViewController()->valueAt(0).isEmpty(); }))
        << "the server's figures reach the statistics window";

    delegate().openUserAccounts();
    delegate().openBannedUsers();
    ASSERT_NE(delegate().userAccountsWindowController(), nullptr);
    ASSERT_NE(delegate().bannedUsersWindowController(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return delegate().userAccountsViewController()->model()->rowCount() >= 4; }))
        << "the accounts listing reaches the accounts window";

    delegate().disconnectFromServer();
    ASSERT_TRUE(waitForMode(Mode::savedServers));
    EXPECT_EQ(delegate().userAccountsWindowController(), nullptr);
    EXPECT_EQ(delegate().bannedUsersWindowController(), nullptr);
    // The same pointer, not just any window: the statistics window has to survive the disconnect
    // rather than be made anew.
    EXPECT_EQ(delegate().statsWindowController(), stats);
}

TEST_F(AppDelegateWindowsTest, TheUserInformationWindowFollowsItsUserUntilTheUserLeaves)
{
    connectAsAdminInLobby();
    auto bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    ASSERT_TRUE(bob->joinPath(QStringLiteral("/Lobby/")));
    ConnectedServerViewController *view = delegate().connectedServerViewController();
    // The condition acts as well as asks: selectNode is tried again until Bob's row is there to be
    // selected, and openSelectedUserInfo then works on that selection.
    ASSERT_TRUE(waitUntil([&] { return view->selectNode(ConnectedServerViewController::SelectionKey::user(bob->userID())); }));
    delegate().openSelectedUserInfo();
    UserInfoWindowController *window = delegate().userInfoWindowController();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(delegate().userInfoUserID(), bob->userID());
    EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("Bob")));

    // Destroying the peer ends Bob's connection. The window stays open and falls back to its title
    // without a name; the end of the admin's own session is what closes it.
    bob.reset();
    ASSERT_TRUE(waitUntil([&] { return window->windowTitle() == qtTrId("userInfo.window.title"); }));
    delegate().disconnectFromServer();
    ASSERT_TRUE(waitForMode(Mode::savedServers));
    EXPECT_EQ(delegate().userInfoWindowController(), nullptr);
    EXPECT_FALSE(delegate().userInfoUserID().has_value());
}

// The menu command opens the sheet on the main window with the server's
// properties; what it saves reaches the server and is spoken once accepted.
TEST_F(AppDelegateWindowsTest, TheServerPropertiesSheetSavesToTheServer)
{
    connectAsAdminInLobby();
    ConnectedServerViewController *view = delegate().connectedServerViewController();
    ASSERT_NE(view, nullptr);
    // Administrator rights may reach the menu state later than the connection itself, so they are
    // waited for before the command is given.
    ASSERT_TRUE(waitUntil([&] { return delegate().menuState().isAdministrator(); }));
    const std::optional<ServerPropertiesData> before = delegate().connectionController().getServerProperties();
    ASSERT_TRUE(before.has_value());
    SpeechLog log;

    delegate().openServerProperties();
    ServerPropertiesViewController *sheet = nullptr;
    // The sheet may appear some time after the command, so the condition looks for it among the
    // view's descendants and keeps the pointer it finds for the steps below.
    ASSERT_TRUE(waitUntil([&] { return (sheet = view->findChild<ServerPropertiesViewController *>()) != nullptr; }));
    // A second command while the sheet is open opens no second one; a read
    // asked for after it answers after it.
    delegate().openServerProperties();
    // The flag is shared rather than a local taken by reference, because the callback may still
    // come after a failed wait has ended the test.
    auto answered = std::make_shared<bool>(false);
    delegate().connectionController().requestServerProperties(
        [answered](const std::optional<ServerPropertiesData> &) { *answered = true; });
    ASSERT_TRUE(waitUntil([&] { return *answered; }));
    EXPECT_EQ(view->findChildren<ServerPropertiesViewController *>().size(), 1);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->nameField()->text(), before->name);
    sheet->nameField()->setText(QStringLiteral("Renamed by the sheet"));
    // Counting up from the value read earlier makes sure of a change whatever the server began
    // with: 100 becomes 103.
    sheet->maxUsersField()->setText(QString::number(before->maxUsers + 3));
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);

    // The new name is the sign that the save has arrived. Both fields go out with one click, so
    // the user limit is compared right after, without a wait of its own.
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<ServerPropertiesData> now = delegate().connectionController().getServerProperties();
        return now && now->name == QStringLiteral("Renamed by the sheet");
    }));
    EXPECT_EQ(delegate().connectionController().getServerProperties()->maxUsers, before->maxUsers + 3);
    // Speech is checked just where the log is available; elsewhere the test still covers the save.
    if (SpeechLog::available()) {
        EXPECT_TRUE(log.waitFor(qtTrId("serverProperties.announced.updated")));
    }
}

TEST_F(AppDelegateWindowsTest, ThePreferencesWindowIsPreparedHiddenAndShownByItsCommand)
{
    ASSERT_TRUE(waitUntil([&] { return delegate().preferencesWindowController() != nullptr; }));
    PreferencesWindowController *preferences = delegate().preferencesWindowController();
    EXPECT_TRUE(preferences->hasWarmedUpDependencies());
    EXPECT_FALSE(preferences->window()->isVisible());
    activate(delegate().savedServersWindowController());
    QTest::keyClick(delegate().savedServersWindowController(), Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([&] { return preferences->window()->isVisible(); }));
    // The command has to show the window prepared earlier; a new one would make the warm-up
    // useless.
    EXPECT_EQ(delegate().preferencesWindowController(), preferences);
}

TEST_F(AppDelegateWindowsTest, FocusCommandsReachTheConnectedViewsAreas)
{
    connectAsAdminInLobby();
    ConnectedServerViewController *view = delegate().connectedServerViewController();
    activate(delegate().savedServersWindowController());
    const struct
    {
        Qt::Key key;
        std::function<QWidget *()> target;
    } cases[] = {
        {Qt::Key_2, [&] { return static_cast<QWidget *>(view->chatTableView()); }},
        {Qt::Key_4, [&] { return static_cast<QWidget *>(view->historyTableView()); }},
        {Qt::Key_1, [&] { return static_cast<QWidget *>(view->outlineView()); }},
    };
    // The order matters: the tree may hold the focus from the start, so Ctrl+1 comes after the
    // keys have moved on to the chat and the history, and its check cannot pass by itself. A
    // failure prints the key's number, such as 50 for Key_2.
    for (const auto &c : cases) {
        QTest::keyClick(delegate().savedServersWindowController(), c.key, Qt::ControlModifier);
        EXPECT_TRUE(waitUntil([&] { return c.target()->hasFocus(); }, 5000)) << int(c.key);
    }
}

} // namespace
