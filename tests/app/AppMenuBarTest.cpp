/*
 * Checks the application's menu bar against a menu state that the tests set by hand and a recorder
 * that stands behind the commands. A test sets flags on the state, looks items up by command name
 * and reads their visibility, enablement, text, shortcut and check mark straight back, with no
 * event loop in between. Triggers and real key presses are judged by the strings they leave in the
 * recorder's call list, which tests clear between steps. Key presses need the target window to be
 * active first. Later tests repeat the checks on a second bar made for another window, on
 * accessibility, and on the Alt letters of the menu titles.
 */
#include "RecordingMenuCommands.h"

#include "app/AppMenuBar.h"
#include "ui/common/SavedServersMenuState.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

using Mode = SavedServersMenuState::Mode;

// Each test gets a new state, recorder, window and bar. The state stays in the saved-servers mode
// with no flags set until a test changes it, so a test that needs the connected items has to
// switch the mode itself.
class AppMenuBarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(400, 300);
        // The window is the bar's parent and deletes it, so the fixture keeps only a plain pointer
        // and must not delete it.
        bar = new AppMenuBar(commands, state, &window);
        window.setMenuBar(bar);
        window.show();
        QApplication::setActiveWindow(&window);
        // Activation comes from the window system some time after the request, and Qt matches
        // these shortcuts only in the active window. Failing here stops the test before its body
        // runs, rather than letting every key press look like a broken shortcut.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // The items that can be chosen now (present and enabled), by command name.
    QSet<QString> enabledCommands() const
    {
        QSet<QString> names;
        for (const QString &name : bar->commandNames()) {
            // Both properties count: the items of the other mode are hidden, while an item that
            // belongs to the mode but lacks its precondition is shown disabled. Either one keeps
            // the name out of the set.
            const QAction *action = bar->action(name);
            if (action->isVisible() && action->isEnabled())
                names.insert(name);
        }
        return names;
    }

    // Everything that enables items while connected, for the shortcut tests.
    void connectEverything()
    {
        // Sets the mode and the flags together so that each item of the connected shortcut table
        // can run. Leaving one out shows up as a key press that records nothing.
        state.setMode(Mode::connectedServer);
        state.setIsAdministrator(true);
        state.setCanSendBroadcast(true);
        // This call has to supply both being in a channel and having a channel selected, since no
        // other line here does: the shortcut tests press Ctrl+L to leave the channel and Shift+F7
        // to update the selected one.
        state.setConnectedState(true, true);
        // The three selection flags are independent and serve different items: this one enables
        // the subscriptions, the next the user's information and volume, and the last muting,
        // kicking, moving and the operator item.
        state.setHasSelectedUsers(true);
        state.setHasSingleSelectedUser(true);
        state.setHasSingleSelectedOtherUser(true);
    }

    void press(const QKeySequence &sequence, QWidget *target = nullptr)
    {
        QTest::keySequence(target ? target : &window, sequence);
    }

    // The order of these members matters. They are destroyed from the bottom up, so the window,
    // and the bar it owns, goes before the recorder and the state the bar was built on.
    SavedServersMenuState state;
    RecordingMenuCommands commands;
    QMainWindow window;
    AppMenuBar *bar = nullptr;
};

// Enabled in both modes with no flag set, so every expected set in these tests starts from it.
const QSet<QString> alwaysThere{QStringLiteral("openPreferences"), QStringLiteral("closeKeyWindow"),
                                QStringLiteral("quit"), QStringLiteral("focusPrimaryArea")};

// Takes the base by value, so the shared constant sets stay as they are. A name that is already in
// the base is simply kept once.
QSet<QString> with(QSet<QString> base, std::initializer_list<const char *> more)
{
    for (const char *name : more)
        base.insert(QString::fromLatin1(name));
    return base;
}

TEST_F(AppMenuBarTest, FreshStartOffersOnlyNewImportPreferencesAndThePrimaryFocus)
{
    // The whole set is compared, so an item that is enabled without cause fails the test just as a
    // missing one does.
    EXPECT_EQ(enabledCommands(), with(alwaysThere, {"addSavedServer", "importTeamTalkServers"}));
    EXPECT_FALSE(bar->userMenu()->menuAction()->isVisible());
    EXPECT_TRUE(bar->savedServersMenu()->menuAction()->isVisible());
    EXPECT_TRUE(bar->shortcutsMenu()->menuAction()->isVisible());
    // The menus stand in their order, the user menu between the other two.
    const QList<QAction *> menus = bar->actions();
    // The user menu is hidden in this mode but still has its place in the bar's action list, so
    // its position can be checked before it is ever shown.
    EXPECT_LT(menus.indexOf(bar->savedServersMenu()->menuAction()), menus.indexOf(bar->userMenu()->menuAction()));
    EXPECT_LT(menus.indexOf(bar->userMenu()->menuAction()), menus.indexOf(bar->shortcutsMenu()->menuAction()));
    // The title as shown: the marked letter for Alt is underlined, not written.
    EXPECT_EQ(bar->savedServersMenu()->title().remove(QLatin1Char('&')), qtTrId("savedServers.menu.title"));
    EXPECT_EQ(bar->action(QStringLiteral("addSavedServer"))->text(), qtTrId("savedServers.menu.new"));
}

// One row of the enablement table: the setup runs on a new state, and the set names exactly the
// items that may then be chosen, with nothing left over.
struct EnablementCase
{
    const char *name;
    std::function<void(SavedServersMenuState &)> setup;
    QSet<QString> enabled;
};

TEST_F(AppMenuBarTest, EnablementFollowsTheModeAndTheFlags)
{
    // What the connected mode alone enables. The rows below add to this set or take from it, so
    // each shows the effect of its own flags.
    const QSet<QString> connectedBase = with(alwaysThere, {"changeNickname", "changeStatus", "openMessages",
                                                          "openStats", "copyServerLink", "disconnect",
                                                          "focusSecondaryArea", "focusHistoryArea",
                                                          "toggleMasterMute", "announceAudioState"});
    // What being in a channel adds. Two of these can also be enabled without it, as rows below
    // show: createChannel by a selected channel and toggleRecording by a recording in progress.
    const QSet<QString> inChannel = {QStringLiteral("openChannelFiles"), QStringLiteral("uploadFile"),
                                     QStringLiteral("createChannel"), QStringLiteral("leaveCurrentChannel"),
                                     QStringLiteral("openMessagesShortcut"), QStringLiteral("toggleMicrophone"),
                                     QStringLiteral("toggleRecording"), QStringLiteral("toggleHearMyself"),
                                     QStringLiteral("exportChat"), QStringLiteral("focusMessageArea")};
    const QList<EnablementCase> cases = {
        {"list with a selection",
         [](SavedServersMenuState &s) { s.setHasSelection(true); },
         with(alwaysThere, {"addSavedServer", "importTeamTalkServers", "connectSelectedSavedServer",
                            "exportSelectedSavedServerTTFile", "editSelectedSavedServer",
                            "deleteSelectedSavedServer"})},
        {"list keeps administrator from the last session, without effect",
         [](SavedServersMenuState &s) { s.setIsAdministrator(true); },
         with(alwaysThere, {"addSavedServer", "importTeamTalkServers"})},
        {"connected user in no channel", [](SavedServersMenuState &s) { s.setMode(Mode::connectedServer); },
         connectedBase},
        {"connected user in a channel",
         [](SavedServersMenuState &s) {
             s.setMode(Mode::connectedServer);
             s.setIsInChannel(true);
         },
         connectedBase + inChannel},
        {"administrator in no channel",
         [](SavedServersMenuState &s) {
             s.setMode(Mode::connectedServer);
             s.setIsAdministrator(true);
             // Broadcasting has a flag of its own. The row with only the own user selected sets
             // administrator without it and expects the four server items but no broadcastMessage.
             s.setCanSendBroadcast(true);
         },
         with(connectedBase, {"openUserAccounts", "openBannedUsers", "openServerProperties", "saveServerConfig",
                              "broadcastMessage"})},
        {"locked nickname and status",
         [](SavedServersMenuState &s) {
             s.setMode(Mode::connectedServer);
             s.setIsNicknameLocked(true);
             s.setIsStatusLocked(true);
         },
         connectedBase - QSet<QString>{QStringLiteral("changeNickname"), QStringLiteral("changeStatus")}},
        {"a selected channel while in no channel",
         [](SavedServersMenuState &s) {
             s.setMode(Mode::connectedServer);
             // A selected channel is enough for updating, deleting, joining and creating. Leaving,
             // files and the microphone stay disabled, because they depend on being in a channel.
             s.setHasSelectedChannel(true);
         },
         with(connectedBase, {"createChannel", "updateChannel", "deleteChannel", "joinSelectedChannel"})},
        {"recording goes on after leaving the channel",
         [](SavedServersMenuState &s) {
             s.setMode(Mode::connectedServer);
             // Without this exception a recording that outlives the channel could not be stopped
             // from the menu, since toggleRecording otherwise needs a channel.
             s.setIsRecordingActive(true);
         },
         with(connectedBase, {"toggleRecording"})},
        {"only the own user selected",
         [](SavedServersMenuState &s) {
             s.setMode(Mode::connectedServer);
             s.setIsAdministrator(true);
             // The flag for another user stays off, so information and volume are offered but not
             // muting, kicking, moving or the operator item, even to an administrator.
             s.setHasSingleSelectedUser(true);
         },
         with(connectedBase, {"openSelectedUserInfo", "adjustSelectedUserVolume", "openUserAccounts",
                              "openBannedUsers", "openServerProperties", "saveServerConfig"})},
        {"another user selected, not administrator",
         [](SavedServersMenuState &s) {
             s.setMode(Mode::connectedServer);
             s.setHasSelectedUsers(true);
             s.setHasSingleSelectedUser(true);
             s.setHasSingleSelectedOtherUser(true);
         },
         with(connectedBase, {"openSelectedUserInfo", "adjustSelectedUserVolume", "toggleMuteSelectedUser",
                              "toggleChannelOperator", "kickSelectedUser", "moveSelectedUser"})
             + [] {
                   // Built from the list of options rather than written out, so a new subscription
                   // option is expected here without a change to the test.
                   QSet<QString> names;
                   for (UserSubscriptionOption option : allUserSubscriptionOptions())
                       names.insert(QStringLiteral("subscription.") + rawValue(option));
                   return names;
               }()},
        {"another user selected by an administrator",
         [](SavedServersMenuState &s) {
             s.setMode(Mode::connectedServer);
             s.setIsAdministrator(true);
             // Only the flag for another user is set, which isolates it: the subscriptions, the
             // information and the volume stay disabled. Compared with the row above,
             // administrator adds the kick from the server and the kick with a ban.
             s.setHasSingleSelectedOtherUser(true);
         },
         with(connectedBase, {"toggleMuteSelectedUser", "toggleChannelOperator", "kickSelectedUser",
                              "kickSelectedUserFromServer", "kickBanSelectedUser", "moveSelectedUser",
                              "openUserAccounts", "openBannedUsers", "openServerProperties", "saveServerConfig"})},
    };
    for (const EnablementCase &c : cases) {
        // A state and a bar for each row keep flags from carrying over to the next. The state is
        // declared first so that it outlives the bar built on it. The bar is never shown, which
        // does not matter, as an action's visibility is its own property.
        SavedServersMenuState fresh;
        c.setup(fresh);
        AppMenuBar caseBar(commands, fresh);
        QSet<QString> enabled;
        for (const QString &name : caseBar.commandNames()) {
            const QAction *action = caseBar.action(name);
            if (action->isVisible() && action->isEnabled())
                enabled.insert(name);
        }
        EXPECT_EQ(enabled, c.enabled) << c.name;
        EXPECT_EQ(caseBar.userMenu()->menuAction()->isVisible(), fresh.mode() == Mode::connectedServer) << c.name;
        // The submenu's own entry must be disabled along with its items. It needs both the mode
        // and selected users, which only the row for another user without administrator provides.
        EXPECT_EQ(caseBar.subscriptionsMenu()->menuAction()->isEnabled(),
                  fresh.mode() == Mode::connectedServer && fresh.hasSelectedUsers())
            << c.name;
    }
}

TEST_F(AppMenuBarTest, AChangedFlagUpdatesItsItemsAtOnce)
{
    // The pointer is fetched once and used across the change of mode below: items are hidden and
    // shown, not deleted and made again.
    QAction *connectItem = bar->action(QStringLiteral("connectSelectedSavedServer"));
    EXPECT_FALSE(connectItem->isEnabled());
    state.setHasSelection(true);
    EXPECT_TRUE(connectItem->isEnabled());

    // The two item sets of the saved-servers menu never exist together.
    state.setMode(Mode::connectedServer);
    EXPECT_FALSE(connectItem->isVisible());
    EXPECT_TRUE(bar->action(QStringLiteral("disconnect"))->isVisible());
    EXPECT_TRUE(bar->userMenu()->menuAction()->isVisible());
}

TEST_F(AppMenuBarTest, TitlesFollowTheirFlags)
{
    connectEverything();
    // One item with two texts. The setter flips the flag on the fixture's state, which the bar
    // watches, and the two ids give the text expected for off and for on.
    struct TitleCase
    {
        const char *command;
        std::function<void(bool)> set;
        const char *offKey;
        const char *onKey;
    };
    const QList<TitleCase> cases = {
        {"toggleMuteSelectedUser", [this](bool on) { state.setIsSelectedUserMuted(on); }, "user.menu.mute",
         "user.menu.unmute"},
        {"toggleChannelOperator", [this](bool on) { state.setIsSelectedUserChannelOperator(on); },
         "user.menu.makeOperator", "user.menu.revokeOperator"},
        {"toggleMasterMute", [this](bool on) { state.setIsMasterMuted(on); }, "shortcuts.masterMute",
         "shortcuts.masterUnmute"},
        {"toggleRecording", [this](bool on) { state.setIsRecordingActive(on); }, "shortcuts.recording.start",
         "shortcuts.recording.stop"},
    };
    for (const TitleCase &c : cases) {
        QAction *action = bar->action(QString::fromLatin1(c.command));
        // Both directions are checked on the same action, so a text that is set once and never
        // updated fails on the second comparison.
        c.set(false);
        EXPECT_EQ(action->text(), qtTrId(c.offKey)) << c.command;
        c.set(true);
        EXPECT_EQ(action->text(), qtTrId(c.onKey)) << c.command;
    }
}

// The expected call is kept apart from the command name because they can differ:
// openMessagesShortcut records openMessages, and a subscription item records its name with the
// requested value, such as subscription.voice=on.
struct ShortcutCase
{
    const char *command;
    const char *keys;
    const char *expectedCall;
};

TEST_F(AppMenuBarTest, EveryShortcutReachesItsCommand)
{
    // The Linux forms: Command is Ctrl, Option is Alt, a table's Control is Ctrl+Alt.
    const QList<ShortcutCase> listCases = {
        {"openPreferences", "Ctrl+,", "openPreferences"},
        {"addSavedServer", "Ctrl+N", "addSavedServer"},
        {"connectSelectedSavedServer", "F2", "connectSelectedSavedServer"},
        {"editSelectedSavedServer", "Ctrl+E", "editSelectedSavedServer"},
        {"deleteSelectedSavedServer", "Del", "deleteSelectedSavedServer"},
        {"focusPrimaryArea", "Ctrl+1", "focusPrimaryArea"},
    };
    // F2 and Ctrl+E stand in both tables with different commands, which works only while one of
    // the two items is out of reach: Qt triggers neither of two live shortcuts with the same keys.
    // Subscriptions expect on because no subscription state has been set, so all marks are off.
    // The intercept items add Shift to the digit of their plain counterpart; 3, which belongs to
    // broadcast messages, has no such row.
    const QList<ShortcutCase> connectedCases = {
        {"changeNickname", "F5", "changeNickname"},
        {"changeStatus", "F6", "changeStatus"},
        {"openMessages", "Ctrl+Shift+E", "openMessages"},
        {"openChannelFiles", "Ctrl+Shift+F", "openChannelFiles"},
        {"uploadFile", "Shift+F5", "uploadFile"},
        {"createChannel", "F7", "createChannel"},
        {"updateChannel", "Shift+F7", "updateChannel"},
        {"deleteChannel", "F8", "deleteChannel"},
        {"openUserAccounts", "Ctrl+Shift+U", "openUserAccounts"},
        {"openBannedUsers", "Ctrl+Shift+B", "openBannedUsers"},
        {"openServerProperties", "Ctrl+Shift+P", "openServerProperties"},
        {"openStats", "Ctrl+Shift+I", "openStats"},
        {"broadcastMessage", "Ctrl+B", "broadcastMessage"},
        {"copyServerLink", "Ctrl+Shift+L", "copyServerLink"},
        {"disconnect", "F2", "disconnect"},
        {"openSelectedUserInfo", "Ctrl+I", "openSelectedUserInfo"},
        {"toggleMuteSelectedUser", "Ctrl+Shift+M", "toggleMuteSelectedUser"},
        {"adjustSelectedUserVolume", "Ctrl+U", "adjustSelectedUserVolume"},
        {"toggleChannelOperator", "Ctrl+Alt+O", "toggleChannelOperator"},
        {"kickSelectedUser", "Ctrl+K", "kickSelectedUser"},
        {"kickSelectedUserFromServer", "Ctrl+Shift+K", "kickSelectedUserFromServer"},
        {"moveSelectedUser", "Ctrl+Alt+X", "moveSelectedUser"},
        {"subscription.privateMessages", "Ctrl+Alt+1", "subscription.privateMessages=on"},
        {"subscription.channelMessages", "Ctrl+Alt+2", "subscription.channelMessages=on"},
        {"subscription.broadcastMessages", "Ctrl+Alt+3", "subscription.broadcastMessages=on"},
        {"subscription.voice", "Ctrl+Alt+4", "subscription.voice=on"},
        {"subscription.desktop", "Ctrl+Alt+5", "subscription.desktop=on"},
        {"subscription.mediaFile", "Ctrl+Alt+6", "subscription.mediaFile=on"},
        {"subscription.interceptPrivateMessages", "Ctrl+Alt+Shift+1", "subscription.interceptPrivateMessages=on"},
        {"subscription.interceptChannelMessages", "Ctrl+Alt+Shift+2", "subscription.interceptChannelMessages=on"},
        {"subscription.interceptVoice", "Ctrl+Alt+Shift+4", "subscription.interceptVoice=on"},
        {"subscription.interceptDesktop", "Ctrl+Alt+Shift+5", "subscription.interceptDesktop=on"},
        {"subscription.interceptMediaFile", "Ctrl+Alt+Shift+6", "subscription.interceptMediaFile=on"},
        {"focusPrimaryArea", "Ctrl+1", "focusPrimaryArea"},
        {"focusSecondaryArea", "Ctrl+2", "focusSecondaryArea"},
        {"focusMessageArea", "Ctrl+3", "focusMessageArea"},
        {"focusHistoryArea", "Ctrl+4", "focusHistoryArea"},
        {"joinSelectedChannel", "Ctrl+J", "joinSelectedChannel"},
        {"leaveCurrentChannel", "Ctrl+L", "leaveCurrentChannel"},
        {"openMessagesShortcut", "Ctrl+E", "openMessages"},
        {"toggleMicrophone", "Ctrl+Shift+A", "toggleMicrophone"},
        {"toggleMasterMute", "Ctrl+M", "toggleMasterMute"},
        {"toggleRecording", "Ctrl+R", "toggleRecording"},
        {"toggleHearMyself", "Ctrl+Shift+H", "toggleHearMyself"},
        {"announceAudioState", "F9", "announceAudioState"},
        {"exportChat", "Ctrl+Shift+S", "exportChat"},
    };
    // Checks each row twice: that the action carries the shortcut, and that pressing the keys
    // really runs the command.
    const auto run = [this](const QList<ShortcutCase> &cases) {
        for (const ShortcutCase &c : cases) {
            const QKeySequence keys(QString::fromLatin1(c.keys));
            EXPECT_EQ(bar->action(QString::fromLatin1(c.command))->shortcut(), keys) << c.command;
            commands.calls.clear();
            press(keys);
            // The list was cleared just before, so comparing it with a single entry also catches a
            // command that runs twice or a second command on the same keys.
            EXPECT_EQ(commands.calls, QStringList{QString::fromLatin1(c.expectedCall)}) << c.command << " " << c.keys;
        }
    };
    // The list cases come first because the mode is then switched for good. The selection stays
    // set, so in the connected mode F2 and Ctrl+E also prove that the list's items no longer
    // answer.
    state.setHasSelection(true);
    run(listCases);
    connectEverything();
    run(connectedCases);

    // Every item with a shortcut has a case here.
    QSet<QString> covered;
    for (const auto &c : listCases + connectedCases)
        covered.insert(QString::fromLatin1(c.command));
    // Guards the tables against falling behind: a new item with a shortcut fails here until it
    // gets a row. The two names left out have no row in either table.
    for (const QString &name : bar->commandNames()) {
        if (!bar->action(name)->shortcut().isEmpty() && name != QStringLiteral("closeKeyWindow")
            && name != QStringLiteral("quit")) {
            EXPECT_TRUE(covered.contains(name)) << name.toStdString();
        }
    }
}

TEST_F(AppMenuBarTest, ShortcutsOfDisabledOrAbsentItemsDoNothing)
{
    // Nothing selected: edit and delete stay silent; the other mode's F2 is absent.
    press(QKeySequence(QStringLiteral("Ctrl+E")));
    press(QKeySequence(QStringLiteral("Del")));
    press(QKeySequence(QStringLiteral("F2")));
    // Belongs to openStats, which exists only while connected. The calls pile up over the four
    // presses, so the one check below covers them all.
    press(QKeySequence(QStringLiteral("Ctrl+Shift+I")));
    EXPECT_TRUE(commands.calls.isEmpty()) << commands.calls.join(QLatin1Char(' ')).toStdString();

    // Connected but in no channel: the second Command+E is disabled and the list's is absent.
    state.setHasSelection(true);
    state.setMode(Mode::connectedServer);
    // Cleared after the mode has changed, so a flag of the list is updated while its items are
    // absent. That must not bring the edit item's Ctrl+E back.
    state.setHasSelection(false);
    press(QKeySequence(QStringLiteral("Ctrl+E")));
    // Disabled for want of selected users, although the mode is right.
    press(QKeySequence(QStringLiteral("Ctrl+Alt+1")));
    EXPECT_TRUE(commands.calls.isEmpty()) << commands.calls.join(QLatin1Char(' ')).toStdString();
}

TEST_F(AppMenuBarTest, ShortcutsServeEveryWindowOfTheApplication)
{
    // Every other window of the program carries a bar over the same items.
    connectEverything();
    // This window and its bar are destroyed at the end of the test, before the fixture's bar whose
    // items they mirror.
    QMainWindow other;
    other.setMenuBar(bar->makeMenuBar(&other));
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    press(QKeySequence(QStringLiteral("Ctrl+Shift+I")), &other);
    EXPECT_EQ(commands.calls, QStringList{QStringLiteral("openStats")});

    // A dialog has no menu bar: it keeps its keys, and no command runs under it.
    commands.calls.clear();
    // Declared after its parent window, so it is destroyed first and takes itself off the parent's
    // list of children. In the other order the parent would try to delete an object on the stack.
    QWidget dialog(&other, Qt::Dialog);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    // Both commands are enabled at this point, so silence can only come from the dialog being the
    // active window, not from a disabled item.
    press(QKeySequence(QStringLiteral("Ctrl+Shift+I")), &dialog);
    press(QKeySequence(QStringLiteral("F2")), &dialog);
    EXPECT_TRUE(commands.calls.isEmpty()) << commands.calls.join(QLatin1Char(' ')).toStdString();
}

// Every item of a bar, in order, with what a user meets of it.
QStringList describeItems(QMenuBar *menuBar)
{
    QStringList shown;
    // A std::function rather than a plain lambda, because it calls itself for submenus. Each level
    // lengthens the path with the submenu's text, so items with equal texts in different menus
    // still give different lines.
    std::function<void(QMenu *, const QString &)> describe = [&](QMenu *menu, const QString &path) {
        for (QAction *item : menu->actions()) {
            // All values go into one arg call, which fills the places in a single pass: a percent
            // sign in an item's text is not taken for a place to fill. A checkable, marked,
            // enabled item ends in "shown on checkable checked".
            shown.append(QStringLiteral("%1/%2 [%3] %4 %5 %6 %7")
                             .arg(path, item->isSeparator() ? QStringLiteral("--") : item->text(),
                                  item->shortcut().toString(), item->isVisible() ? "shown" : "hidden",
                                  item->isEnabled() ? "on" : "off", item->isCheckable() ? "checkable" : "-",
                                  item->isChecked() ? "checked" : "-"));
            if (item->menu())
                describe(item->menu(), path + QLatin1Char('/') + item->text());
        }
    };
    for (QAction *entry : menuBar->actions()) {
        // The raw text is used, with its ampersands, so two bars compare equal only if their Alt
        // letters agree too. Each entry of the bar must have a menu, which is followed without a
        // check.
        shown.append(QStringLiteral("%1 %2 %3").arg(entry->text(), entry->isVisible() ? "shown" : "hidden",
                                                    entry->isEnabled() ? "on" : "off"));
        describe(entry->menu(), entry->text());
    }
    return shown;
}

TEST_F(AppMenuBarTest, AnotherWindowsBarMirrorsEveryItemAndChoosesTheOriginal)
{
    QMainWindow other;
    // Made while the state is still in the list mode, so the comparisons after the changes below
    // test that the copy is kept up to date, not merely that it started out right.
    QMenuBar *copy = bar->makeMenuBar(&other);
    other.setMenuBar(copy);
    EXPECT_EQ(copy->accessibleName(), bar->accessibleName());
    EXPECT_EQ(describeItems(copy), describeItems(bar));

    // A change of mode or of a flag reaches the copy at once.
    connectEverything();
    state.setSelectedUserSubscriptionStates({{UserSubscriptionOption::voice, true}});
    state.setIsSelectedUserMuted(true);
    EXPECT_EQ(describeItems(copy), describeItems(bar));
    // Flags are taken back as well as set, since a copy that only ever gained items would pass the
    // comparison above.
    state.setHasSelectedUsers(false);
    state.setIsAdministrator(false);
    EXPECT_EQ(describeItems(copy), describeItems(bar));
    // Needed for the voice item below: triggering a disabled action does nothing, and
    // subscriptions are disabled without selected users.
    state.setHasSelectedUsers(true);

    // Choosing the copy's item runs the command once; a check mark follows the state, not the click.
    const auto copyOf = [copy](const QString &name) {
        // Finds an item by its object name, which holds the command name on the copy, in the menus
        // and one level of submenus. A deeper item would not be found.
        for (QAction *entry : copy->actions())
            for (QAction *item : entry->menu()->actions()) {
                if (item->objectName() == name)
                    return item;
                if (item->menu())
                    for (QAction *sub : item->menu()->actions())
                        if (sub->objectName() == name)
                            return sub;
            }
        // The cast gives this return the same type as the others, which a lambda without a
        // declared return type requires.
        return static_cast<QAction *>(nullptr);
    };
    QAction *stats = copyOf(QStringLiteral("openStats"));
    ASSERT_NE(stats, nullptr);
    EXPECT_NE(stats, bar->action(QStringLiteral("openStats")));
    stats->trigger();
    EXPECT_EQ(commands.calls, QStringList{QStringLiteral("openStats")});
    commands.calls.clear();
    QAction *voice = copyOf(QStringLiteral("subscription.voice"));
    ASSERT_NE(voice, nullptr);
    EXPECT_TRUE(voice->isChecked());
    // Qt flips a checkable action's mark by itself when it is triggered. The recorder leaves the
    // state alone, so the mark has to be put back to on in the copy, and the original must not
    // have moved.
    voice->trigger();
    EXPECT_EQ(commands.calls, QStringList{QStringLiteral("subscription.voice=off")});
    EXPECT_TRUE(voice->isChecked());
    EXPECT_TRUE(bar->action(QStringLiteral("subscription.voice"))->isChecked());
}

TEST_F(AppMenuBarTest, EachWindowsMenusHoldTheirOwnAccessibleItems)
{
    // The screen reader's item of a menu must lead back to that menu, in
    // that window: Qt keeps one accessible item per action.
    QMainWindow other;
    QMenuBar *copy = bar->makeMenuBar(&other);
    other.setMenuBar(copy);
    for (QMenuBar *menuBar : {static_cast<QMenuBar *>(bar), copy}) {
        for (QAction *entry : menuBar->actions()) {
            QMenu *menu = entry->menu();
            ASSERT_NE(menu, nullptr);
            // A menu is a popup and so a window of its own, while isAncestorOf looks only within
            // one window. Being the menu's direct parent therefore counts as well.
            EXPECT_TRUE(menuBar->window()->isAncestorOf(menu) || menu->parentWidget() == menuBar);
            QAccessibleInterface *accessibleMenu = QAccessible::queryAccessibleInterface(menu);
            ASSERT_NE(accessibleMenu, nullptr);
            // Named by its title as shown, for a menu met with no item to say.
            EXPECT_EQ(accessibleMenu->text(QAccessible::Name), entry->text().remove(QLatin1Char('&')));
            for (int i = 0; i < accessibleMenu->childCount(); ++i) {
                QAccessibleInterface *item = accessibleMenu->child(i);
                ASSERT_NE(item, nullptr);
                ASSERT_NE(item->parent(), nullptr);
                // Goes from the menu to its item and back up. Were the actions shared between the
                // bars, one of the two menus would get the other as the parent of its items.
                EXPECT_EQ(item->parent()->object(), menu) << menu->objectName().toStdString() << " item " << i;
            }
        }
    }
}

TEST_F(AppMenuBarTest, EveryMenuHasAnAltLetterOfItsOwn)
{
    QSet<QChar> letters;
    // The list holds hidden entries too, so the user menu's letter is checked although the menu is
    // not shown in this mode.
    for (QAction *entry : bar->actions()) {
        const QString title = entry->text();
        const qsizetype mark = title.indexOf(QLatin1Char('&'));
        ASSERT_GE(mark, 0) << title.toStdString();
        ASSERT_LT(mark + 1, title.size());
        // Lower case, because Alt letters do not distinguish case: S and s would clash.
        const QChar letter = title.at(mark + 1).toLower();
        EXPECT_TRUE(letter.isLetterOrNumber()) << title.toStdString();
        EXPECT_FALSE(letters.contains(letter)) << title.toStdString();
        letters.insert(letter);
    }
    EXPECT_EQ(letters.size(), 4);

    struct MnemonicCase
    {
        QStringList titles;
        QStringList expected;
    };
    // Titles choose in order, each taking the first free start of a word, then the first free
    // letter. In the first row Saved Servers takes S, so Shortcuts, with no other word to start
    // from, moves on to h. In the third, Save holds S and Sound Test takes the T of its second
    // word. In the fourth, the text's ampersand is doubled and Quit, finding Q taken, gets u.
    const QList<MnemonicCase> cases = {
        {{"Quillmere", "Saved Servers", "User", "Shortcuts"}, {"&Quillmere", "&Saved Servers", "&User", "S&hortcuts"}},
        // No word start left: the first free letter.
        {{"Sound", "Saved Servers"}, {"&Sound", "S&aved Servers"}},
        {{"Save", "Sound Test"}, {"&Save", "Sound &Test"}},
        // A text's own ampersand is a character, not a mark.
        {{"Q&A", "Quit"}, {"&Q&&A", "Q&uit"}},
        // No letter left: no mark.
        {{"A", "a"}, {"&A", "a"}},
    };
    for (const MnemonicCase &c : cases)
        EXPECT_EQ(AppMenuBar::withMnemonics(c.titles), c.expected) << c.titles.join(',').toStdString();
}

TEST_F(AppMenuBarTest, SubscriptionItemsAskForTheOppositeOfTheirMark)
{
    connectEverything();
    // Three situations at once: an option that is on, one that is off, and, for the media file,
    // one with no entry at all.
    state.setSelectedUserSubscriptionStates({{UserSubscriptionOption::voice, true},
                                             {UserSubscriptionOption::desktop, false}});
    QAction *voice = bar->action(QStringLiteral("subscription.voice"));
    QAction *desktop = bar->action(QStringLiteral("subscription.desktop"));
    QAction *mediaFile = bar->action(QStringLiteral("subscription.mediaFile"));
    EXPECT_TRUE(voice->isChecked());
    EXPECT_FALSE(desktop->isChecked());
    EXPECT_FALSE(mediaFile->isChecked()) << "an option without an entry is off";

    voice->trigger();
    desktop->trigger();
    // The extra parentheses keep the preprocessor from splitting the list at its comma into
    // further macro arguments.
    EXPECT_EQ(commands.calls, (QStringList{QStringLiteral("subscription.voice=off"),
                                           QStringLiteral("subscription.desktop=on")}));
    // The marks show the menu state, not the click, until the state changes.
    EXPECT_TRUE(voice->isChecked());
    EXPECT_FALSE(desktop->isChecked());

    // The flags for a single selected user are still set, so this shows that the subscriptions
    // depend on this flag alone.
    state.setHasSelectedUsers(false);
    for (UserSubscriptionOption option : allUserSubscriptionOptions())
        EXPECT_FALSE(bar->action(QStringLiteral("subscription.") + rawValue(option))->isEnabled());
    EXPECT_FALSE(bar->subscriptionsMenu()->menuAction()->isEnabled());
}

TEST_F(AppMenuBarTest, TheDisconnectItemDoesNothingInTheListMode)
{
    state.setMode(Mode::connectedServer);
    QAction *disconnect = bar->action(QStringLiteral("disconnect"));
    state.setMode(Mode::savedServers);
    // Enabled by hand because a disabled action ignores a trigger. The request thus reaches the
    // item's handler, which itself has to refuse to disconnect in the list mode.
    disconnect->setEnabled(true);
    disconnect->trigger();
    EXPECT_TRUE(commands.calls.isEmpty());
}

} // namespace
