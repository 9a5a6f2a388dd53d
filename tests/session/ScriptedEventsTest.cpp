// Orders of events that the real server does not produce on demand.
#include "ControllerTestSupport.h"
#include "ScriptedConferenceServer.h"

#include <QCoreApplication>
#include <QTcpSocket>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

// The status sent after login waits for its answer; a statistics answer that
// arrives during that wait reaches the delegate once the pump runs.
TEST_F(ControllerFixture, EventsArrivingDuringAWaitAreHandledByThePump)
{
    ScriptedConferenceServer server([](QTcpSocket *socket, const QByteArray &name, const QByteArray &id) {
        if (name != "changeStatus")
            return false;
        socket->write("serverStats totalBytesTx=1\nok id=" + id + "\n");
        return true;
    });
    TeamTalkConnectOptions options;
    options.statusMessage = QStringLiteral("here");
    ASSERT_FALSE(connectAndWait(server.savedServer(), QStringLiteral("pw"), options));
    EXPECT_TRUE(waitUntil([&] { return m_delegate->statistics == 1; }));
}

// A connection lost while the connect waits for the status answer fails the
// connect: the instance is closed once, nothing is published.
TEST_F(ControllerFixture, LossDuringTheConnectFailsItQuietly)
{
    ScriptedConferenceServer server([](QTcpSocket *socket, const QByteArray &name, const QByteArray &) {
        if (name != "changeStatus")
            return false;
        socket->write("userLoggedIn userId=2 username=\"bob\" nickname=\"Bob\"\n");
        socket->flush();
        socket->disconnectFromHost();
        return true;
    });
    TeamTalkConnectOptions options;
    options.statusMessage = QStringLiteral("here");
    const std::optional<TeamTalkConnectionError> error =
        connectAndWait(server.savedServer(), QStringLiteral("pw"), options);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), TeamTalkConnectionError::Kind::connectionFailed);
    waitUntil([] { return false; }, 300);
    EXPECT_TRUE(m_delegate->sessions.isEmpty());
    EXPECT_TRUE(m_delegate->disconnects.isEmpty());
    EXPECT_EQ(m_delegate->reconnecting, 0);
    EXPECT_FALSE(m_controller->isConnected());

    // The controller is whole afterwards.
    m_controller->disconnectSynchronously();
    EXPECT_FALSE(connectAndWait(record(QStringLiteral("ann")), QStringLiteral("annpw")));
}

namespace {

// A scripted server that answers one command with the given lines and, when
// asked, closes the connection after them.
std::unique_ptr<ScriptedConferenceServer> serverReacting(const QByteArray &command, const QByteArray &lines,
                                                         bool closes)
{
    return std::make_unique<ScriptedConferenceServer>(
        [command, lines, closes](QTcpSocket *socket, const QByteArray &name, const QByteArray &id) {
            if (name != command)
                return false;
            socket->write(lines + "ok id=" + id + "\n");
            socket->flush();
            if (closes)
                socket->disconnectFromHost();
            return true;
        });
}

const QByteArray bobLogsIn = "userLoggedIn userId=2 username=\"bob\" nickname=\"Bob\"\n";

} // namespace

// A kick out of a channel is told by the event's channel, with or without a
// record of the kicker; a kick off the server ends the session for good, with
// the kicker named, whether the server then logs the user out or just closes.
TEST_F(ControllerFixture, KicksAreToldByTheChannelAndAKickOffTheServerEndsTheSession)
{
    struct Case
    {
        const char *name;
        QByteArray command; // queryServerStats: the pump sees it; changeNickname: a wait does
        QByteArray lines;
        bool closes;
        std::optional<SessionHistoryEntry::Kind> history;
        std::optional<qint32> historyUserID;
        QString kicker; // empty: the session goes on
    };
    const QString unknown = qtTrId("history.unknownUser");
    const Case cases[] = {
        {"channel kick, kicker unknown", "queryServerStats", "kicked channelId=1 kickerId=0\n", false,
         SessionHistoryEntry::Kind::kickedFromChannel, std::nullopt, QString()},
        {"channel kick by Bob", "queryServerStats", bobLogsIn + "kicked channelId=1 kickerId=2\n", false,
         SessionHistoryEntry::Kind::kickedFromChannel, 2, QString()},
        {"server kick, then logged out", "queryServerStats",
         bobLogsIn + "kicked channelId=0 kickerId=2\nloggedOut\n", false, std::nullopt, std::nullopt,
         QStringLiteral("Bob")},
        {"server kick, then the connection closes", "queryServerStats", "kicked channelId=0 kickerId=0\n", true,
         std::nullopt, std::nullopt, unknown},
        {"server kick while a command waits", "changeNickname", bobLogsIn + "kicked channelId=0 kickerId=2\nloggedOut\n",
         false, std::nullopt, std::nullopt, QStringLiteral("Bob")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeController(fastTimings());
        m_preferences->updateAutoReconnect(true);
        const std::unique_ptr<ScriptedConferenceServer> server = serverReacting(c.command, c.lines, c.closes);
        ASSERT_FALSE(connectAndWait(server->savedServer(), QStringLiteral("pw")));
        ASSERT_TRUE(waitForSession([](const ConnectedServerSession &) { return true; }));
        if (c.command == "changeNickname")
            m_controller->changeNickname(QStringLiteral("Annie"), {});
        else
            m_controller->queryServerStats();

        if (c.kicker.isEmpty()) {
            ASSERT_TRUE(waitForSession([&](const ConnectedServerSession &s) {
                return !s.sessionHistory.isEmpty() && s.sessionHistory.last().kind == *c.history;
            }));
            const SessionHistoryEntry &entry = m_delegate->last().sessionHistory.last();
            EXPECT_EQ(entry.userID, c.historyUserID);
            EXPECT_EQ(entry.message, qtTrId("history.kickedFromChannel")
                                         .arg(c.historyUserID ? QStringLiteral("Bob") : unknown));
            // The session goes on: a command still answers.
            EXPECT_FALSE(runAndWait([&](auto done) { m_controller->changeNickname(QStringLiteral("Ann"), done); }));
            EXPECT_TRUE(m_delegate->disconnects.isEmpty());
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return !m_delegate->disconnects.isEmpty(); }));
        EXPECT_EQ(m_delegate->disconnects.first(),
                  qtTrId("connectedServer.disconnect.kickedFromServer").arg(c.kicker));
        EXPECT_FALSE(m_controller->isConnected());
        // No reconnection, though it is switched on and the server still listens.
        waitUntil([] { return false; }, 4 * fastTimings().reconnectIntervalMs);
        EXPECT_EQ(m_delegate->reconnecting, 0);
        EXPECT_EQ(m_delegate->disconnects.size(), 1);
        EXPECT_FALSE(m_controller->isConnected());
    }
}

// A connection lost while a command waits for its answer ends the session as
// any lost connection does: a reconnection when it is switched on, else the
// disconnection with the connection-lost text.
TEST_F(ControllerFixture, ALossDuringACommandWaitIsHandledAsAnyLoss)
{
    for (const bool autoReconnect : {true, false}) {
        SCOPED_TRACE(autoReconnect);
        makeController(fastTimings());
        m_preferences->updateAutoReconnect(autoReconnect);
        int statusCommands = 0;
        ScriptedConferenceServer server([&statusCommands](QTcpSocket *socket, const QByteArray &name,
                                                          const QByteArray &) {
            // The connect's own status passes; the one after login meets a closing server.
            if (name != "changeStatus" || ++statusCommands == 1)
                return false;
            socket->disconnectFromHost();
            return true;
        });
        TeamTalkConnectOptions options;
        options.statusMessage = QStringLiteral("here");
        ASSERT_FALSE(connectAndWait(server.savedServer(), QStringLiteral("pw"), options));
        const std::optional<TeamTalkConnectionError> error = runAndWait(
            [&](auto done) { m_controller->changeStatus(TeamTalkStatusMode::away, QString(), done); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), TeamTalkConnectionError::Kind::connectionFailed);
        if (autoReconnect) {
            ASSERT_TRUE(waitUntil([&] { return m_delegate->reconnecting == 1; }));
            EXPECT_TRUE(m_delegate->disconnects.isEmpty());
        } else {
            ASSERT_TRUE(waitUntil([&] { return !m_delegate->disconnects.isEmpty(); }));
            EXPECT_EQ(m_delegate->disconnects.first(), qtTrId("connectedServer.disconnect.connectionLost"));
            EXPECT_EQ(m_delegate->reconnecting, 0);
        }
        m_controller->disconnectSynchronously();
    }
}

// However a connect fails, the SDK instance it made is closed, and only once.
TEST_F(ControllerFixture, AFailedConnectClosesItsInstanceExactlyOnce)
{
    std::mutex lock;
    std::map<TTInstance *, int> closes;
    const auto countingEnvironment = [&] {
        ControllerEnvironment environment;
        environment.timings = fastTimings();
        environment.closeInstance = [&](TTInstance *instance) {
            {
                std::lock_guard guard(lock);
                ++closes[instance];
            }
            TT_Disconnect(instance);
            TT_CloseTeamTalk(instance);
        };
        return environment;
    };
    ScriptedConferenceServer closingAtStatus([](QTcpSocket *socket, const QByteArray &name, const QByteArray &) {
        if (name != "changeStatus")
            return false;
        socket->disconnectFromHost();
        return true;
    });

    struct Case
    {
        const char *name;
        std::function<void(ControllerEnvironment &)> adjust;
        SavedServerRecord record;
        QString password;
        TeamTalkConnectOptions options;
    };
    TeamTalkConnectOptions withStatus;
    withStatus.statusMessage = QStringLiteral("here");
    const Case cases[] = {
        {"wrong password", {}, record(QStringLiteral("ann")), QStringLiteral("wrong"), {}},
        {"no sound output", [](ControllerEnvironment &e) { e.openOutputDevice = [](TTInstance *) { return false; }; },
         record(QStringLiteral("ann")), QStringLiteral("annpw"), {}},
        {"lost during the status", {}, closingAtStatus.savedServer(), QStringLiteral("pw"), withStatus},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard guard(lock);
            closes.clear();
        }
        ControllerEnvironment environment = countingEnvironment();
        if (c.adjust)
            c.adjust(environment);
        makeController(environment);
        ASSERT_TRUE(connectAndWait(c.record, c.password, c.options));
        // Nothing is left to close later either.
        m_controller->disconnectSynchronously();
        std::lock_guard guard(lock);
        ASSERT_EQ(closes.size(), 1u);
        EXPECT_EQ(closes.begin()->second, 1);
    }
}

// The SDK forgot a transfer without reporting its end (its last event was
// lost): cancelling it ends it as failed, once, and leaves no progress behind.
TEST_F(ControllerFixture, CancellingATransferTheSdkNoLongerKnowsEndsItOnce)
{
    std::atomic<bool> endDropped{false};
    ControllerEnvironment environment;
    environment.timings = fastTimings();
    environment.dropsEvent = [&endDropped](const TTMessage &message) {
        if (message.nEvent != TT_EVENT_FILETRANSFER || message.filetransfer.nStatus == FILETRANSFER_ACTIVE)
            return false;
        endDropped = true;
        return true;
    };
    makeController(environment);
    ScriptedConferenceServer server([](QTcpSocket *socket, const QByteArray &name, const QByteArray &id) {
        if (name == "download") {
            socket->write("transferReady id=" + id
                          + " transferId=9 token=\"0123456789abcdef0123456789abcdef\" channelId=1 fileId=5"
                            " fileName=\"gone.bin\" fileSize=100000 transferred=0 inbound=1 status=2\n"
                            "ok id="
                          + id + "\n");
            return true;
        }
        if (name == "transfer") { // the transfer fails at once
            socket->disconnectFromHost();
            return true;
        }
        return false;
    });
    ASSERT_FALSE(connectAndWait(server.savedServer(), QStringLiteral("pw")));
    const QString path = m_dir.filePath(QStringLiteral("gone.bin"));
    ASSERT_FALSE(runAndWait([&](auto done) { m_controller->receiveFile(1, 5, path, done); }));
    qint32 transferID = 0;
    ASSERT_TRUE(waitUntil([&] {
        for (const QList<FileTransferProgress> &update : m_delegate->transferUpdates)
            if (!update.isEmpty())
                transferID = update.first().transferID;
        return transferID > 0 && endDropped;
    }));
    EXPECT_TRUE(m_delegate->finishedTransfers.isEmpty());

    m_controller->cancelFileTransfer(transferID);
    ASSERT_TRUE(waitUntil([&] { return !m_delegate->finishedTransfers.isEmpty(); }));
    EXPECT_EQ(m_delegate->finishedTransfers.first().fileName, QStringLiteral("gone.bin"));
    EXPECT_TRUE(m_delegate->finishedTransfers.first().isDownload);
    EXPECT_FALSE(m_delegate->finishedTransfers.first().success);
    ASSERT_TRUE(waitUntil([&] { return m_delegate->transferUpdates.last().isEmpty(); }));

    m_controller->cancelFileTransfer(transferID);
    // A later publish carries no transfer either, and nothing more finished.
    const qsizetype sessions = m_delegate->sessions.size();
    ASSERT_FALSE(runAndWait([&](auto done) { m_controller->changeNickname(QStringLiteral("Ann"), done); }));
    ASSERT_TRUE(waitUntil([&] { return m_delegate->sessions.size() > sessions; }));
    EXPECT_TRUE(m_delegate->last().activeTransfers.isEmpty());
    EXPECT_EQ(m_delegate->finishedTransfers.size(), 1);
}

// The server answers each part of a private message after the send has
// completed. A refused part marks the user's own message as not delivered,
// with the server's words; the first refusal speaks for the whole message;
// what the server took stays as sent.
TEST_F(ControllerFixture, APrivateMessageTheServerRefusesIsMarkedNotDelivered)
{
    struct Answer
    {
        int number; // 0: taken
        QByteArray text;
    };
    // One answer for each part, in the order the parts go out.
    const QList<Answer> answers{
        {0, {}},                         // "taken": one part
        {2006, "Message not allowed"},   // "blocked": one part
        {0, {}},                         // "half taken", first part
        {2008, "User not found"},        // its second part
        {2008, "User not found"},        // "twice refused", first part
        {2006, "Message not allowed"},   // its second part
    };
    std::atomic<int> part{0};
    ScriptedConferenceServer server([&](QTcpSocket *socket, const QByteArray &name, const QByteArray &id) {
        if (name != "textMessage")
            return false;
        const Answer answer = answers.value(part++);
        if (answer.number == 0)
            socket->write("ok id=" + id + "\n");
        else
            socket->write("error id=" + id + " number=" + QByteArray::number(answer.number) + " message=\""
                          + answer.text + "\"\n");
        return true;
    });
    ASSERT_FALSE(connectAndWait(server.savedServer(), QStringLiteral("pw")));
    ASSERT_TRUE(waitForSession([](const ConnectedServerSession &) { return true; }));

    const QString longTail = QString(600, QLatin1Char('x'));
    const QStringList texts{QStringLiteral("taken"), QStringLiteral("blocked"), QStringLiteral("half taken ") + longTail,
                            QStringLiteral("twice refused ") + longTail};
    for (const QString &text : texts)
        EXPECT_FALSE(runAndWait([&](auto done) { m_controller->sendPrivateMessage(2, text, done); }))
            << "the SDK took every part: the send itself succeeds";
    ASSERT_TRUE(waitUntil([&] { return part == answers.size(); }));

    const QStringList expected{QString(), QStringLiteral("Message not allowed"), QStringLiteral("User not found"),
                               QStringLiteral("User not found")};
    ASSERT_TRUE(waitForSession([&](const ConnectedServerSession &s) {
        if (s.privateConversations.size() != 1 || s.privateConversations.first().messages.size() != texts.size())
            return false;
        QStringList errors;
        for (const PrivateChatMessage &m : s.privateConversations.first().messages)
            errors.append(m.deliveryError);
        return errors == expected;
    })) << "the refusals never reached the conversation";
    const QList<PrivateChatMessage> messages = m_delegate->last().privateConversations.first().messages;
    for (int i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(messages.at(i).message, texts.at(i));
        EXPECT_TRUE(messages.at(i).isOwnMessage);
        EXPECT_EQ(messages.at(i).isUndelivered(), i > 0);
    }
}

// The server answers a channel message after the send has completed (and the
// field was emptied). A refusal keeps the text in the chat, marked with the
// server's words, once per message, under the user's name of the moment (a
// new nickname too); a blocked one is also in the history; what the server
// took is shown by its own echo only.
TEST_F(ControllerFixture, AChannelMessageTheServerRefusesStaysInTheChatMarkedNotDelivered)
{
    struct Answer
    {
        int number; // 0: taken, and echoed back as the real server does
        QByteArray text;
    };
    // One answer for each part, in the order the parts go out.
    const QList<Answer> answers{
        {0, {}},                         // "taken": one part
        {2006, "Message not allowed"},   // "blocked": one part
        {2014, "Not in channel"},        // "moved away", first part
        {2014, "Not in channel"},        // its second part
        {2014, "Not in channel"},        // "renamed", after a new nickname
    };
    std::atomic<int> part{0};
    ScriptedConferenceServer server([&](QTcpSocket *socket, const QByteArray &name, const QByteArray &id) {
        if (name == "join") {
            socket->write("userJoined userId=1 username=\"ann\" nickname=\"Ann\" channelId=1\nok id=" + id + "\n");
            return true;
        }
        if (name == "changeNickname") {
            socket->write("userUpdated userId=1 username=\"ann\" nickname=\"Annie\" channelId=1\nok id=" + id + "\n");
            return true;
        }
        if (name != "textMessage")
            return false;
        const Answer answer = answers.value(part++);
        if (answer.number == 0)
            socket->write("textMessage msgType=2 fromUserId=1 channelId=1 message=\"taken\"\nok id=" + id + "\n");
        else
            socket->write("error id=" + id + " number=" + QByteArray::number(answer.number) + " message=\""
                          + answer.text + "\"\n");
        return true;
    });
    ASSERT_FALSE(connectAndWait(server.savedServer(), QStringLiteral("pw")));
    ASSERT_FALSE(runAndWait([&](auto done) { m_controller->joinChannel(1, QString(), done); }));
    ASSERT_TRUE(waitForSession([](const ConnectedServerSession &s) { return s.currentChannelID == 1; }));

    const QString longTail = QString(600, QLatin1Char('x'));
    const QStringList texts{QStringLiteral("taken"), QStringLiteral("blocked"),
                            QStringLiteral("moved away ") + longTail, QStringLiteral("renamed")};
    for (const QString &text : texts) {
        if (text == QStringLiteral("renamed")) {
            ASSERT_FALSE(runAndWait([&](auto done) { m_controller->changeNickname(QStringLiteral("Annie"), done); }));
        }
        EXPECT_FALSE(runAndWait([&](auto done) { m_controller->sendChannelMessage(text, done); }))
            << "the SDK took every part: the send itself succeeds";
    }
    ASSERT_TRUE(waitUntil([&] { return part == answers.size(); }));

    ASSERT_TRUE(waitForSession([&](const ConnectedServerSession &s) {
        return s.channelChatHistory.size() == texts.size()
            && std::none_of(s.channelChatHistory.cbegin(), s.channelChatHistory.cend(),
                            [](const ChannelChatMessage &m) { return m.message == QStringLiteral("blocked")
                                                                 && !m.isUndelivered(); })
            && s.channelChatHistory.last().isUndelivered();
    })) << "the refusals never reached the chat";
    const ConnectedServerSession session = m_delegate->last();
    const QList<ChannelChatMessage> &chat = session.channelChatHistory;
    const QStringList errors{QString(), QStringLiteral("Message not allowed"), QStringLiteral("Not in channel"),
                             QStringLiteral("Not in channel")};
    for (int i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts.at(i).left(12).toStdString());
        EXPECT_EQ(chat.at(i).message, texts.at(i)) << "the whole message, not one part";
        EXPECT_TRUE(chat.at(i).isOwnMessage);
        EXPECT_EQ(chat.at(i).channelID, 1);
        EXPECT_EQ(chat.at(i).senderDisplayName,
                  texts.at(i) == QStringLiteral("renamed") ? QStringLiteral("Annie") : QStringLiteral("Ann"));
        EXPECT_EQ(chat.at(i).deliveryError, errors.at(i));
    }
    const qsizetype blockedEntries =
        std::count_if(session.sessionHistory.cbegin(), session.sessionHistory.cend(), [](const SessionHistoryEntry &e) {
            return e.kind == SessionHistoryEntry::Kind::transmissionBlocked;
        });
    EXPECT_EQ(blockedEntries, 1) << "only the blocked message is a blocked transmission";
}

// A channel the reconnection cannot take the user back into is told in one
// sentence with one full stop, whatever the server's reason ends with.
TEST_F(ControllerFixture, ARefusedReturnIsToldWithOneFullStopAfterTheReason)
{
    const QString told = qtTrId("history.rejoin.refused").arg(QStringLiteral("Secret"), QStringLiteral("Channel is full"))
        + QLatin1Char(' ') + qtTrId("history.rejoin.youAreInNoChannel");
    const struct
    {
        const char *name;
        QByteArray reason;
    } cases[] = {
        {"no mark", "Channel is full"},
        {"a full stop", "Channel is full."},
        {"a mark and a blank", "Channel is full! "},
        {"an ellipsis", "Channel is full\xe2\x80\xa6"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        makeController(fastTimings());
        m_preferences->updateAutoReconnect(true);
        // The user goes into Secret as the connect ends; once the connection
        // is cut, Secret is refused.
        std::atomic<bool> cut{false};
        const QByteArray reason = c.reason;
        ScriptedConferenceServer server(
            [&cut, reason](QTcpSocket *socket, const QByteArray &name, const QByteArray &id) {
                if (name == "queryServerStats") {
                    cut = true;
                    socket->disconnectFromHost();
                    return true;
                }
                if (name != "join")
                    return false;
                if (!cut)
                    socket->write("userJoined userId=1 username=\"ann\" nickname=\"Ann\" channelId=2\nok id=" + id + "\n");
                else
                    socket->write("error id=" + id + " number=2005 message=\"" + reason + "\"\n");
                return true;
            },
            "channelAdded channelId=2 parentId=1 path=\"/Secret/\" name=\"Secret\"\n");
        SavedServerRecord secret = server.savedServer();
        secret.initialChannelPath = QStringLiteral("/Secret/");
        ASSERT_FALSE(connectAndWait(secret, QStringLiteral("pw")));
        ASSERT_TRUE(waitForSession([](const ConnectedServerSession &s) { return s.currentChannelID == 2; }));

        m_controller->queryServerStats();
        const bool heard = waitForSession([&](const ConnectedServerSession &s) {
            return !s.sessionHistory.isEmpty() && s.sessionHistory.last().message == told;
        });
        const QList<SessionHistoryEntry> &history = m_delegate->last().sessionHistory;
        EXPECT_TRUE(heard) << "told: " << (history.isEmpty() ? std::string() : history.last().message.toStdString());
        EXPECT_TRUE(cut);
        m_controller->disconnectSynchronously();
    }
}
