// Tab walks every window and dialog of the program in reading order, round
// through every control the user needs and nothing the screen reader cannot
// name, and each starts where its user expects. Compared by what the screen
// reader calls each stop, as the keys reach them.
#include "AppKeyboardWindowsFixture.h"

#include "ui/main/DialogKeyboardChecks.h"
#include "ui/main/SavedServerEditorWindowController.h"
#include "ui/main/ServerTreeModel.h"
#include "ui/common/DisclosureButton.h"
#include "ui/preferences/PreferencesAnnouncementsView.h"
#include "ui/preferences/PreferencesContainerViewController.h"
#include "ui/windows/BannedUsersViewController.h"
#include "ui/windows/BansTableModel.h"
#include "ui/windows/AccountsTableModel.h"
#include "ui/windows/ChannelFilesViewController.h"
#include "ui/windows/PrivateMessagesViewController.h"
#include "ui/windows/UserAccountFormViewController.h"
#include "ui/windows/UserAccountsViewController.h"
#include "ui/windows/WindowTableView.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QStyle>
#include <QTabWidget>
#include <QTemporaryDir>

namespace {

// A window or dialog: how it is brought up, the Tab stops in reading order
// (each by the key of its text, or a text), and the one it opens on (none:
// the first).
struct TabCase
{
    // Put into the trace of every failed assertion, so it has to tell this case from the others,
    // as in "account form, tab 2".
    QString name;
    // Run by check and not when the case is built, so the window comes up in the state the earlier
    // cases left. A null result fails that case.
    std::function<QWidget *()> open;
    // Must not be empty: check takes the first entry as the point from which both rounds are
    // compared.
    QStringList stops;
    // An empty text stands for the first stop, so only windows that open further into the round
    // need to give one.
    QString opensOn = QString();
};

// Looks up each id in the translations as the windows do, so the expected names follow the loaded
// language and no wording is written into the test.
QStringList texts(std::initializer_list<const char *> keys)
{
    QStringList result;
    for (const char *key : keys)
        result.append(qtTrId(key));
    return result;
}

// A dialog's two buttons as the platform orders them (and Tab takes them).
QStringList buttons(const char *accept, const char *cancel = "common.cancel")
{
    // Asked of the running style, since the order differs between platforms. With common.save, a
    // Mac or GNOME layout gives Cancel, Save and the other layouts give Save, Cancel.
    const int layout = QApplication::style()->styleHint(QStyle::SH_DialogButtonLayout);
    const bool cancelFirst = layout == QDialogButtonBox::MacLayout || layout == QDialogButtonBox::GnomeLayout;
    return cancelFirst ? texts({cancel, accept}) : texts({accept, cancel});
}

// Lets untranslated ids be added to a list that is already translated. A bare braced list cannot
// stand beside a plus sign, so the caller has to spell out the initializer_list type.
QStringList operator+(const QStringList &a, std::initializer_list<const char *> keys)
{
    // Appends to a copy, which leaves the left-hand list as it was. The channel form's stops
    // depend on this, as they are used again for the edit dialog.
    return QStringList(a) << texts(keys);
}

// The delegate, the view, Bob's client and the waiting helpers come from the fixture. This class
// adds only the one routine that every case goes through.
class AppTabOrderTest : public AppKeyboardWindowsTest
{
protected:
    // Opens the case's window, starts where it opens and walks Tab round it.
    void check(const TabCase &c)
    {
        // All cases share the assertions below, so without this a failure would not say which
        // window it belongs to.
        SCOPED_TRACE(c.name.toStdString());
        QWidget *window = c.open();
        // A fatal assertion leaves only this function. The test itself goes on with the next case.
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        activate(window);
        // Focus may be set by events still queued after activation, so these are handled before
        // the focus widget is read.
        QCoreApplication::processEvents();
        QWidget *start = QApplication::focusWidget();
        ASSERT_NE(start, nullptr) << "no focus on opening";
        // Focus left in another window would send the walk round that window and compare the wrong
        // stops.
        ASSERT_EQ(start->window(), window);
        // Not fatal, so a window that opens on the wrong control still has its whole round walked
        // and reported.
        EXPECT_EQ(describeTabStop(start), c.opensOn.isEmpty() ? c.stops.first() : c.opensOn);
        QStringList walked;
        for (QWidget *stop : tabRing(start))
            walked.append(describeTabStop(stop));
        // The ring from its first stop, wherever the window opened.
        const qsizetype first = walked.indexOf(c.stops.first());
        // Turns the walk so that it begins at the expected first stop. The connected view opens on
        // its second stop, so its first, the microphone, is met last of eight, at index 7; mid(7)
        // puts it in front of the other seven. Index 0 needs no turn, and at -1 the walk stays as
        // it is and fails the comparison below.
        if (first > 0)
            walked = walked.mid(first) + walked.mid(0, first);
        // Whole lists are compared, so a missing, extra, repeated or misplaced stop fails, and so
        // does a control whose name differs from the expected text.
        EXPECT_EQ(walked, c.stops);
        // Dialogs are dismissed as if cancelled, so nothing typed or preset in them is accepted.
        // Other windows stay open, and some later cases rely on that.
        if (auto *dialog = qobject_cast<QDialog *>(window))
            dialog->reject();
        // Handles what the closing has queued, so that the next case does not begin with it
        // pending.
        QCoreApplication::processEvents();
    }
};

} // namespace

// One long test, because the cases build on each other: the saved list, then a session filled with
// data, its dialogs and windows, the preferences, and the list again after disconnecting. Moving a
// case can take away the state it needs.
TEST_F(AppTabOrderTest, TabWalksEveryWindowAndDialogInReadingOrderThroughNamedControlsOnly)
{
    // Done before the first walk, so that the list window is met with a saved server in it.
    saveServer(QStringLiteral("ann"), QStringLiteral("annpw"));
    // The table counts as one stop whatever its number of rows, so only the table and the two
    // sorting controls are expected.
    check({QStringLiteral("saved servers"),
           [this] { return static_cast<QWidget *>(delegate().savedServersWindowController()); },
           texts({"savedServers.table.accessibilityLabel", "savedServers.sort.label",
                  "savedServers.sort.direction.accessibilityLabel"})});
    SavedServerDraft draft;
    draft.name = QStringLiteral("Club");
    draft.host = QStringLiteral("club.example");
    draft.tcpPort = draft.udpPort = QStringLiteral("10333");
    // Capturing by reference is enough here, since check calls the function before it returns and
    // the draft outlives that call.
    check({QStringLiteral("saved-server editor"),
           [&] {
               return static_cast<QWidget *>(SavedServerEditorWindowController::open(
                   SavedServerEditorMode::edit, draft, delegate().savedServersWindowController(), nullptr, {}));
           },
           texts({"savedServer.form.name", "savedServer.form.host", "savedServer.form.tcpPort",
                  "savedServer.form.udpPort", "savedServer.form.encrypted", "savedServer.form.nickname",
                  "savedServer.form.username", "savedServer.form.password", "savedServer.form.initialChannelPath",
                  "savedServer.form.initialChannelPassword"}) +
               buttons("common.save")});

    // A session with something in every list: chat, a private message, a
    // file, an account list and a ban.
    connectAsAdminInLobbyWithBob();
    TeamTalkConnectionController &controller = delegate().connectionController();
    // Kept from the moment of joining, because the upload and the transfer progress further down
    // must both name this same channel.
    const qint32 lobby = view()->session().currentChannelID;
    // runAndWait holds the test until the callback has come. A true result ends the test, as the
    // later cases need this message in the history.
    ASSERT_FALSE(runAndWait([&](auto done) { controller.sendChannelMessage(QStringLiteral("hello"), done); }));
    // Sent from Bob's client, which looks up the admin's id by name, so the conversation starts
    // with an incoming message.
    ASSERT_TRUE(m_bob->sendText(MSGTYPE_USER, m_bob->userIDByName(QStringLiteral("admin")), 0, QStringLiteral("hi")));
    // Deletes the folder and the file in it when it goes out of scope, so it has to live at least
    // until the upload is over.
    QTemporaryDir folder;
    const QString upload = folder.filePath(QStringLiteral("notes.txt"));
    {
        // The inner block closes the file at its end, which writes the buffered text to disk
        // before sendFile reads it.
        QFile file(upload);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("notes");
    }
    ASSERT_FALSE(runAndWait([&](auto done) { controller.sendFile(lobby, upload, done); }));
    BannedUserProperties ban;
    ban.ipAddress = QStringLiteral("192.168.100.200");
    ban.banTypes = 0x2;
    // The callback ignores the outcome and nothing waits here. The bans case below waits for the
    // row to turn up in its table.
    controller.addBan(ban, [](const std::optional<TeamTalkConnectionError> &) {});
    // Messages and files reach the session on their own time, so the windows are walked only after
    // all three lists have an entry. The ban is not part of this condition.
    ASSERT_TRUE(waitForHandledSession([](const ConnectedServerSession &s) {
        return !s.channelChatHistory.isEmpty() && !s.privateConversations.isEmpty() && !s.channelFiles.isEmpty();
    }));

    // The connected view, with a draft so that Send is there too.
    view()->messageField()->setText(QStringLiteral("draft"));
    // The same window as in the saved-servers case, now showing the session. It opens on the
    // outline, although the microphone control comes before it in the round.
    check({QStringLiteral("connected view"),
           [this] { return static_cast<QWidget *>(delegate().savedServersWindowController()); },
           texts({"connectedServer.audio.microphone.accessibilityLabel", "connectedServer.outline.accessibilityLabel",
                  "connectedServer.audio.outputGain.accessibilityLabel",
                  "connectedServer.audio.inputGain.accessibilityLabel",
                  "connectedServer.chat.history.accessibilityLabel", "connectedServer.chat.input.accessibilityLabel",
                  "connectedServer.chat.send.accessibilityLabel", "connectedServer.history.accessibilityLabel"}),
           qtTrId("connectedServer.outline.accessibilityLabel")});
    // Takes the draft away again, so that the dialogs below are opened from a view without unsent
    // text.
    view()->messageField()->clear();

    // Its dialogs, with Bob's row selected.
    const auto dialog = [this](std::function<void()> open) {
        // Copies the action into the returned function, since the parameter no longer exists by
        // the time check calls it.
        return [this, open] {
            // Selected anew for each dialog, because a case in between may have moved the
            // selection, as the channel edit does. The prompts act on the selected row.
            view()->selectNode(ConnectedServerViewController::SelectionKey::user(m_bob->userID()));
            open();
            // Reached with the dialog still showing, so the action passed in must return without
            // waiting for the user to close it.
            return static_cast<QWidget *>(shownDialog(view()));
        };
    };
    const QStringList dialogButtons = buttons("common.save");
    check({QStringLiteral("change nickname"), dialog([this] { view()->promptChangeNickname(); }),
           texts({"connectedServer.identity.nickname.field"}) + dialogButtons});
    check({QStringLiteral("change status"), dialog([this] { view()->promptChangeStatus(); }),
           texts({"connectedServer.identity.status.mode", "connectedServer.identity.status.gender",
                  "connectedServer.identity.status.messageField"}) +
               dialogButtons});
    check({QStringLiteral("broadcast"), dialog([this] { view()->promptBroadcastMessage(); }),
           texts({"broadcast.prompt.accessibilityLabel"}) + buttons("common.ok")});
    // The control's name contains the user, so the title's placeholder is filled with nickname and
    // username, here "Bob (bob)". The texts helper takes plain ids only, hence the list built by
    // hand.
    check({QStringLiteral("move user"), dialog([this] { view()->moveUserAction(); }),
           QStringList{qtTrId("connectedServer.move.title").arg(QStringLiteral("Bob (bob)"))} +
               buttons("connectedServer.move.confirm")});
    check({QStringLiteral("user volume"), dialog([this] { view()->adjustUserVolume(); }),
           texts({"connectedServer.volume.sliderLabel", "connectedServer.volume.leftSpeaker",
                  "connectedServer.volume.rightSpeaker"}) +
               buttons("common.ok")});
    // Shared by the create and edit dialogs. They differ in one stop: only creating a channel
    // offers to join it afterwards.
    const QStringList channelForm =
        texts({"connectedServer.channel.form.name", "connectedServer.channel.form.topic",
               "connectedServer.channel.form.password", "connectedServer.channel.form.maxUsers",
               "connectedServer.channel.form.permanent", "connectedServer.channel.form.soloTransmit",
               "connectedServer.channel.form.noVoiceActivation", "connectedServer.channel.form.noRecording",
               "connectedServer.channel.form.codec.channels", "connectedServer.channel.form.codec.sampleRate",
               "connectedServer.channel.form.codec.application", "connectedServer.channel.form.codec.bitrate"});
    check({QStringLiteral("create channel"), dialog([this] { view()->promptCreateChannel(); }),
           channelForm + std::initializer_list<const char *>{"connectedServer.channel.form.joinAfterCreate"} +
               buttons("common.ok")});
    // The dialog helper would select Bob, and this prompt needs a channel row, so the current
    // channel is selected here instead.
    check({QStringLiteral("edit channel"), [this] {
               view()->selectNode(ConnectedServerViewController::SelectionKey::channel(view()->session().currentChannelID));
               view()->promptUpdateChannel();
               return static_cast<QWidget *>(shownDialog(view()));
           },
           channelForm + buttons("common.ok")});
    check({QStringLiteral("channel password"),
           [this] {
               // Takes the channel in the first top-level row, which must be a channel node
               // because the pointer is dereferenced unchecked. The prompt is called directly, so
               // no attempt to join has to be refused first.
               const ConnectedServerChannel channel =
                   *view()->treeModel()->node(view()->treeModel()->index(0, 0))->channel();
               view()->promptAndJoinProtectedChannel(channel, QString(), QString());
               return static_cast<QWidget *>(shownDialog(view()));
           },
           texts({"connectedServer.channelPassword.accessibilityLabel"}) +
               buttons("connectedServer.channelPassword.join")});
    // Opened through the delegate, yet the dialog is still looked for under the connected view,
    // like the view's own prompts.
    check({QStringLiteral("server properties"), dialog([this] { delegate().openServerProperties(); }),
           texts({"serverProperties.form.name", "serverProperties.form.motd", "serverProperties.form.maxUsers",
                  "serverProperties.form.userTimeout", "serverProperties.form.loginDelayMSec",
                  "serverProperties.form.maxLoginAttempts", "serverProperties.form.maxLoginsPerIPAddress",
                  "serverProperties.form.autoSave", "serverProperties.form.maxVoiceTx",
                  "serverProperties.form.maxVideoTx", "serverProperties.form.maxMediaFileTx",
                  "serverProperties.form.maxDesktopTx", "serverProperties.form.maxTotalTx"}) +
               buttons("common.save")});

    // The secondary windows.
    check({QStringLiteral("private messages"),
           [this] {
               delegate().openMessages();
               // With text in the field, Send takes part in the round. The window opens on the
               // input, third of four stops, so the walk reads input, send, conversations,
               // messages and is turned by two.
               delegate().privateMessagesViewController()->messageField()->setText(QStringLiteral("draft"));
               return static_cast<QWidget *>(delegate().privateMessagesWindowController());
           },
           texts({"privateMessages.conversations.accessibilityLabel", "privateMessages.messages.accessibilityLabel",
                  "privateMessages.input.accessibilityLabel", "privateMessages.send.accessibilityLabel"}),
           qtTrId("privateMessages.input.accessibilityLabel")});
    check({QStringLiteral("channel files"),
           [this] {
               delegate().openChannelFiles();
               return static_cast<QWidget *>(delegate().channelFilesWindowController());
           },
           texts({"files.table.accessibilityLabel", "files.action.upload.accessibilityLabel",
                  "files.action.download.accessibilityLabel", "files.action.delete.accessibilityLabel"})});
    // A transfer under way brings its Cancel into the round, last.
    check({QStringLiteral("channel files, during a transfer"),
           [this, lobby] {
               // A made-up progress record handed straight to the view, so the case does not
               // depend on catching a real transfer in time. 1200 of 5400 bytes leaves it
               // unfinished.
               FileTransferProgress transfer;
               transfer.transferID = 77;
               transfer.fileName = QStringLiteral("notes.txt");
               transfer.transferred = 1200;
               transfer.total = 5400;
               transfer.isDownload = true;
               delegate().channelFilesViewController()->updateActiveTransfers({transfer}, lobby);
               // The files window is still open from the case before, as check closes only
               // dialogs, so it is not opened again here.
               return static_cast<QWidget *>(delegate().channelFilesWindowController());
           },
           texts({"files.table.accessibilityLabel", "files.action.upload.accessibilityLabel",
                  "files.action.download.accessibilityLabel", "files.action.delete.accessibilityLabel",
                  "files.transfer.cancel"})});
    // An empty list replaces the made-up transfer, so that it does not linger in the window for
    // the rest of the test.
    delegate().channelFilesViewController()->updateActiveTransfers({}, lobby);
    // Each figure is a stop of its own, named by its label with a space and a colon after it. The
    // texts helper adds no such ending, so the names are put together here.
    QStringList figures;
    for (const char *key : {"stats.uptime", "stats.usersServed", "stats.usersPeak", "stats.totalTX", "stats.totalRX",
                            "stats.voiceTX", "stats.voiceRX", "stats.pingUDP", "stats.pingTCP"})
        figures.append(qtTrId(key) + QStringLiteral(" :"));
    check({QStringLiteral("statistics"),
           [this] {
               delegate().openStats();
               return static_cast<QWidget *>(delegate().statsWindowController());
           },
           figures});
    check({QStringLiteral("user accounts"),
           [this] {
               delegate().openUserAccounts();
               UserAccountsViewController *accounts = delegate().userAccountsViewController();
               // The accounts arrive from the server after the window is up. A disabled button
               // takes no Tab focus, so walking before Edit is enabled would miss stops.
               waitUntil([&] { return accounts->model()->rowCount() > 0 && accounts->editButton()->isEnabled(); });
               return static_cast<QWidget *>(delegate().userAccountsWindowController());
           },
           texts({"accounts.table.accessibilityLabel", "accounts.button.refresh", "accounts.button.add",
                  "accounts.button.edit", "accounts.button.delete"})});
    const QStringList accountFields = texts({"accounts.form.username", "accounts.form.password", "accounts.form.type",
                                             "accounts.form.initChannel", "accounts.form.note"});
    const QStringList rightsControls = texts({"accounts.form.rights.enableAll", "accounts.form.rights.disableAll",
                                              "accounts.form.rights.defaultRights",
                                              "accounts.form.rights.accessibilityLabel"});
    const QStringList limitFields = texts({"accounts.form.audioBpsLimit", "accounts.form.commandsLimit",
                                           "accounts.form.commandsInterval"});
    // Indexed by tab number, so the rows must stand in the order of the form's tabs, and the
    // loop's limit of 3 must match their number.
    const struct
    {
        const char *tabKey;
        QStringList fields;
    } tabs[] = {{"accounts.form.tab.essential", accountFields},
                {"accounts.form.tab.rights", rightsControls},
                {"accounts.form.tab.advanced", limitFields}};
    for (int tab = 0; tab < 3; ++tab) {
        // The tab bar is one stop, named after the tab that is current, so each case begins with
        // its own tab's title and lists the fields of that page alone.
        check({QStringLiteral("account form, tab %1").arg(tab + 1),
               [this, tab] {
                   // A new form for every round, since check dismisses the previous one. It
                   // belongs to the accounts window, left open by the case above.
                   delegate().userAccountsViewController()->addAccount();
                   QDialog *form = shownDialog(delegate().userAccountsWindowController());
                   // The first tab is left alone to show where a new form opens: on the username,
                   // with the tab bar coming last in the walk until it is turned to the front. A
                   // missing form is passed on as null for check to report.
                   if (form && tab > 0) {
                       // Chosen from the tabs, as the user would: the page's first control follows.
                       auto *tabView = form->findChild<QTabWidget *>();
                       // Focus goes to the tab bar before the page changes, so it is not inside
                       // the page being hidden. The case then starts on the newly chosen tab's
                       // title.
                       tabView->tabBar()->setFocus(Qt::TabFocusReason);
                       tabView->setCurrentIndex(tab);
                   }
                   return static_cast<QWidget *>(form);
               },
               QStringList{qtTrId(tabs[tab].tabKey)} + tabs[tab].fields + buttons("common.save"),
               tab == 0 ? tabs[tab].fields.first() : qtTrId(tabs[tab].tabKey)});
    }
    check({QStringLiteral("bans"),
           [this] {
               delegate().openBannedUsers();
               BannedUsersViewController *bans = delegate().bannedUsersViewController();
               // Waits for the ban requested earlier to be listed and for Unban to be enabled, as
               // otherwise that button would not be in the round.
               waitUntil([&] { return bans->model()->rowCount() > 0 && bans->unbanButton()->isEnabled(); });
               return static_cast<QWidget *>(delegate().bannedUsersWindowController());
           },
           texts({"bans.table.accessibilityLabel", "bans.button.refresh", "bans.button.add", "bans.button.unban"})});
    // Opens on the value although the type comes first in reading order. Both names carry the same
    // space and colon as the statistics.
    check({QStringLiteral("add a ban"),
           [this] {
               delegate().bannedUsersViewController()->addBan();
               return static_cast<QWidget *>(shownDialog(delegate().bannedUsersWindowController()));
           },
           QStringList{qtTrId("bans.add.type") + QStringLiteral(" :"), qtTrId("bans.add.value") + QStringLiteral(" :")} +
               buttons("common.save"),
           qtTrId("bans.add.value") + QStringLiteral(" :")});
    check({QStringLiteral("user information"),
           [this] {
               // The information window is opened for the selected user, and the cases since the
               // last dialog may have left the selection elsewhere.
               view()->selectNode(ConnectedServerViewController::SelectionKey::user(m_bob->userID()));
               delegate().openSelectedUserInfo();
               return static_cast<QWidget *>(delegate().userInfoWindowController());
           },
           texts({"userInfo.field.id", "userInfo.field.nickname", "userInfo.field.username",
                  "userInfo.field.statusMode", "userInfo.field.gender", "userInfo.field.userType",
                  "userInfo.field.channelOperator", "userInfo.field.ipAddress", "userInfo.field.client",
                  "userInfo.field.version", "userInfo.field.packetLoss"})});

    // The preferences, one pane after another, each reached from the sidebar.
    const QStringList sidebar = texts({"preferences.sidebar.accessibilityLabel"});
    // The order matters beyond the loop: the history-events case below takes the announcements
    // pane by its index, 4, so a pane inserted before it would shift that.
    const std::pair<PreferencesPane, QStringList> panes[] = {
        {PreferencesPane::general,
         texts({"preferences.general.defaultNickname", "preferences.connection.defaultStatusMessage",
                "preferences.connection.defaultGender", "preferences.connection.autoAwayTimeout.accessibility",
                "preferences.connection.autoAwayStatusMessage", "preferences.general.relativeTimestamps",
                "preferences.general.autoDetectImport"})},
        {PreferencesPane::connection,
         texts({"preferences.general.autoJoinRootChannel", "preferences.general.autoReconnect",
                "preferences.general.rejoinLastChannelOnReconnect", "preferences.connection.skipKickConfirmation",
                "preferences.connection.adaptiveJitterBuffer", "preferences.connection.subscribePrivateMessages",
                "preferences.connection.subscribeChannelMessages", "preferences.connection.subscribeBroadcastMessages",
                "preferences.connection.subscribeVoice", "preferences.connection.subscribeDesktop",
                "preferences.connection.subscribeMediaFile", "preferences.connection.interceptPrivateMessages",
                "preferences.connection.interceptChannelMessages", "preferences.connection.interceptVoice",
                "preferences.connection.interceptDesktop", "preferences.connection.interceptMediaFile"})},
        {PreferencesPane::audio,
         texts({"preferences.audio.outputDevice", "preferences.audio.inputDevice", "preferences.audio.refreshDevices",
                "preferences.audio.advanced.echoCancellation", "preferences.audio.advanced.preset.label",
                "preferences.audio.advanced.preview.start"})},
        {PreferencesPane::sounds,
         texts({"preferences.general.soundNotifications", "preferences.notifications.soundPack",
                "sound.event.newuser", "sound.event.removeuser", "sound.event.user_msg", "sound.event.user_msg_sent",
                "sound.event.channel_msg", "sound.event.channel_msg_sent", "sound.event.serverlost",
                "sound.event.logged_on", "sound.event.logged_off", "sound.event.broadcast_msg",
                "sound.event.fileupdate", "sound.event.filetx_complete", "sound.event.questionmode",
                "sound.event.hotkey", "sound.event.voiceact_on", "sound.event.voiceact_off", "sound.event.mute_all",
                "sound.event.unmute_all", "sound.event.intercept", "sound.event.interceptEnd",
                "sound.event.txqueue_start", "sound.event.txqueue_stop", "sound.event.vox_enable",
                "sound.event.vox_disable", "sound.event.vox_me_enable", "sound.event.vox_me_disable"})},
        {PreferencesPane::announcements,
         texts({"preferences.notifications.background.privateMessages",
                "preferences.notifications.background.channelMessages",
                "preferences.notifications.background.broadcastMessages",
                "preferences.notifications.background.sessionHistory", "preferences.notifications.tts.voice",
                "preferences.notifications.tts.rate", "preferences.notifications.tts.volume",
                "preferences.notifications.tts.test", "preferences.accessibility.channelAnnouncements",
                "preferences.accessibility.privateAnnouncements", "preferences.accessibility.broadcastAnnouncements",
                "preferences.accessibility.historyAnnouncements"})},
        {PreferencesPane::recording,
         texts({"preferences.recording.folder.choose", "preferences.recording.mode.label",
                "preferences.recording.format.label", "preferences.recording.autoRestart"})},
    };
    // The pane is copied into the lambda under its own name, because a structured binding cannot
    // be captured directly before C++20. The sidebar is the first stop of every pane.
    for (const auto &[pane, controls] : panes)
        check({QStringLiteral("preferences, %1").arg(preferencesPaneTitle(pane)),
               [this, pane = pane] { return openPreferencesPane(pane); }, sidebar + controls});
    // The announced history events, shown: their switches follow their disclosure.
    QStringList events = sidebar + panes[4].second + texts({"preferences.historyEvents.enableAll",
                                                             "preferences.historyEvents.disableAll"});
    // The expected switches come from the program's own groups, in their order, so a kind added to
    // a group is expected here without a change to the test.
    for (const SessionHistoryEntry::KindGroup &group : SessionHistoryEntry::announcementGroups())
        for (SessionHistoryEntry::Kind kind : group.kinds)
            events.append(qtTrId(PreferencesAnnouncementsView::historyEventTitleKey(kind)));
    check({QStringLiteral("preferences, announcements with the history events shown"),
           [this] {
               QWidget *window = openPreferencesPane(PreferencesPane::announcements);
               // Hidden controls are not Tab stops, so the switches join the round only once the
               // section is expanded. findChild without a name takes the first such button it
               // finds in the window.
               window->findChild<DisclosureButton *>()->setExpanded(true);
               return window;
           },
           events});
    // Closed by hand, as check dismisses only dialogs.
    delegate().preferencesWindowController()->window()->close();

    // The list again after the session: the same round as before it.
    delegate().disconnectFromServer();
    // The window returns to the list some time after the request to disconnect, and it is the same
    // window, so walking it too early would meet the session's controls.
    ASSERT_TRUE(waitForMode(Mode::savedServers));
    // Expects exactly the stops of the first case, so any control the session left in the round
    // would show up here.
    check({QStringLiteral("saved servers after a session"),
           [this] { return static_cast<QWidget *>(delegate().savedServersWindowController()); },
           texts({"savedServers.table.accessibilityLabel", "savedServers.sort.label",
                  "savedServers.sort.direction.accessibilityLabel"})});
}
