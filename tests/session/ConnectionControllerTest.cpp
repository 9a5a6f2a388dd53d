// The connection controller against the in-process conference server, with
// other users played by SDK instances of their own.
#include "ControllerTestSupport.h"

#include "settings/LastChannelStore.h"
#include "protocol/Protocol.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

// Drives the controller through whole sessions: connecting, joining, chatting, losing the server
// and coming back. The fixture supplies the server, the preferences and a delegate that records
// what the controller publishes. A command's own outcome comes through its completion, where an
// empty optional means success. Its effect on the session is looked for in the published
// snapshots, which can come later, so tests wait for a snapshot before they check it. To show that
// nothing happens, they let a fixed time pass and compare counts. Tests that restart the server
// note its port before stopping it.
const ConnectedServerChannel *findChannelByName(const QList<ConnectedServerChannel> &channels, const QString &name)
{
    for (const ConnectedServerChannel &channel : channels) {
        if (channel.name == name)
            return &channel;
        if (const ConnectedServerChannel *found = findChannelByName(channel.children, name))
            return found;
    }
    return nullptr;
}

// Looks the current channel up by ID in the channel tree. Outside a channel nothing is found and
// the name is empty, so a wait for a certain name just goes on.
QString currentChannelName(const ConnectedServerSession &session)
{
    const std::optional<ConnectedServerChannel> channel =
        ConnectedServerSession::findChannel(session.currentChannelID, session.rootChannels);
    return channel ? channel->name : QString();
}

// Searches the entire history, so an old entry counts as well. Waiting on a kind proves a new
// event only if that kind has not occurred earlier in the session.
bool hasHistory(const ConnectedServerSession &session, SessionHistoryEntry::Kind kind)
{
    return std::any_of(session.sessionHistory.begin(), session.sessionHistory.end(),
                       [&](const SessionHistoryEntry &entry) { return entry.kind == kind; });
}

} // namespace

using Kind = SessionHistoryEntry::Kind;

TEST_F(ControllerFixture, ConnectsLogsInAndJoinsTheInitialChannel)
{
    TeamTalkConnectOptions options;
    // The blanks around the path and the nickname are deliberate: the session must still end up in
    // "Lobby" as "Annie".
    options.initialChannelPath = QStringLiteral(" /Lobby/ ");
    options.nicknameOverride = QStringLiteral("  Annie ");
    ASSERT_FALSE(connectAndWait(record(QStringLiteral("ann")), QStringLiteral("annpw"), options));

    // The join isn't covered by the connect's completion, so the channel ID has to be waited for
    // separately.
    ASSERT_TRUE(waitForSession([](const ConnectedServerSession &s) { return s.currentChannelID > 0; }));
    const ConnectedServerSession &session = m_delegate->last();
    EXPECT_EQ(currentChannelName(session), QStringLiteral("Lobby"));
    EXPECT_EQ(session.currentNickname, QStringLiteral("Annie"));
    ASSERT_FALSE(session.sessionHistory.isEmpty());
    EXPECT_EQ(session.sessionHistory.first().kind, Kind::connected);
    ASSERT_EQ(session.rootChannels.size(), 1);
    EXPECT_EQ(session.rootChannels.first().name, QStringLiteral("Test server"));
    EXPECT_TRUE(m_controller->isConnected());
    EXPECT_EQ(m_controller->sessionServerPassword(), QStringLiteral("annpw"));

    // Idle ticks publish nothing.
    const qsizetype published = m_delegate->sessions.size();
    // The condition never holds, so this simply lets 500 ms pass. Other tests use the same form
    // wherever the absence of an event is to be shown.
    waitUntil([] { return false; }, 500);
    EXPECT_EQ(m_delegate->sessions.size(), published);
}

TEST_F(ControllerFixture, FailedConnectsReportTheErrorAndPublishNoDisconnection)
{
    const std::optional<TeamTalkConnectionError> wrong =
        connectAndWait(record(QStringLiteral("ann")), QStringLiteral("not the password"));
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->kind(), TeamTalkConnectionError::Kind::loginFailed);
    EXPECT_FALSE(wrong->errorDescription().isEmpty());

    // A listener that accepts and never speaks.
    QTcpServer silent;
    // Without a port argument Qt picks a free one, which is read back with serverPort() below.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket *> accepted;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] { accepted.append(silent.nextPendingConnection()); });
    ControllerTimings timings = fastTimings();
    // Timings are handed over when a controller is made, so a new one is needed to shorten the
    // wait for the silent listener to one second.
    timings.commandTimeoutMs = 1000;
    makeController(timings);
    SavedServerRecord silentRecord = record(QStringLiteral("ann"));
    // Both ports point at the silent listener; the connection is accepted, but no login answer
    // ever arrives.
    silentRecord.tcpPort = silentRecord.udpPort = silent.serverPort();
    const std::optional<TeamTalkConnectionError> timeout = connectAndWait(silentRecord, QStringLiteral("annpw"));
    ASSERT_TRUE(timeout);
    EXPECT_EQ(timeout->kind(), TeamTalkConnectionError::Kind::connectionTimeout);

    // Nothing is published for failed connects, and the controller still works.
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_delegate->disconnects.isEmpty());
    EXPECT_TRUE(m_delegate->sessions.isEmpty());
    // Connects with the same controller that has just timed out, so a failed attempt must leave no
    // state behind that blocks the next one.
    EXPECT_FALSE(connectAndWait(record(QStringLiteral("ann")), QStringLiteral("annpw")));
    EXPECT_TRUE(m_delegate->disconnects.isEmpty());
}

TEST_F(ControllerFixture, AutoJoinTriesTheCandidatesInOrder)
{
    struct Case
    {
        const char *name;
        QString username;
        QString password;
        QString savedPath;
        QString savedPassword;
        std::optional<QString> optionPath;
        bool preferLast;
        std::optional<QString> storedLastPath;
        QString expectedChannel; // empty: in no channel
    };
    // In the third row "/Nowhere/" doesn't exist and no path is saved, so the root channel, named
    // "Test server", is what remains. In the last row the last channel is preferred but none is
    // stored; the saved "/Lobby/" must then be ignored, and the session stays outside any channel.
    const QList<Case> cases = {
        {"saved path with its password", "ann", "annpw", "/Secret/", "sesame", {}, false, {}, "Secret"},
        {"account channel beats saved path", "bob", "bobpw", "/Secret/", "sesame", {}, false, {}, "Lobby"},
        {"root channel last", "ann", "annpw", "", "", QStringLiteral("/Nowhere/"), false, {}, "Test server"},
        {"last channel when preferred", "ann", "annpw", "", "", {}, true, QStringLiteral("/Lobby/"), "Lobby"},
        {"nothing else when preferred", "ann", "annpw", "/Lobby/", "", QStringLiteral("/Nowhere/"), true, {}, ""},
    };
    LastChannelStore lastChannels(*m_defaults);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeController(fastTimings());
        const SavedServerRecord r = record(c.username, c.savedPath, c.savedPassword);
        // Has to match the key under which the controller looks up the last channel: host, port
        // and user name, as in "host:10333:ann".
        const QString key = r.host + QStringLiteral(":%1:").arg(r.tcpPort) + r.username;
        // Written in every case, with an empty path where none is given. Ann's rows share one key,
        // so without this the "/Lobby/" stored for the fourth row would still be there in the
        // fifth.
        lastChannels.setChannelPath(c.storedLastPath.value_or(QString()), key);
        TeamTalkConnectOptions options;
        options.initialChannelPath = c.optionPath;
        options.preferJoinLastChannelFromServer = c.preferLast;
        ASSERT_FALSE(connectAndWait(r, c.password, options));
        if (c.expectedChannel.isEmpty()) {
            // Give a wrongly sent join time to land.
            waitUntil([] { return false; }, 600);
            // An ID of zero or below means that the session is in no channel.
            EXPECT_LE(m_delegate->last().currentChannelID, 0);
        } else {
            // The name alone isn't enough, so the ID must be positive too. On failure the message
            // shows the channel that was reached instead.
            EXPECT_TRUE(waitForSession([&](const ConnectedServerSession &s) {
                return s.currentChannelID > 0 && currentChannelName(s) == c.expectedChannel;
            })) << "in " << currentChannelName(m_delegate->last()).toStdString();
        }
        // Ends this case's session before the next round replaces the controller.
        m_controller->disconnectSynchronously();
    }
}

TEST_F(ControllerFixture, ChannelPrivateAndBroadcastMessages)
{
    TeamTalkConnectOptions options;
    options.initialChannelPath = QStringLiteral("/Lobby/");
    ASSERT_FALSE(connectAndWait(record(QStringLiteral("admin")), QStringLiteral("adminpw"), options));
    ASSERT_TRUE(waitForSession([](const ConnectedServerSession &s) { return s.currentChannelID > 0; }));
    const qint32 lobby = m_delegate->last().currentChannelID;
    auto ann = peer(QStringLiteral("ann"), QStringLiteral("annpw"), QStringLiteral("Ann"));
    ASSERT_TRUE(ann->joinPath(QStringLiteral("/Lobby/")));

    // A long text with characters of several byte lengths arrives whole.
    QString longText;
    // One round is 2 + 3 + 1 + 4 = 10 bytes in UTF-8, so the text is 3000 bytes long. That is more
    // than one SDK text field holds, and a cut at a fixed byte count can fall inside a character.
    for (int i = 0; i < 300; ++i)
        longText += QStringLiteral("é€a😀");
    ASSERT_TRUE(ann->sendText(MSGTYPE_CHANNEL, 0, lobby, longText));
    ASSERT_TRUE(waitForSession([](const ConnectedServerSession &s) { return !s.channelChatHistory.isEmpty(); }));
    const ChannelChatMessage line = m_delegate->last().channelChatHistory.last();
    EXPECT_EQ(line.message, longText);
    EXPECT_FALSE(line.isOwnMessage);
    EXPECT_EQ(line.senderDisplayName, QStringLiteral("Ann"));
    EXPECT_TRUE(hasHistory(m_delegate->last(), Kind::channelMessageReceived));
    // The callback for an incoming message is separate from the published snapshot, so it gets a
    // wait of its own.
    ASSERT_TRUE(waitUntil([&] { return !m_delegate->incoming.isEmpty(); }));
    EXPECT_EQ(m_delegate->incoming.first().kind, IncomingTextMessageKind::channelMessage);
    EXPECT_EQ(m_delegate->incoming.first().content, longText);

    // The own message comes back: a chat line, no history entry, no callback.
    const int historyBefore = static_cast<int>(m_delegate->last().sessionHistory.size());
    EXPECT_FALSE(runAndWait([&](auto completion) {
        m_controller->sendChannelMessage(QStringLiteral("  hello all  "), completion);
    }));
    // The blanks at both ends are gone in the line that comes back. Reading the last line is
    // possible here because Ann's message is already in the list.
    ASSERT_TRUE(waitForSession([](const ConnectedServerSession &s) {
        return s.channelChatHistory.last().message == QStringLiteral("hello all");
    }));
    EXPECT_TRUE(m_delegate->last().channelChatHistory.last().isOwnMessage);
    EXPECT_EQ(m_delegate->last().sessionHistory.size(), historyBefore);
    EXPECT_EQ(m_delegate->incoming.size(), 1);
    // A chat-only publish shares the unchanged parts with the snapshot before it.
    const ConnectedServerSession &latest = m_delegate->last();
    // The last two snapshots are the ones just before and just after the own chat line.
    // isSharedWith is true only if both lists use the same data block; equal contents in a
    // separate copy would fail.
    const ConnectedServerSession &before = m_delegate->sessions[m_delegate->sessions.size() - 2];
    EXPECT_TRUE(latest.rootChannels.isSharedWith(before.rootChannels));
    EXPECT_TRUE(latest.sessionHistory.isSharedWith(before.sessionHistory));

    // A blank and a newline count as empty too. The command ends with the controller's own error
    // text.
    const std::optional<TeamTalkConnectionError> empty =
        runAndWait([&](auto completion) { m_controller->sendChannelMessage(QStringLiteral(" \n "), completion); });
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->errorDescription(), qtTrId("connectedServer.chat.error.emptyMessage"));

    // Private message from Ann: an unread conversation and a window request.
    const qint32 annID = ann->userID();
    // A private message names the receiving user and passes 0 as channel; the channel message
    // above did the reverse.
    ASSERT_TRUE(ann->sendText(MSGTYPE_USER, ann->userIDByName(QStringLiteral("admin")), 0, QStringLiteral("psst")));
    ASSERT_TRUE(waitForSession([](const ConnectedServerSession &s) { return !s.privateConversations.isEmpty(); }));
    const PrivateConversation conversation = m_delegate->last().privateConversations.first();
    EXPECT_EQ(conversation.peerUserID, annID);
    EXPECT_TRUE(conversation.hasUnreadMessages);
    EXPECT_TRUE(conversation.isPeerCurrentlyOnline);
    EXPECT_EQ(m_delegate->last().selectedPrivateConversationUserID, annID);
    ASSERT_TRUE(waitUntil([&] { return !m_delegate->windowRequests.isEmpty(); }));
    EXPECT_EQ(m_delegate->windowRequests.last().reason, PrivateMessagesPresentationReason::incomingMessage);

    // Broadcasts: the own one is recorded as sent, Ann's as received.
    EXPECT_FALSE(runAndWait([&](auto completion) {
        m_controller->sendBroadcastMessage(QStringLiteral("server restart soon"), completion);
    }));
    ASSERT_TRUE(waitForSession([](const ConnectedServerSession &s) { return hasHistory(s, Kind::broadcastSent); }));
    // The received broadcast comes from a second login of the admin account. It is a different
    // user from the controller's session, so its message isn't taken for an own one.
    auto admin2 = peer(QStringLiteral("admin"), QStringLiteral("adminpw"), QStringLiteral("Other admin"));
    ASSERT_TRUE(admin2->sendText(MSGTYPE_BROADCAST, 0, 0, QStringLiteral("hi everyone")));
    ASSERT_TRUE(waitForSession([](const ConnectedServerSession &s) { return hasHistory(s, Kind::broadcastReceived); }));
}

TEST_F(ControllerFixture, PrivateConversationFollowsTheWindowAndThePeer)
{
    ASSERT_FALSE(connectAndWait(record(QStringLiteral("admin")), QStringLiteral("adminpw")));
    auto ann = peer(QStringLiteral("ann"), QStringLiteral("annpw"), QStringLiteral("Ann"));
    auto bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    // The ID comes from Ann's view of the server, since it is the peers who address the admin.
    const qint32 adminID = ann->userIDByName(QStringLiteral("admin"));

    // The window shows Ann: her message stays read; Bob's is unread and does
    // not take the selection.
    m_controller->openPrivateConversation(ann->userID(), QStringLiteral("Ann"), true);
    // Reports the window as showing Ann before either message is sent. Sent earlier, her message
    // could arrive while the window is not yet known to be open and be marked unread.
    m_controller->updatePrivateMessagesConsultation(true, ann->userID());
    ASSERT_TRUE(ann->sendText(MSGTYPE_USER, adminID, 0, QStringLiteral("to the open window")));
    ASSERT_TRUE(bob->sendText(MSGTYPE_USER, adminID, 0, QStringLiteral("from Bob")));
    ASSERT_TRUE(waitForSession([](const ConnectedServerSession &s) { return s.privateConversations.size() == 2; }));
    // Ann's conversation exists from the moment it was opened, still without messages. Two
    // conversations therefore don't prove that both texts have arrived, and this second wait is
    // needed.
    ASSERT_TRUE(waitForSession([&](const ConnectedServerSession &s) {
        return std::all_of(s.privateConversations.begin(), s.privateConversations.end(),
                           [](const PrivateConversation &c) { return !c.messages.isEmpty(); });
    }));
    const ConnectedServerSession session = m_delegate->last();
    // One comparison covers both peers: the right side is false for Ann and true for Bob, which is
    // the expected unread state of each.
    for (const PrivateConversation &c : session.privateConversations)
        EXPECT_EQ(c.hasUnreadMessages, c.peerUserID == bob->userID()) << c.peerDisplayName.toStdString();
    EXPECT_EQ(session.selectedPrivateConversationUserID, ann->userID());

    // A peer who leaves keeps the name and goes offline.
    const qint32 bobID = bob->userID();
    bob.reset();
    ASSERT_TRUE(waitForSession([&](const ConnectedServerSession &s) {
        return std::any_of(s.privateConversations.begin(), s.privateConversations.end(), [&](const PrivateConversation &c) {
            return c.peerUserID == bobID && !c.isPeerCurrentlyOnline && c.peerDisplayName == QStringLiteral("Bob");
        });
    }));

    // Written to after he left: the message goes out, the server refuses it,
    // and the conversation, still Bob's by name, marks it with the server's words.
    EXPECT_FALSE(runAndWait([&](auto done) { m_controller->sendPrivateMessage(bobID, QStringLiteral("still there?"), done); }));
    ASSERT_TRUE(waitForSession([&](const ConnectedServerSession &s) {
        return std::any_of(s.privateConversations.begin(), s.privateConversations.end(), [&](const PrivateConversation &c) {
            return c.peerUserID == bobID && !c.messages.isEmpty() && c.messages.last().isUndelivered();
        });
    }));
    for (const PrivateConversation &c : m_delegate->last().privateConversations) {
        if (c.peerUserID != bobID)
            continue;
        EXPECT_EQ(c.peerDisplayName, QStringLiteral("Bob"));
        EXPECT_EQ(c.messages.last().message, QStringLiteral("still there?"));
        EXPECT_EQ(c.messages.last().deliveryError, QStringLiteral("User not found"));
        // Exactly one message may carry the mark, the one written after Bob had left. His earlier
        // message in the same conversation must not be touched.
        EXPECT_EQ(std::count_if(c.messages.begin(), c.messages.end(),
                                [](const PrivateChatMessage &m) { return m.isUndelivered(); }),
                  1) << "what Bob received stays as it was";
    }
}

TEST_F(ControllerFixture, HistoryKeepsLoginFloodOutAndRecordsLaterEvents)
{
    // The real grace period, so that a slow machine still logs in within it.
    ControllerTimings timings = fastTimings();
    timings.historyGraceMs = 1500;
    makeController(timings);
    // Already online when the controller logs in, so he reaches it with the initial list of users.
    auto early = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Early Bob"));
    ASSERT_FALSE(connectAndWait(record(QStringLiteral("admin")), QStringLiteral("adminpw")));
    auto quick = peer(QStringLiteral("ann"), QStringLiteral("annpw"), QStringLiteral("Quick Ann"));
    // 1700 ms outlast the grace period of 1500 ms even if it had only just begun. Whoever logs in
    // after this must be recorded.
    waitUntil([] { return false; }, 1700);
    EXPECT_FALSE(hasHistory(m_delegate->last(), Kind::userLoggedIn)) << "logged in within the grace period";

    auto late = peer(QStringLiteral("ann"), QStringLiteral("annpw"), QStringLiteral("Late Ann"));
    // The check above found no login entry, so the first one to appear belongs to Late Ann.
    ASSERT_TRUE(waitForSession([](const ConnectedServerSession &s) { return hasHistory(s, Kind::userLoggedIn); }));
    // Destroying the peer ends its session, which the controller sees as a logout.
    late.reset();
    ASSERT_TRUE(waitForSession([](const ConnectedServerSession &s) { return hasHistory(s, Kind::userLoggedOut); }));
    const SessionHistoryEntry &entry = m_delegate->last().sessionHistory.last();
    EXPECT_EQ(entry.message, qtTrId("history.userLoggedOut").arg(QStringLiteral("Late Ann")));
}

TEST_F(ControllerFixture, StatusGenderAndNickname)
{
    TeamTalkConnectOptions options;
    options.genderOverride = TeamTalkGender::female;
    options.statusMessage = QStringLiteral("hello");
    ASSERT_FALSE(connectAndWait(record(QStringLiteral("ann")), QStringLiteral("annpw"), options));
    // Waits for both values in one snapshot, as an earlier one may hold only part of them.
    ASSERT_TRUE(waitForSession([](const ConnectedServerSession &s) {
        return s.currentGender == TeamTalkGender::female && s.currentStatusMessage == QStringLiteral("hello");
    }));

    EXPECT_FALSE(runAndWait([&](auto completion) {
        m_controller->changeStatus(TeamTalkStatusMode::question, QStringLiteral("asking"), completion);
    }));
    ASSERT_TRUE(waitForSession([](const ConnectedServerSession &s) {
        return s.currentStatusMode == TeamTalkStatusMode::question;
    }));
    // Status and gender are changed by separate commands, and neither may overwrite the other.
    // Here the gender survives a change of status; below, the question mode survives a change of
    // gender.
    EXPECT_EQ(m_delegate->last().currentGender, TeamTalkGender::female);
    EXPECT_EQ(m_delegate->last().currentStatusMessage, QStringLiteral("asking"));

    EXPECT_FALSE(runAndWait([&](auto completion) { m_controller->changeGender(TeamTalkGender::neutral, completion); }));
    ASSERT_TRUE(waitForSession([](const ConnectedServerSession &s) { return s.currentGender == TeamTalkGender::neutral; }));
    EXPECT_EQ(m_delegate->last().currentStatusMode, TeamTalkStatusMode::question);

    // Only blanks remain nothing after trimming, so the change is refused. The next call shows
    // that " Neo " is shortened to "Neo" and accepted.
    const std::optional<TeamTalkConnectionError> empty =
        runAndWait([&](auto completion) { m_controller->changeNickname(QStringLiteral("   "), completion); });
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->errorDescription(), qtTrId("connectedServer.identity.error.emptyNickname"));
    EXPECT_FALSE(runAndWait([&](auto completion) { m_controller->changeNickname(QStringLiteral(" Neo "), completion); }));
    ASSERT_TRUE(waitForSession([](const ConnectedServerSession &s) { return s.currentNickname == QStringLiteral("Neo"); }));
}

// The locks the session shows are the server's verdict: an administrator
// holding every rights bit (as the demo's does, the locks included) may change
// both; anyone else may not change what the account locks.
TEST_F(ControllerFixture, NicknameAndStatusAreLockedExactlyWhenTheServerRefusesTheChange)
{
    // Takes the fixture's configuration, adds one account and starts the server anew with it,
    // since none of the standard accounts has both locks.
    ServerConfig config = serverConfig();
    ServerAccount dora;
    dora.account.username = QStringLiteral("dora");
    dora.account.userType = protocol::UserType::Default;
    dora.account.userRights =
        protocol::UserRight::DefaultRights | protocol::UserRight::LockedNickname | protocol::UserRight::LockedStatus;
    // The hash is made with the iteration count of this same configuration, so that the stored
    // password fits the server that will check it.
    dora.password = PasswordHash::make(QStringLiteral("dorapw"), config.passwordIterations);
    config.accounts.append(dora);
    startServer(config);

    const struct
    {
        const char *user;
        const char *password;
        bool nicknameLocked;
        bool statusLocked;
    } cases[] = {
        {"admin", "adminpw", false, false},
        {"ann", "annpw", false, false},
        {"carol", "carolpw", false, true},
        {"dora", "dorapw", true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.user);
        ASSERT_FALSE(connectAndWait(record(QLatin1String(c.user)), QLatin1String(c.password)));
        // The connect can complete before the first snapshot is recorded, and last() needs one.
        ASSERT_TRUE(waitUntil([&] { return !m_delegate->sessions.isEmpty(); }));
        EXPECT_EQ(m_delegate->last().isNicknameLocked, c.nicknameLocked);
        EXPECT_EQ(m_delegate->last().isStatusLocked, c.statusLocked);
        // has_value() reduces the result to refused or not. Both changes are tried for every
        // account, so a lock shown without a refusal fails just as a refusal without a lock does.
        const bool nicknameRefused = runAndWait([&](auto completion) {
            m_controller->changeNickname(QStringLiteral("Renamed"), completion);
        }).has_value();
        const bool statusRefused = runAndWait([&](auto completion) {
            m_controller->changeStatus(TeamTalkStatusMode::away, QStringLiteral("back soon"), completion);
        }).has_value();
        EXPECT_EQ(nicknameRefused, c.nicknameLocked);
        EXPECT_EQ(statusRefused, c.statusLocked);
        m_controller->disconnectSynchronously();
        // Without this the wait at the start of the next round would be met at once by the
        // previous account's snapshot, and the locks of the wrong user would be checked.
        m_delegate->sessions.clear();
    }
}

TEST_F(ControllerFixture, AutoAwayFollowsTheIdleTime)
{
    // The limit is one minute, so the 61 idle seconds set below are just past it, and 2 seconds
    // are well under it.
    m_preferences->updateAutoAwayTimeoutMinutes(1);
    m_preferences->updateAutoAwayStatusMessage(QStringLiteral("gone fishing"));
    TeamTalkConnectOptions options;
    options.statusMessage = QStringLiteral("at my desk");
    ASSERT_FALSE(connectAndWait(record(QStringLiteral("ann")), QStringLiteral("annpw"), options));

    m_idleSeconds = 61;
    // Mode and history entry are awaited together, because a snapshot with only one of them would
    // not be the finished state.
    ASSERT_TRUE(waitForSession([](const ConnectedServerSession &s) {
        return s.currentStatusMode == TeamTalkStatusMode::away && hasHistory(s, Kind::autoAwayActivated);
    }));
    EXPECT_EQ(m_delegate->last().currentStatusMessage, QStringLiteral("gone fishing"));

    m_idleSeconds = 2;
    ASSERT_TRUE(waitForSession([](const ConnectedServerSession &s) {
        return s.currentStatusMode == TeamTalkStatusMode::available && hasHistory(s, Kind::autoAwayDeactivated);
    }));
    // The text from before the automatic change is back, so it must have been remembered while
    // "gone fishing" was shown.
    EXPECT_EQ(m_delegate->last().currentStatusMessage, QStringLiteral("at my desk"));

    // Away set by hand is never undone by the check.
    EXPECT_FALSE(runAndWait([&](auto completion) {
        m_controller->changeStatus(TeamTalkStatusMode::away, QStringLiteral("lunch"), completion);
    }));
    // The idle time is still 2 seconds, the very value that ended the automatic away above. Only
    // the fact that this one was set by hand keeps it in place.
    waitUntil([] { return false; }, 500);
    EXPECT_EQ(m_delegate->last().currentStatusMode, TeamTalkStatusMode::away);
}

TEST_F(ControllerFixture, LostConnectionWithoutReconnectPublishesTheDisconnection)
{
    // Switched off before the loss, so the controller goes straight to reporting the disconnection
    // and never announces a reconnection.
    m_preferences->updateAutoReconnect(false);
    ASSERT_FALSE(connectAndWait(record(QStringLiteral("ann")), QStringLiteral("annpw")));
    m_server->stop();
    ASSERT_TRUE(waitUntil([&] { return !m_delegate->disconnects.isEmpty(); }));
    EXPECT_EQ(m_delegate->disconnects.first(), qtTrId("connectedServer.disconnect.connectionLost"));
    EXPECT_EQ(m_delegate->reconnecting, 0);
    EXPECT_FALSE(m_controller->isConnected());
}

TEST_F(ControllerFixture, ReconnectsAndRejoinsTheProtectedChannel)
{
    ASSERT_FALSE(connectAndWait(record(QStringLiteral("ann"), QStringLiteral("/Secret/"), QStringLiteral("sesame")),
                                QStringLiteral("annpw")));
    ASSERT_TRUE(waitForSession([](const ConnectedServerSession &s) { return currentChannelName(s) == "Secret"; }));
    // The retries go to the port of the lost server, so the replacement has to listen on the same
    // one.
    const quint16 port = m_server->tcpPort();

    m_server->stop();
    ASSERT_TRUE(waitUntil([&] { return m_delegate->reconnecting == 1; }));
    waitUntil([] { return false; }, 700); // a few failed attempts
    const int sessionsBefore = static_cast<int>(m_delegate->sessions.size());
    startServer(serverConfig(port));
    // Waits for a snapshot newer than the loss. Without it the next check would be met by the old
    // snapshot, which also shows "Secret".
    ASSERT_TRUE(waitUntil([&] { return m_delegate->sessions.size() > sessionsBefore; }));
    ASSERT_TRUE(waitForSession([](const ConnectedServerSession &s) { return currentChannelName(s) == "Secret"; }))
        << "in " << currentChannelName(m_delegate->last()).toStdString();
    EXPECT_TRUE(m_delegate->disconnects.isEmpty());
    // The password is looked up by the channel ID of the new session, so it must have been carried
    // over the loss and not just used for the first join.
    EXPECT_EQ(m_controller->rememberedChannelPassword(m_delegate->last().currentChannelID), QStringLiteral("sesame"));
}

TEST_F(ControllerFixture, PermanentRefusalStopsTheRetries)
{
    ASSERT_FALSE(connectAndWait(record(QStringLiteral("ann")), QStringLiteral("annpw")));
    const quint16 port = m_server->tcpPort();
    m_server->stop();
    ASSERT_TRUE(waitUntil([&] { return m_delegate->reconnecting == 1; }));
    ServerConfig changed = serverConfig(port);
    // Changes Ann's password while the server is down. The retry then reaches a running server but
    // is refused at login, which no further attempt could cure.
    changed.accounts[1].password = PasswordHash::make(QStringLiteral("new password"), changed.passwordIterations);
    startServer(changed);
    ASSERT_TRUE(waitUntil([&] { return !m_delegate->disconnects.isEmpty(); }));
    ASSERT_TRUE(m_delegate->disconnects.first().has_value());
    // Filling the placeholder with an empty text and trimming leaves the fixed start of the
    // message. The reason that follows is left open.
    EXPECT_TRUE(m_delegate->disconnects.first()->startsWith(
        qtTrId("connectedServer.disconnect.reconnectRefused").arg(QString()).trimmed()));
    // Counts are taken after the refusal; 800 ms later there must be no new snapshot and still a
    // single disconnection.
    const int sessions = static_cast<int>(m_delegate->sessions.size());
    waitUntil([] { return false; }, 800);
    EXPECT_EQ(m_delegate->sessions.size(), sessions);
    EXPECT_EQ(m_delegate->disconnects.size(), 1);
}

TEST_F(ControllerFixture, LossDuringACommandWaitStillReconnects)
{
    ASSERT_FALSE(connectAndWait(record(QStringLiteral("ann")), QStringLiteral("annpw")));
    // The command follows at once, without waiting for the loss to be noticed, so that the loss
    // falls into the wait for the command's answer.
    m_server->stop();
    const std::optional<TeamTalkConnectionError> error = runAndWait([&](auto completion) {
        m_controller->changeStatus(TeamTalkStatusMode::away, QString(), completion);
    });
    // The command must come back with an error instead of hanging, and the loss it ran into must
    // still start the reconnection rather than end the session.
    EXPECT_TRUE(error);
    ASSERT_TRUE(waitUntil([&] { return m_delegate->reconnecting == 1; }));
    EXPECT_TRUE(m_delegate->disconnects.isEmpty());
}

TEST_F(ControllerFixture, DisconnectSynchronouslyEndsTheSessionAtOnce)
{
    ASSERT_FALSE(connectAndWait(record(QStringLiteral("ann")), QStringLiteral("annpw")));
    auto bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    // Makes sure that Bob sees Ann first; otherwise the later check for an ID of 0 would hold
    // without any logout.
    ASSERT_NE(bob->userIDByName(QStringLiteral("ann")), 0);
    m_controller->disconnectSynchronously();
    ASSERT_TRUE(waitUntil([&] {
        TTMessage message;
        // With a wait of 0 this takes at most one pending event from Bob's SDK instance and
        // returns at once. The message itself isn't used.
        TT_GetMessage(bob->instance(), &message, 0);
        return bob->userIDByName(QStringLiteral("ann")) == 0;
    }));
    QCoreApplication::processEvents();
    // The synchronous form ends the session without telling the delegate, even after queued
    // callbacks have run.
    EXPECT_TRUE(m_delegate->disconnects.isEmpty());
    // A command given without a session must still call its completion, here with
    // connectionFailed.
    const std::optional<TeamTalkConnectionError> error =
        runAndWait([&](auto completion) { m_controller->sendChannelMessage(QStringLiteral("x"), completion); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), TeamTalkConnectionError::Kind::connectionFailed);
}

TEST_F(ControllerFixture, RefusedStatusAfterLoginKeepsTheSession)
{
    TeamTalkConnectOptions options;
    // Carol's account doesn't allow status changes, so the login succeeds and only the status that
    // follows is refused.
    options.statusMessage = QStringLiteral("not allowed");
    ASSERT_FALSE(connectAndWait(record(QStringLiteral("carol")), QStringLiteral("carolpw"), options));
    ASSERT_TRUE(waitUntil([&] { return !m_delegate->sessions.isEmpty(); }));
    const SessionHistoryEntry first = m_delegate->last().sessionHistory.first();
    EXPECT_EQ(first.kind, Kind::connected);
    // The entry keeps the kind "connected", but its text must differ from the plain one.
    EXPECT_NE(first.message, qtTrId("history.connected").arg(QStringLiteral("Saved test server")))
        << "the user is told that the status was refused";
    EXPECT_TRUE(m_controller->isConnected());
}

TEST_F(ControllerFixture, OutputDeviceFailuresAreReported)
{
    int opens = 0;
    bool outputWorks = false;
    ControllerEnvironment environment;
    environment.timings = fastTimings();
    // Stands in for opening the real device. It counts the attempts and reads outputWorks on each
    // call, so the test can switch between success and failure along the way.
    environment.openOutputDevice = [&](TTInstance *) {
        ++opens;
        return outputWorks;
    };
    makeController(environment);

    const std::optional<TeamTalkConnectionError> failed =
        connectAndWait(record(QStringLiteral("ann")), QStringLiteral("annpw"));
    // A failed output device fails the whole connect, although the account and password are right,
    // and no disconnection is published for it.
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->errorDescription(), qtTrId("connectedServer.audio.error.outputStartFailed"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_delegate->disconnects.isEmpty());

    outputWorks = true;
    ASSERT_FALSE(connectAndWait(record(QStringLiteral("ann")), QStringLiteral("annpw")));
    EXPECT_TRUE(m_delegate->last().outputAudioReady);
    const quint16 port = m_server->tcpPort();
    m_server->stop();
    ASSERT_TRUE(waitUntil([&] { return m_delegate->reconnecting == 1; }));
    // Switched after the loss and before the server returns, so that the next attempt gets through
    // to the server and then fails on the output device.
    outputWorks = false;
    startServer(serverConfig(port));
    // Not "reconnecting" forever: the failure is reported.
    ASSERT_TRUE(waitUntil([&] { return !m_delegate->disconnects.isEmpty(); }));
    ASSERT_TRUE(m_delegate->disconnects.first().has_value());
    // Only contained, not equal, as the message may put other words around the reason.
    EXPECT_TRUE(m_delegate->disconnects.first()->contains(qtTrId("connectedServer.audio.error.outputStartFailed")));
    const int opensAfter = opens;
    waitUntil([] { return false; }, 800);
    EXPECT_EQ(opens, opensAfter) << "no more attempts";
}

TEST_F(ControllerFixture, ChatAndHistoryKeepTheNewestEntries)
{
    ControllerEnvironment environment;
    environment.timings = fastTimings();
    // Limits of 3 are small enough to be passed by a handful of messages.
    environment.maxChatEntries = 3;
    environment.maxHistoryEntries = 3;
    makeController(environment);
    TeamTalkConnectOptions options;
    options.initialChannelPath = QStringLiteral("/Lobby/");
    ASSERT_FALSE(connectAndWait(record(QStringLiteral("admin")), QStringLiteral("adminpw"), options));
    ASSERT_TRUE(waitForSession([](const ConnectedServerSession &s) { return s.currentChannelID > 0; }));
    const qint32 lobby = m_delegate->last().currentChannelID;
    auto ann = peer(QStringLiteral("ann"), QStringLiteral("annpw"), QStringLiteral("Ann"));
    ASSERT_TRUE(ann->joinPath(QStringLiteral("/Lobby/")));
    for (int i = 1; i <= 5; ++i)
        ASSERT_TRUE(ann->sendText(MSGTYPE_CHANNEL, 0, lobby, QStringLiteral("line %1").arg(i)));
    ASSERT_TRUE(waitForSession([](const ConnectedServerSession &s) {
        return !s.channelChatHistory.isEmpty() && s.channelChatHistory.last().message == QStringLiteral("line 5");
    }));
    const ConnectedServerSession session = m_delegate->last();
    ASSERT_EQ(session.channelChatHistory.size(), 3);
    EXPECT_EQ(session.channelChatHistory.first().message, QStringLiteral("line 3"));
    // The connection entry and the five messages alone exceed the limit, so the history is cut as
    // well, with the newest message at its end.
    EXPECT_EQ(session.sessionHistory.size(), 3);
    EXPECT_EQ(session.sessionHistory.last().kind, Kind::channelMessageReceived);
}

TEST_F(ControllerFixture, RealIntervals)
{
    // Uses the default timings in place of the fixture's fast ones, which makes this test last
    // many seconds.
    makeController(ControllerTimings());
    // The login deadline: 10 s against a listener that never speaks.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    SavedServerRecord silentRecord = record(QStringLiteral("ann"));
    silentRecord.tcpPort = silentRecord.udpPort = silent.serverPort();
    QElapsedTimer timer;
    timer.start();
    const std::optional<TeamTalkConnectionError> timeout = connectAndWait(silentRecord, QStringLiteral("annpw"));
    ASSERT_TRUE(timeout);
    EXPECT_EQ(timeout->kind(), TeamTalkConnectionError::Kind::connectionTimeout);
    // Stays 100 ms below the 10 s deadline, to allow for small differences between the timer and
    // the controller's clock.
    EXPECT_GE(timer.elapsed(), 9900);

    // The first reconnection attempt comes 5 s after the loss.
    ASSERT_FALSE(connectAndWait(record(QStringLiteral("ann")), QStringLiteral("annpw")));
    const quint16 port = m_server->tcpPort();
    // Identifies the session that is about to be lost. A snapshot with another ID can only come
    // from a new connection.
    const QUuid lost = m_delegate->last().connectionID;
    m_server->stop();
    ASSERT_TRUE(waitUntil([&] { return m_delegate->reconnecting == 1; }));
    // Starts after the loss was reported, so some of the 5 s may already have passed. The lower
    // bound of 4 s leaves room for that, and the 20 s limit for a slow login.
    timer.restart();
    startServer(serverConfig(port));
    ASSERT_TRUE(waitUntil([&] { return m_delegate->last().connectionID != lost; }, 20000));
    EXPECT_GE(timer.elapsed(), 4000);
}

TEST_F(ControllerFixture, CallbacksAreDroppedOnceTheDelegateOrControllerIsGone)
{
    ASSERT_FALSE(connectAndWait(record(QStringLiteral("ann")), QStringLiteral("annpw")));
    // A weak pointer doesn't keep the delegate alive. If it has expired after the reset, the
    // controller holds no owning reference either.
    std::weak_ptr<RecordingDelegate> weak = m_delegate;
    m_delegate.reset();
    EXPECT_TRUE(weak.expired());
    auto bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    waitUntil([] { return false; }, 300); // events flow to no delegate

    // Destroying the controller ends its session; queued callbacks are dropped.
    m_controller->openPrivateConversation(bob->userID(), QStringLiteral("Bob"), true);
    m_controller.reset();
    QCoreApplication::processEvents();
    // Ann vanishing from Bob's view shows that the destructor really logged out on the server, not
    // just dropped its local state.
    EXPECT_TRUE(waitUntil([&] {
        TTMessage message;
        TT_GetMessage(bob->instance(), &message, 0);
        return bob->userIDByName(QStringLiteral("ann")) == 0;
    }));
}

TEST_F(ControllerFixture, DisconnectWhileReconnectingStopsTheAttempts)
{
    ASSERT_FALSE(connectAndWait(record(QStringLiteral("ann")), QStringLiteral("annpw")));
    const quint16 port = m_server->tcpPort();
    m_server->stop();
    ASSERT_TRUE(waitUntil([&] { return m_delegate->reconnecting == 1; }));
    // Unlike the synchronous form, this one reports the disconnection to the delegate, which is
    // why the test can wait for it.
    m_controller->disconnect();
    ASSERT_TRUE(waitUntil([&] { return !m_delegate->disconnects.isEmpty(); }));
    EXPECT_FALSE(m_delegate->disconnects.first().has_value()) << "the user's own disconnect has no message";
    const int sessions = static_cast<int>(m_delegate->sessions.size());
    // With the server back on the same port, a retry that was still alive would succeed and
    // publish a session within the 900 ms.
    startServer(serverConfig(port));
    waitUntil([] { return false; }, 900);
    EXPECT_EQ(m_delegate->sessions.size(), sessions);
    // The password of the session is forgotten once the user has disconnected.
    EXPECT_FALSE(m_controller->sessionServerPassword());
}

// The controller's queue works on its own copy of the preferences; a change
// made on the main thread is there for the next thing the controller does.
TEST_F(ControllerFixture, PreferenceChangesReachTheControllersNextUse)
{
    m_preferences->updateAutoReconnect(true);
    m_preferences->updateDefaultNickname(QStringLiteral("Fresh Name"));
    ASSERT_FALSE(connectAndWait(record(QStringLiteral("ann")), QStringLiteral("annpw")));
    ASSERT_TRUE(waitForSession([](const ConnectedServerSession &s) { return s.currentNickname == "Fresh Name"; }));

    // Changed while the session is up, after it began with reconnecting switched on. The loss
    // right after must already follow the new value and end in a disconnection.
    m_preferences->updateAutoReconnect(false);
    m_server->stop();
    ASSERT_TRUE(waitUntil([&] { return !m_delegate->disconnects.isEmpty(); }));
    EXPECT_EQ(m_delegate->disconnects.first(), qtTrId("connectedServer.disconnect.connectionLost"));
    EXPECT_EQ(m_delegate->reconnecting, 0);
}
