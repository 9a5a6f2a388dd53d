// Automatic reconnection against the in-process conference server: where the
// user lands, what the user set, and a path that goes silent. The user's
// client reaches the server through a relay, which keeps the client's attempts
// failing while the test sets the scene on the restarted server.
#include "ControllerTestSupport.h"

#include "protocol/Protocol.h"
#include "support/TcpRelay.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QPair>
#include <QTimer>

#include <cstring>
#include <vector>

namespace {

QMutex muteCallsLock;
QList<QPair<TTInstance *, bool>> muteCalls;

QList<QPair<TTInstance *, bool>> takeMuteCalls()
{
    QMutexLocker locker(&muteCallsLock);
    return std::exchange(muteCalls, {});
}

} // namespace

// Every master mute the controller gives the SDK, by instance.
extern "C" TTBOOL __real_TT_SetSoundOutputMute(TTInstance *instance, TTBOOL mute);
extern "C" TTBOOL __wrap_TT_SetSoundOutputMute(TTInstance *instance, TTBOOL mute)
{
    {
        QMutexLocker locker(&muteCallsLock);
        muteCalls.append({instance, mute != FALSE});
    }
    return __real_TT_SetSoundOutputMute(instance, mute);
}

namespace {

QString currentChannelName(const ConnectedServerSession &session)
{
    const std::optional<ConnectedServerChannel> channel =
        ConnectedServerSession::findChannel(session.currentChannelID, session.rootChannels);
    return channel && channel->parentID != 0 ? channel->name : QString();
}

ServerChannelConfig channelConfig(const QString &name, const QString &password = QString(), qint32 maxUsers = 0)
{
    ServerChannelConfig channel;
    channel.channel.path = QStringLiteral("/%1/").arg(name);
    channel.channel.name = name;
    channel.channel.password = password;
    channel.channel.maxUsers = maxUsers;
    channel.channel.channelType = protocol::ChannelType::Permanent;
    return channel;
}

qint32 channelIDOf(const ConnectedServerSession &session, const QString &name)
{
    std::function<qint32(const QList<ConnectedServerChannel> &)> find = [&](const QList<ConnectedServerChannel> &list) {
        for (const ConnectedServerChannel &channel : list) {
            if (channel.name == name && channel.parentID != 0)
                return channel.id;
            if (const qint32 id = find(channel.children))
                return id;
        }
        return 0;
    };
    return find(session.rootChannels);
}

} // namespace

class ReconnectionTest : public ControllerFixture
{
protected:
    void SetUp() override
    {
        ControllerFixture::SetUp();
        startServer(config());
        m_relay = std::make_unique<TcpRelay>(m_server->tcpPort());
        takeMuteCalls();
    }

    void TearDown() override
    {
        ControllerFixture::TearDown();
        m_relay.reset();
    }

    // The fixture's channels (the saved server's is /Lobby/; /Secret/ takes
    // "sesame"), then the open /Quiet/. Listed in that order every time, so
    // that the channels keep their ids across a restart.
    ServerConfig config(quint16 port = 0) const
    {
        ServerConfig c = serverConfig(port);
        c.channels.append(channelConfig(QStringLiteral("Quiet")));
        return c;
    }

    // Ann through the relay, the saved server's channel being /Lobby/.
    SavedServerRecord ann() const
    {
        SavedServerRecord r = record(QStringLiteral("ann"), QStringLiteral("/Lobby/"));
        r.tcpPort = m_relay->port();
        return r;
    }

    void connectAnn()
    {
        ASSERT_FALSE(connectAndWait(ann(), QStringLiteral("annpw")));
        ASSERT_TRUE(waitForSession([](const ConnectedServerSession &s) { return currentChannelName(s) == "Lobby"; }));
    }

    void joinAs(const QString &channel, const QString &password)
    {
        const qint32 id = channelIDOf(m_delegate->last(), channel);
        ASSERT_GT(id, 0);
        ASSERT_FALSE(runAndWait([&](auto done) { m_controller->joinChannel(id, password, done); }));
    }

    // Stops the server and starts it again on its port with the given setup.
    // The client's attempts fail (at least two of them) until the scene is set.
    void restartServer(const ServerConfig &next, const std::function<void()> &sceneWhileRefused = {})
    {
        const int reconnecting = m_delegate->reconnecting;
        const quint16 port = m_server->tcpPort();
        m_relay->refuseNew(true);
        m_server->stop();
        ASSERT_TRUE(waitUntil([&] { return m_delegate->reconnecting > reconnecting; })) << "no reconnection";
        const qsizetype sessions = m_delegate->sessions.size();
        ServerConfig restarted = next;
        restarted.tcpPort = restarted.udpPort = port;
        startServer(restarted);
        if (sceneWhileRefused)
            sceneWhileRefused();
        const int tried = m_relay->connectionCount();
        ASSERT_TRUE(waitUntil([&] { return m_relay->connectionCount() >= tried + 2; })) << "no retries";
        m_relay->refuseNew(false);
        ASSERT_TRUE(waitUntil([&] { return m_delegate->sessions.size() > sessions; })) << "not reconnected";
        EXPECT_TRUE(m_delegate->disconnects.isEmpty());
    }

    std::unique_ptr<TcpRelay> m_relay;
};

// With "rejoin the last channel" on, the user is taken back where they were,
// also when it is not the saved server's channel, and again after a second
// loss; with it off, or after a disconnection of the user's own, the auto-join
// decides.
TEST_F(ReconnectionTest, TheUserIsBackInTheChannelTheyWereIn)
{
    const struct
    {
        const char *name;
        std::function<void()> before;
        bool rejoin;
        bool disconnectsOnPurpose;
        const char *expected;
    } cases[] = {
        {"joined a protected channel", [this] { joinAs("Secret", "sesame"); }, true, false, "Secret"},
        {"moved by an administrator",
         [this] {
             auto admin = peer(QStringLiteral("admin"), QStringLiteral("adminpw"), QStringLiteral("Admin"));
             const qint32 quiet = TT_GetChannelIDFromPath(admin->instance(), "/Quiet/");
             ASSERT_TRUE(admin->command(TT_DoMoveUser(admin->instance(), admin->userIDByName("ann"), quiet)));
             ASSERT_TRUE(waitForSession([](const ConnectedServerSession &s) { return currentChannelName(s) == "Quiet"; }));
         },
         true, false, "Quiet"},
        {"rejoin switched off", [this] { joinAs("Secret", "sesame"); }, false, false, "Lobby"},
        {"disconnected on purpose", [this] { joinAs("Secret", "sesame"); }, true, true, "Lobby"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_preferences->updateRejoinLastChannelOnReconnect(c.rejoin);
        connectAnn();
        c.before();
        ASSERT_FALSE(HasFatalFailure());
        if (c.disconnectsOnPurpose) {
            m_controller->disconnect();
            ASSERT_TRUE(waitUntil([&] { return !m_delegate->disconnects.isEmpty(); }));
            m_delegate->disconnects.clear();
            connectAnn();
            EXPECT_EQ(currentChannelName(m_delegate->last()), c.expected);
            m_controller->disconnectSynchronously();
            continue;
        }
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(round);
            restartServer(config());
            ASSERT_FALSE(HasFatalFailure());
            EXPECT_TRUE(waitForSession([&](const ConnectedServerSession &s) {
                return currentChannelName(s) == c.expected;
            })) << "in " << currentChannelName(m_delegate->last()).toStdString();
        }
        if (QString(c.expected) == "Secret") {
            EXPECT_EQ(m_controller->rememberedChannelPassword(m_delegate->last().currentChannelID),
                      QStringLiteral("sesame"));
        }
        m_controller->disconnectSynchronously();
    }
}

// A channel the reconnection cannot take the user back into is named, with
// the server's reason and the channel the user is now in. A login of the
// user's account that holds the place is the user's earlier one only when it
// is the same login: after a restart another's may have its id.
TEST_F(ReconnectionTest, AChannelThatCannotBeHadAgainIsTold)
{
    std::unique_ptr<PeerClient> bob;
    qint32 annBefore = 0;
    const auto strangerOnAnnsAccount = [&](const QString &nickname) {
        bob = peer(QStringLiteral("ann"), QStringLiteral("annpw"), nickname);
        ASSERT_EQ(bob->userID(), annBefore) << "the stranger did not get the user's old id";
        ASSERT_TRUE(bob->joinPath(QStringLiteral("/Secret/"), QStringLiteral("sesame")));
    };
    const auto secretForOne = [this] {
        ServerConfig c = config();
        c.channels[1].channel.maxUsers = 1;
        return c;
    };
    const QString none = qtTrId("history.rejoin.youAreInNoChannel");
    const QString inLobby = qtTrId("history.rejoin.youAreIn").arg(QStringLiteral("Lobby"));
    const QString wrongPassword = protocol::errorText(protocol::Error::IncorrectChannelPassword);
    const QString full = protocol::errorText(protocol::Error::ChannelFull);
    const auto trimmed = [](QString reason) {
        while (reason.endsWith(QLatin1Char('.')))
            reason.chop(1);
        return reason;
    };
    const struct
    {
        const char *name;
        std::function<ServerConfig()> restarted;
        std::function<void()> scene;
        QString told;
        const char *landed;
    } cases[] = {
        {"password changed",
         [this] {
             ServerConfig c = config();
             c.channels[1].channel.password = QStringLiteral("open sesame");
             return c;
         },
         {}, qtTrId("history.rejoin.refused").arg(QStringLiteral("Secret"), trimmed(wrongPassword)) + ' ' + none, ""},
        {"channel full",
         [this] {
             ServerConfig c = config();
             c.channels[1].channel.maxUsers = 1;
             return c;
         },
         [this, &bob] {
             bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
             ASSERT_TRUE(bob->joinPath(QStringLiteral("/Secret/"), QStringLiteral("sesame")));
         },
         qtTrId("history.rejoin.refused").arg(QStringLiteral("Secret"), trimmed(full)) + ' ' + none, ""},
        {"channel full with a stranger on the user's account, under the user's old id", secretForOne,
         [&] { strangerOnAnnsAccount(QStringLiteral("Stranger")); },
         qtTrId("history.rejoin.refused").arg(QStringLiteral("Secret"), trimmed(full)) + ' ' + none, ""},
        {"the same with the user's nickname, from another program", secretForOne,
         [&] { strangerOnAnnsAccount(m_delegate->last().currentNickname); },
         qtTrId("history.rejoin.refused").arg(QStringLiteral("Secret"), trimmed(full)) + ' ' + none, ""},
        {"channel gone",
         [this] {
             // The last channel goes, so that the others keep their ids.
             ServerConfig c = config();
             c.channels.removeLast();
             c.channels.removeLast();
             return c;
         },
         {}, qtTrId("history.rejoin.channelGone").arg(QStringLiteral("Secret")) + ' ' + inLobby, "Lobby"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        connectAnn();
        joinAs(QStringLiteral("Secret"), QStringLiteral("sesame"));
        ASSERT_FALSE(HasFatalFailure());
        const std::optional<ConnectedServerUser> me = ConnectedServerSession::findUser(m_delegate->last().rootChannels);
        ASSERT_TRUE(me);
        annBefore = me->id;
        restartServer(c.restarted(), c.scene);
        ASSERT_FALSE(HasFatalFailure());
        const bool told = waitForSession([&](const ConnectedServerSession &s) {
            return !s.sessionHistory.isEmpty() && s.sessionHistory.last().message == c.told;
        });
        const QList<SessionHistoryEntry> &history = m_delegate->last().sessionHistory;
        EXPECT_TRUE(told) << "told: " << (history.isEmpty() ? std::string() : history.last().message.toStdString());
        if (told) {
            EXPECT_EQ(history.last().kind, SessionHistoryEntry::Kind::connected);
        }
        EXPECT_EQ(currentChannelName(m_delegate->last()), c.landed);
        m_controller->disconnectSynchronously();
        bob.reset();
        startServer(config());
        m_relay = std::make_unique<TcpRelay>(m_server->tcpPort());
    }
}

// The nickname, status, status message and gender the user set, and the
// master mute, come back with each reconnection; a status auto-away set is
// not taken for the user's.
TEST_F(ReconnectionTest, AReconnectionKeepsWhatTheUserSet)
{
    m_preferences->updateDefaultStatusMessage(QStringLiteral("at my desk"));
    const struct
    {
        const char *name;
        std::function<void()> beforeConnecting;
        std::function<void()> set;
        std::function<bool(const ConnectedServerSession &)> kept;
    } cases[] = {
        {"nickname", {},
         [this] {
             ASSERT_FALSE(runAndWait([&](auto done) { m_controller->changeNickname(QStringLiteral("Annie"), done); }));
         },
         [](const ConnectedServerSession &s) { return s.currentNickname == "Annie"; }},
        {"status and message", {},
         [this] {
             ASSERT_FALSE(runAndWait([&](auto done) {
                 m_controller->changeStatus(TeamTalkStatusMode::question, QStringLiteral("ask me"), done);
             }));
         },
         [](const ConnectedServerSession &s) {
             return s.currentStatusMode == TeamTalkStatusMode::question && s.currentStatusMessage == "ask me";
         }},
        {"gender", {},
         [this] { ASSERT_FALSE(runAndWait([&](auto done) { m_controller->changeGender(TeamTalkGender::female, done); })); },
         [](const ConnectedServerSession &s) {
             return s.currentGender == TeamTalkGender::female && s.currentStatusMessage == "at my desk";
         }},
        {"away by auto-away",
         [this] {
             // A controller of its own, whose one auto-away check is its first tick.
             ControllerEnvironment environment;
             environment.timings = fastTimings();
             environment.timings.autoAwayCheckIntervalMs = 600000;
             makeController(environment);
             m_preferences->updateAutoAwayTimeoutMinutes(1);
             m_preferences->updateAutoAwayStatusMessage(QStringLiteral("gone idle"));
             m_idleSeconds = 3600;
         },
         [this] {
             ASSERT_TRUE(waitForSession([](const ConnectedServerSession &s) {
                 return s.currentStatusMode == TeamTalkStatusMode::away && s.currentStatusMessage == "gone idle";
             }));
         },
         [](const ConnectedServerSession &s) {
             return s.currentStatusMode == TeamTalkStatusMode::available && s.currentStatusMessage == "at my desk";
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.beforeConnecting)
            c.beforeConnecting();
        connectAnn();
        c.set();
        ASSERT_FALSE(HasFatalFailure());
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(round);
            restartServer(config());
            ASSERT_FALSE(HasFatalFailure());
            EXPECT_TRUE(waitForSession(c.kept)) << "nickname " << m_delegate->last().currentNickname.toStdString()
                                                << ", message " << m_delegate->last().currentStatusMessage.toStdString();
        }
        m_controller->disconnectSynchronously();
    }
}

// The master mute and hearing oneself, both set by the user, are as they were.
TEST_F(ReconnectionTest, TheMasterMuteAndHearingMyselfOutlastTheReconnection)
{
    const auto hearsItself = [](const ConnectedServerSession &s) {
        const std::optional<ConnectedServerUser> me = ConnectedServerSession::findUser(s.rootChannels);
        return me && me->subscriptionStates.value(UserSubscriptionOption::voice);
    };
    connectAnn();
    ASSERT_FALSE(hearsItself(m_delegate->last()));
    std::optional<bool> muted;
    m_controller->toggleMasterMute([&](bool value) { muted = value; });
    ASSERT_TRUE(waitUntil([&] { return muted.has_value(); }));
    ASSERT_TRUE(*muted);
    std::optional<bool> hearing;
    m_controller->toggleHearMyself([&](bool value) { hearing = value; });
    ASSERT_TRUE(waitUntil([&] { return hearing.has_value(); }));
    ASSERT_TRUE(*hearing);
    ASSERT_TRUE(waitForSession(hearsItself));
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        takeMuteCalls();
        restartServer(config());
        ASSERT_FALSE(HasFatalFailure());
        // The new instance plays muted from the start.
        const QList<QPair<TTInstance *, bool>> calls = takeMuteCalls();
        EXPECT_TRUE(!calls.isEmpty() && calls.last().second) << "the new instance plays unmuted";
        // Read from the new login, not from the session kept while reconnecting.
        EXPECT_TRUE(waitForSession([&](const ConnectedServerSession &s) {
            return s.statusText != qtTrId("connectedServer.reconnecting") && hearsItself(s);
        })) << "the new login does not hear itself";
    }
    // What the menu offers is true: the next toggles unmute and stop the hearing.
    muted.reset();
    m_controller->toggleMasterMute([&](bool value) { muted = value; });
    ASSERT_TRUE(waitUntil([&] { return muted.has_value(); }));
    EXPECT_FALSE(*muted);
    hearing.reset();
    m_controller->toggleHearMyself([&](bool value) { hearing = value; });
    ASSERT_TRUE(waitUntil([&] { return hearing.has_value(); }));
    EXPECT_FALSE(*hearing);
    EXPECT_TRUE(waitForSession([&](const ConnectedServerSession &s) { return !hearsItself(s); }));
}

// A path that stops passing bytes and closes nothing is given up within the
// SDK's bound (four ping intervals, 12 to 15 s), and a new connection is tried
// at once; the user is back where they were.
TEST_F(ReconnectionTest, ASilentPathIsGivenUpAndANewConnectionTried)
{
    connectAnn();
    joinAs(QStringLiteral("Secret"), QStringLiteral("sesame"));
    ASSERT_TRUE(waitForSession([](const ConnectedServerSession &s) { return currentChannelName(s) == "Secret"; }));
    const int connections = m_relay->connectionCount();
    const qsizetype sessions = m_delegate->sessions.size();

    m_relay->stallExisting();
    QElapsedTimer silent;
    silent.start();
    ASSERT_TRUE(waitUntil([&] { return m_delegate->reconnecting == 1; }, 45000)) << "still shown connected";
    const qint64 noticed = silent.elapsed();
    EXPECT_GE(noticed, 9000);
    EXPECT_LE(noticed, 30000);
    ASSERT_TRUE(waitUntil([&] { return m_relay->connectionCount() > connections; }, 15000)) << "no new connection";
    EXPECT_LE(silent.elapsed() - noticed, 10000);
    ASSERT_TRUE(waitUntil([&] { return m_delegate->sessions.size() > sessions; }));
    EXPECT_TRUE(waitForSession([](const ConnectedServerSession &s) { return currentChannelName(s) == "Secret"; }));
    EXPECT_TRUE(m_delegate->disconnects.isEmpty());
}

// The reconnection goes back to the channel of the same path, whatever ids a
// server started again gives its channels (a file without ids numbers them in
// its order, and temporary channels are never saved); a channel not found by
// its path is told gone, with where the user is, and the user is never put
// into a channel of another path untold. A loss before the rejoin is
// answered does not lose where the user is to go.
TEST_F(ReconnectionTest, TheUserIsBackInTheChannelOfTheSamePathOrIsToldItIsGone)
{
    const QString inLobby = qtTrId("history.rejoin.youAreIn").arg(QStringLiteral("Lobby"));
    const auto gone = [&](const char *name) {
        return qtTrId("history.rejoin.channelGone").arg(QString::fromUtf8(name)) + ' ' + inLobby;
    };
    std::unique_ptr<PeerClient> bob;
    QTimer loginWatch;
    const struct
    {
        const char *name;
        std::function<void()> before;
        std::function<ServerConfig()> restarted;
        std::function<void()> scene;
        // Between the first reconnection and the second loss, if any.
        std::function<void()> loseAgain;
        QString told;
        const char *landed;
    } cases[] = {
        {"a channel added before the user's", [this] { joinAs(QStringLiteral("Secret"), QStringLiteral("sesame")); },
         [this] {
             ServerConfig c = config();
             c.channels.insert(1, channelConfig(QStringLiteral("Added")));
             return c;
         },
         {}, {}, QString(), "Secret"},
        {"a channel removed before the user's", [this] { joinAs(QStringLiteral("Quiet"), QString()); },
         [this] {
             ServerConfig c = config();
             c.channels.removeAt(1);
             return c;
         },
         {}, {}, QString(), "Quiet"},
        {"the user's channel renamed while the server was down", [this] { joinAs(QStringLiteral("Quiet"), QString()); },
         [this] {
             ServerConfig c = config();
             c.channels.last() = channelConfig(QStringLiteral("Calm"));
             return c;
         },
         {}, {}, gone("Quiet"), "Lobby"},
        {"a temporary channel's id taken by a stranger's",
         [this] {
             ChannelProperties room;
             room.name = QStringLiteral("Ann's room");
             const qint32 root = m_delegate->last().rootChannels.first().id;
             ASSERT_FALSE(runAndWait([&](auto done) { m_controller->createChannel(root, room, true, done); }));
             ASSERT_TRUE(waitForSession([](const ConnectedServerSession &s) {
                 return currentChannelName(s) == "Ann's room";
             }));
         },
         [this] { return config(); },
         [this, &bob] {
             bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
             Channel room;
             std::memset(&room, 0, sizeof room);
             room.nParentID = TT_GetRootChannelID(bob->instance());
             std::strcpy(room.szName, "Bob's room");
             ASSERT_TRUE(bob->command(TT_DoJoinChannel(bob->instance(), &room)));
         },
         {}, gone("Ann's room"), "Lobby"},
        {"a loss while the rejoin is on its way, twice", [this] { joinAs(QStringLiteral("Secret"), QStringLiteral("sesame")); },
         [this] {
             // The next connections' joins never reach the server.
             m_relay->stallNewAtClientLine(QByteArrayLiteral("join"));
             return config();
         },
         {},
         [this] {
             for (int stalled = 1; stalled <= 2; ++stalled) {
                 ASSERT_TRUE(waitUntil([&] { return m_relay->stalledAtLineCount() >= stalled; })) << "no join sent";
                 if (stalled == 2)
                     m_relay->stallNewAtClientLine({});
                 const qsizetype sessions = m_delegate->sessions.size();
                 const int reconnecting = m_delegate->reconnecting;
                 m_relay->cutExisting();
                 ASSERT_TRUE(waitUntil([&] { return m_delegate->reconnecting > reconnecting; })) << "no loss";
                 ASSERT_TRUE(waitUntil([&] { return m_delegate->sessions.size() > sessions; }));
             }
         },
         QString(), "Secret"},
        {"a loss during the reconnection's login", [this] { joinAs(QStringLiteral("Quiet"), QString()); },
         [this, &loginWatch] {
             ServerConfig c = config();
             c.channels.removeAt(1);
             // The first attempt's login is never answered; the next passes.
             m_relay->stallNewAtClientLine(QByteArrayLiteral("login"));
             QObject::connect(&loginWatch, &QTimer::timeout, &loginWatch, [this, &loginWatch] {
                 if (m_relay->stalledAtLineCount() > 0) {
                     m_relay->stallNewAtClientLine({});
                     m_relay->cutExisting();
                     loginWatch.stop();
                 }
             });
             loginWatch.start(20);
             return c;
         },
         {}, [this] { EXPECT_GT(m_relay->stalledAtLineCount(), 0) << "no login cut off"; }, QString(), "Quiet"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        connectAnn();
        c.before();
        ASSERT_FALSE(HasFatalFailure());
        const qsizetype historyBefore = m_delegate->last().sessionHistory.size();
        restartServer(c.restarted(), c.scene);
        ASSERT_FALSE(HasFatalFailure());
        if (c.loseAgain)
            c.loseAgain();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(waitForSession([&](const ConnectedServerSession &s) { return currentChannelName(s) == c.landed; }))
            << "in " << currentChannelName(m_delegate->last()).toStdString();
        // Whatever else comes, the join's answer is in.
        waitUntil([] { return false; }, 500);
        QStringList rejoinTold;
        const QList<SessionHistoryEntry> &history = m_delegate->last().sessionHistory;
        for (qsizetype i = historyBefore; i < history.size(); ++i)
            if (history.at(i).kind == SessionHistoryEntry::Kind::connected
                && history.at(i).message != qtTrId("history.reconnected").arg(QStringLiteral("Saved test server")))
                rejoinTold.append(history.at(i).message);
        EXPECT_EQ(rejoinTold.join(QLatin1Char('|')).toStdString(), c.told.toStdString());
        EXPECT_EQ(currentChannelName(m_delegate->last()).toStdString(), c.landed);
        m_controller->disconnectSynchronously();
        bob.reset();
        m_relay->stallNewAtClientLine({});
        startServer(config());
        m_relay = std::make_unique<TcpRelay>(m_server->tcpPort());
    }
}

// The path dies (the old connection passes nothing and closes nothing) while
// the user and a peer fill a channel of two: the reconnection's rejoin finds
// the channel full with the user's own earlier login, which a peer writing to
// it keeps busy. Once the server lets that login go (its user timeout counts
// what it receives), the rejoin is tried again: the user is back, told once
// why they waited, and the server holds one login of theirs.
TEST_F(ReconnectionTest, AFullChannelHeldByTheUsersEarlierLoginIsJoinedOnceThatLoginGoes)
{
    ServerConfig c = config();
    c.properties.userTimeout = 20;
    c.channels.last().channel.maxUsers = 2;
    startServer(c);
    m_relay = std::make_unique<TcpRelay>(m_server->tcpPort());
    connectAnn();
    joinAs(QStringLiteral("Quiet"), QString());
    auto bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    ASSERT_TRUE(bob->joinPath(QStringLiteral("/Quiet/")));
    const qint32 earlierLogin = bob->userIDByName(QStringLiteral("ann"));
    ASSERT_GT(earlierLogin, 0);
    ASSERT_TRUE(waitForSession([](const ConnectedServerSession &s) {
        const std::optional<ConnectedServerChannel> quiet =
            ConnectedServerSession::findChannel(s.currentChannelID, s.rootChannels);
        return quiet && quiet->name == "Quiet" && quiet->users.size() == 2;
    }));
    const qsizetype historyBefore = m_delegate->last().sessionHistory.size();

    const QUuid lost = m_delegate->last().connectionID;
    m_relay->stallExisting();
    QElapsedTimer dead;
    dead.start();
    const auto earlierLoginThere = [&] {
        bob->waitFor([](const TTMessage &) { return false; }, 20);
        User user;
        return TT_GetUser(bob->instance(), earlierLogin, &user) != 0;
    };
    // Bob keeps writing to the earlier login, as to someone still there.
    qint64 lastSent = -5000;
    const bool back = waitUntil([&] {
        if (dead.elapsed() - lastSent >= 3000 && earlierLoginThere()) {
            lastSent = dead.elapsed();
            bob->sendText(MSGTYPE_USER, earlierLogin, 0, QStringLiteral("still there?"));
        }
        const ConnectedServerSession &s = m_delegate->last();
        return s.connectionID != lost && currentChannelName(s) == "Quiet";
    }, 40000);
    EXPECT_TRUE(back) << "in " << currentChannelName(m_delegate->last()).toStdString() << " after "
                      << dead.elapsed() << " ms";
    EXPECT_FALSE(earlierLoginThere()) << "the earlier login is still on the server";
    INT32 count = 0;
    TT_GetServerUsers(bob->instance(), nullptr, &count);
    std::vector<User> users(std::max(count, 1));
    int annOnServer = 0;
    if (TT_GetServerUsers(bob->instance(), users.data(), &count))
        for (INT32 i = 0; i < count; ++i)
            annOnServer += QString::fromUtf8(users[i].szUsername) == "ann";
    EXPECT_EQ(annOnServer, 1);
    // Told once why the user waited, and no refusal.
    QStringList told;
    const QList<SessionHistoryEntry> &history = m_delegate->last().sessionHistory;
    for (qsizetype i = historyBefore; i < history.size(); ++i)
        if (history.at(i).kind == SessionHistoryEntry::Kind::connected)
            told.append(history.at(i).message);
    EXPECT_EQ(told.count(qtTrId("history.rejoin.waitingForEarlierLogin").arg(QStringLiteral("Quiet"))), 1)
        << told.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(told.filter(qtTrId("history.rejoin.refused").left(10)).size(), 0);
    EXPECT_TRUE(m_delegate->disconnects.isEmpty());
}

namespace {

bool showsUser(const QList<ConnectedServerChannel> &channels, qint32 userID)
{
    for (const ConnectedServerChannel &channel : channels) {
        for (const ConnectedServerUser &user : channel.users)
            if (user.id == userID)
                return true;
        if (showsUser(channel.children, userID))
            return true;
    }
    return false;
}

// The logins of an account the peer sees on the server.
QList<qint32> loginsOf(PeerClient &peer, const QString &username)
{
    INT32 count = 0;
    TT_GetServerUsers(peer.instance(), nullptr, &count);
    std::vector<User> users(std::max(count, 1));
    QList<qint32> ids;
    if (TT_GetServerUsers(peer.instance(), users.data(), &count))
        for (INT32 i = 0; i < count; ++i)
            if (QString::fromUtf8(users[i].szUsername) == username)
                ids.append(users[i].nUserID);
    return ids;
}

} // namespace

// The path breaks near the user while the user and Bob fill a channel of two:
// the server keeps the user's earlier login there, and the reconnection's
// rejoin finds the channel full. The wait that follows is for room in the
// channel, and gives way to the user: a channel the user joins, or is moved
// to, meanwhile stays theirs when the earlier login goes; an administrator
// who puts the earlier login out of the channel makes room at once.
TEST_F(ReconnectionTest, ARejoinWaitingForRoomGivesWayToTheUserAndTakesTheFirstRoom)
{
    ServerConfig c = config();
    c.channels.last().channel.maxUsers = 2;
    const QString waitingTold = qtTrId("history.rejoin.waitingForEarlierLogin").arg(QStringLiteral("Quiet"));
    std::unique_ptr<PeerClient> admin;
    qint32 earlierLogin = 0;
    const auto channelID = [&](const char *path) { return TT_GetChannelIDFromPath(admin->instance(), path); };
    const auto kickEarlierLogin = [&](qint32 fromChannel) {
        ASSERT_TRUE(admin->command(TT_DoKickUser(admin->instance(), earlierLogin, fromChannel)));
    };
    const auto earlierLoginGone = [&] {
        kickEarlierLogin(0);
        ASSERT_TRUE(waitForSession(
            [&](const ConnectedServerSession &s) { return !showsUser(s.rootChannels, earlierLogin); }))
            << "the user's client still shows the earlier login";
        // Ticks enough for a join sent now to be answered.
        waitUntil([] { return false; }, 1000);
    };
    const struct
    {
        const char *name;
        std::function<void()> meanwhile;
        const char *landed;
        // The earlier login is still on the server once the user is back.
        bool earlierLoginStays;
    } cases[] = {
        {"the user joins another channel, then the earlier login goes",
         [&] {
             joinAs(QStringLiteral("Lobby"), QString());
             earlierLoginGone();
         },
         "Lobby", false},
        {"an administrator moves the user, then the earlier login goes",
         [&] {
             const QList<qint32> logins = loginsOf(*admin, QStringLiteral("ann"));
             ASSERT_EQ(logins.size(), 2);
             const qint32 user = logins.first() == earlierLogin ? logins.last() : logins.first();
             ASSERT_TRUE(admin->command(TT_DoMoveUser(admin->instance(), user, channelID("/Secret/"))));
             ASSERT_TRUE(
                 waitForSession([](const ConnectedServerSession &s) { return currentChannelName(s) == "Secret"; }));
             earlierLoginGone();
         },
         "Secret", false},
        {"an administrator puts the earlier login out of the channel", [&] { kickEarlierLogin(channelID("/Quiet/")); },
         "Quiet", true},
        {"the earlier login goes", [&] { kickEarlierLogin(0); }, "Quiet", false},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        startServer(c);
        m_relay = std::make_unique<TcpRelay>(m_server->tcpPort());
        connectAnn();
        joinAs(QStringLiteral("Quiet"), QString());
        auto bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
        ASSERT_TRUE(bob->joinPath(QStringLiteral("/Quiet/")));
        admin = peer(QStringLiteral("admin"), QStringLiteral("adminpw"), QStringLiteral("Admin"));
        earlierLogin = admin->userIDByName(QStringLiteral("ann"));
        ASSERT_GT(earlierLogin, 0);
        ASSERT_TRUE(waitForSession(
            [&](const ConnectedServerSession &s) { return showsUser(s.rootChannels, bob->userID()); }));
        const qsizetype historyBefore = m_delegate->last().sessionHistory.size();
        const QUuid lost = m_delegate->last().connectionID;

        m_relay->breakAtClientSide();
        ASSERT_TRUE(waitForSession([&](const ConnectedServerSession &s) {
            return s.connectionID != lost && !s.sessionHistory.isEmpty()
                && s.sessionHistory.last().message == waitingTold;
        })) << "not waiting: " << m_delegate->last().sessionHistory.last().message.toStdString();
        row.meanwhile();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(
            waitForSession([&](const ConnectedServerSession &s) { return currentChannelName(s) == row.landed; }))
            << "in " << currentChannelName(m_delegate->last()).toStdString();
        admin->waitFor([](const TTMessage &) { return false; }, 100);
        EXPECT_EQ(loginsOf(*admin, QStringLiteral("ann")).contains(earlierLogin), row.earlierLoginStays);
        // Told once why the user waited, and nothing more.
        QStringList told;
        const QList<SessionHistoryEntry> &history = m_delegate->last().sessionHistory;
        for (qsizetype i = historyBefore; i < history.size(); ++i)
            if (history.at(i).kind == SessionHistoryEntry::Kind::connected
                && history.at(i).message != qtTrId("history.reconnected").arg(QStringLiteral("Saved test server")))
                told.append(history.at(i).message);
        EXPECT_EQ(told.join(QLatin1Char('|')).toStdString(), waitingTold.toStdString());
        EXPECT_TRUE(m_delegate->disconnects.isEmpty());
        m_controller->disconnectSynchronously();
        admin.reset();
    }
}

// Beside a channel whose name differs only in letter case (the server allows
// "Quiet" and "quiet" side by side; the SDK's path lookup ignores case and
// takes the first), the user goes back to the channel of exactly their path,
// with its own password, and a connection goes to the last channel of exactly
// its path too; a path the user typed finds the channel of exactly that path
// first.
TEST_F(ReconnectionTest, AChannelIsFoundByItsExactPathBesideOnesThatDifferInCase)
{
    ServerConfig c = config();
    c.channels.append(channelConfig(QStringLiteral("quiet")));
    c.channels.append(channelConfig(QStringLiteral("secret")));
    startServer(c);
    m_relay = std::make_unique<TcpRelay>(m_server->tcpPort());
    const struct
    {
        const char *channel;
        const char *password;
    } rejoins[] = {{"quiet", ""}, {"secret", ""}, {"Quiet", ""}, {"Secret", "sesame"}};
    for (const auto &row : rejoins) {
        SCOPED_TRACE(row.channel);
        connectAnn();
        joinAs(QString::fromUtf8(row.channel), QString::fromUtf8(row.password));
        ASSERT_FALSE(HasFatalFailure());
        const qsizetype historyBefore = m_delegate->last().sessionHistory.size();
        restartServer(c);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(
            waitForSession([&](const ConnectedServerSession &s) { return currentChannelName(s) == row.channel; }))
            << "in " << currentChannelName(m_delegate->last()).toStdString();
        // Whatever else comes, the join's answer is in.
        waitUntil([] { return false; }, 500);
        EXPECT_EQ(currentChannelName(m_delegate->last()).toStdString(), row.channel);
        QStringList told;
        const QList<SessionHistoryEntry> &history = m_delegate->last().sessionHistory;
        for (qsizetype i = historyBefore; i < history.size(); ++i)
            if (history.at(i).kind == SessionHistoryEntry::Kind::connected
                && history.at(i).message != qtTrId("history.reconnected").arg(QStringLiteral("Saved test server")))
                told.append(history.at(i).message);
        EXPECT_EQ(told.join(QLatin1Char('|')).toStdString(), "");
        m_controller->disconnectSynchronously();
    }

    const struct
    {
        const char *name;
        const char *before;
        TeamTalkConnectOptions options;
        const char *landed;
    } connects[] = {
        {"the last channel", "quiet", [] {
             TeamTalkConnectOptions options;
             options.preferJoinLastChannelFromServer = true;
             return options;
         }(), "quiet"},
        {"a typed path", nullptr, [] {
             TeamTalkConnectOptions options;
             options.initialChannelPath = QStringLiteral("/quiet/");
             return options;
         }(), "quiet"},
        {"a typed path in another case", nullptr, [] {
             TeamTalkConnectOptions options;
             options.initialChannelPath = QStringLiteral("/LOBBY/");
             return options;
         }(), "Lobby"},
    };
    for (const auto &row : connects) {
        SCOPED_TRACE(row.name);
        if (row.before) {
            connectAnn();
            joinAs(QString::fromUtf8(row.before), QString());
            m_controller->disconnectSynchronously();
        }
        ASSERT_FALSE(connectAndWait(ann(), QStringLiteral("annpw"), row.options));
        EXPECT_TRUE(
            waitForSession([&](const ConnectedServerSession &s) { return currentChannelName(s) == row.landed; }))
            << "in " << currentChannelName(m_delegate->last()).toStdString();
        m_controller->disconnectSynchronously();
    }
}
