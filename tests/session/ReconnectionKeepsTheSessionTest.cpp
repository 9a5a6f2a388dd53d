// An automatic reconnection keeps what the user was reading and writing: the
// channel chat, the history and the private conversations, each conversation
// given back to its person (the same account and nickname) once that person
// is on the server again, and to no one else. What was on its way when the
// connection went is told as not delivered, its text kept.
#include "session/ControllerTestSupport.h"
#include "support/TcpRelay.h"

#include <QStringList>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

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

QStringList chatTexts(const ConnectedServerSession &session)
{
    QStringList texts;
    for (const ChannelChatMessage &message : session.channelChatHistory)
        texts.append(message.message);
    return texts;
}

QStringList historyTexts(const ConnectedServerSession &session)
{
    QStringList texts;
    for (const SessionHistoryEntry &entry : session.sessionHistory)
        texts.append(entry.message);
    return texts;
}

const PrivateConversation *conversation(const ConnectedServerSession &session, const QUuid &id)
{
    for (const PrivateConversation &candidate : session.privateConversations)
        if (candidate.id == id)
            return &candidate;
    return nullptr;
}

const PrivateConversation *conversationWith(const ConnectedServerSession &session, qint32 peer)
{
    for (const PrivateConversation &candidate : session.privateConversations)
        if (candidate.peerUserID == peer)
            return &candidate;
    return nullptr;
}

QStringList messageTexts(const PrivateConversation *conversation)
{
    QStringList texts;
    if (conversation)
        for (const PrivateChatMessage &message : conversation->messages)
            texts.append(message.message);
    return texts;
}

// Holds the controller's event pump at one event until released, so that what
// the SDK queues meanwhile is handled in one turn, as on a busy machine; and
// may keep the server's answers from the controller, as a path that dies
// between a message's echo and its answer.
struct PumpGate
{
    enum class At { nothing, ownChannelMessage, bobsLogin };
    std::atomic<At> at{At::nothing};
    std::atomic<bool> holding{false};
    std::atomic<bool> released{false};
    std::atomic<bool> dropsAnswers{false};

    bool matches(const TTMessage &message) const
    {
        switch (at.load()) {
        case At::ownChannelMessage:
            return message.nEvent == TT_EVENT_USER_TEXTMSG && message.textmessage.nMsgType == MSGTYPE_CHANNEL;
        case At::bobsLogin:
            return message.nEvent == TT_EVENT_USER_LOGGEDIN && std::strcmp(message.user.szUsername, "bob") == 0;
        case At::nothing:
            break;
        }
        return false;
    }
    // Called on the controller's queue for each event.
    bool passOrDrop(const TTMessage &message)
    {
        if (matches(message)) {
            at = At::nothing;
            holding = true;
            while (!released)
                QThread::msleep(5);
            holding = false;
        }
        return dropsAnswers && message.nEvent == TT_EVENT_CMD_SUCCESS;
    }
    void hold(At event)
    {
        released = false;
        at = event;
    }
};

class ReconnectionTest : public ControllerFixture
{
protected:
    void TearDown() override
    {
        if (m_gate)
            m_gate->released = true;
        ControllerFixture::TearDown();
    }

    // A controller whose pump goes through the gate.
    void makeGatedController()
    {
        m_gate = std::make_shared<PumpGate>();
        ControllerEnvironment environment;
        environment.timings = fastTimings();
        environment.dropsEvent = [gate = m_gate](const TTMessage &message) { return gate->passOrDrop(message); };
        makeController(environment);
    }

    // Connected as Ann in the Lobby.
    void connectAnn()
    {
        ASSERT_FALSE(connectAndWait(record(QStringLiteral("ann"), QStringLiteral("/Lobby/")), QStringLiteral("annpw")));
        ASSERT_TRUE(waitForSession([](const ConnectedServerSession &s) { return s.currentChannelID > 0; }));
    }

    // The server goes and comes back on its port after a few attempts to
    // reach it failed; true once the new session is shown.
    bool restartServer(int failedAttemptsMs = 700)
    {
        const quint16 port = m_server->tcpPort();
        const QUuid lost = m_delegate->last().connectionID;
        const int reconnecting = m_delegate->reconnecting;
        m_server->stop();
        if (!waitUntil([&] { return m_delegate->reconnecting == reconnecting + 1; }))
            return false;
        m_kept = m_delegate->last();
        waitUntil([] { return false; }, failedAttemptsMs);
        startServer(serverConfig(port));
        return waitUntil([&] { return m_delegate->last().connectionID != lost; });
    }

    std::optional<TeamTalkConnectionError> sendPrivate(qint32 peer, const QString &text)
    {
        return runAndWait([&](auto completion) { m_controller->sendPrivateMessage(peer, text, completion); });
    }

    // The snapshot shown while the reconnection was under way.
    ConnectedServerSession m_kept;
    std::shared_ptr<PumpGate> m_gate;
};

} // namespace

// A chat line, a conversation with Bob (his message and the user's), one
// with Carol opened and empty; the server restarts, and the first attempts
// to reach it fail. While reconnecting, everything stays shown, and a
// message to Bob and one to the channel are kept, marked. Once reconnected,
// all of it is there with a history line where the new session starts; Bob
// back gets his conversation, and it goes on. A second reconnection does the
// same again.
TEST_F(ReconnectionTest, KeepsTheChatTheHistoryAndTheConversationsThroughReconnections)
{
    connectAnn();
    auto bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    auto carol = peer(QStringLiteral("carol"), QStringLiteral("carolpw"), QStringLiteral("Carol"));
    ASSERT_TRUE(bob->joinPath(QStringLiteral("/Lobby/")));
    const qint32 annID = bob->userIDByName(QStringLiteral("ann"));
    ASSERT_TRUE(bob->sendText(MSGTYPE_CHANNEL, 0, TT_GetMyChannelID(bob->instance()), QStringLiteral("hello all")));
    ASSERT_TRUE(bob->sendText(MSGTYPE_USER, annID, 0, QStringLiteral("hi Ann")));
    m_controller->openPrivateConversation(carol->userID(), QStringLiteral("Carol"), false);
    ASSERT_TRUE(waitForSession([&](const ConnectedServerSession &s) {
        return chatTexts(s).contains(QStringLiteral("hello all")) && conversationWith(s, bob->userID())
            && conversationWith(s, carol->userID());
    }));
    ASSERT_FALSE(sendPrivate(bob->userID(), QStringLiteral("hi Bob")));
    const ConnectedServerSession before = m_delegate->last();
    const QUuid toBob = conversationWith(before, bob->userID())->id;
    const QUuid toCarol = conversationWith(before, carol->userID())->id;
    ASSERT_EQ(messageTexts(conversation(before, toBob)), (QStringList{"hi Ann", "hi Bob"}));
    ASSERT_EQ(before.selectedPrivateConversationUserID, bob->userID());

    const quint16 port = m_server->tcpPort();
    m_server->stop();
    ASSERT_TRUE(waitUntil([&] { return m_delegate->reconnecting == 1; }));
    const ConnectedServerSession kept = m_delegate->last();
    EXPECT_EQ(kept.connectionID, before.connectionID) << "the same session, waiting";
    EXPECT_EQ(kept.statusText, qtTrId("connectedServer.reconnecting"));
    EXPECT_EQ(chatTexts(kept), chatTexts(before));
    EXPECT_EQ(historyTexts(kept), historyTexts(before));
    for (const QUuid &id : {toBob, toCarol}) {
        ASSERT_TRUE(conversation(kept, id));
        EXPECT_LT(conversation(kept, id)->peerUserID, 1) << "a user id names no one while disconnected";
        EXPECT_FALSE(conversation(kept, id)->isPeerCurrentlyOnline);
    }
    EXPECT_EQ(kept.selectedPrivateConversationUserID, conversation(kept, toBob)->peerUserID);

    // Sent while reconnecting: kept in the conversation, marked.
    const std::optional<TeamTalkConnectionError> away =
        sendPrivate(conversation(kept, toBob)->peerUserID, QStringLiteral("sent while away"));
    ASSERT_TRUE(away);
    EXPECT_EQ(away->kind(), TeamTalkConnectionError::Kind::connectionFailed);
    ASSERT_TRUE(waitForSession([&](const ConnectedServerSession &s) {
        return messageTexts(conversation(s, toBob)).contains(QStringLiteral("sent while away"));
    }));
    const PrivateChatMessage awayMessage = conversation(m_delegate->last(), toBob)->messages.last();
    EXPECT_TRUE(awayMessage.isOwnMessage);
    EXPECT_EQ(awayMessage.deliveryError, away->errorDescription());
    // And to the channel: kept in the chat, marked.
    const std::optional<TeamTalkConnectionError> awayToChannel = runAndWait(
        [&](auto completion) { m_controller->sendChannelMessage(QStringLiteral("all there?"), completion); });
    ASSERT_TRUE(awayToChannel);
    ASSERT_TRUE(waitForSession([&](const ConnectedServerSession &s) {
        return chatTexts(s).endsWith(QStringLiteral("all there?"));
    }));
    EXPECT_EQ(m_delegate->last().channelChatHistory.last().deliveryError, awayToChannel->errorDescription());
    EXPECT_EQ(m_delegate->last().channelChatHistory.last().channelID, before.currentChannelID);

    // A few attempts fail before the server is back.
    bob.reset();
    carol.reset();
    waitUntil([] { return false; }, 700);
    startServer(serverConfig(port));
    ASSERT_TRUE(waitUntil([&] { return m_delegate->last().connectionID != before.connectionID; }));
    ConnectedServerSession after = m_delegate->last();
    EXPECT_EQ(chatTexts(after), chatTexts(before) + QStringList{QStringLiteral("all there?")});
    QStringList history = historyTexts(before);
    history.append(qtTrId("history.reconnected").arg(QStringLiteral("Saved test server")));
    EXPECT_EQ(historyTexts(after), history);
    EXPECT_EQ(messageTexts(conversation(after, toBob)), (QStringList{"hi Ann", "hi Bob", "sent while away"}));
    EXPECT_TRUE(conversation(after, toCarol));
    EXPECT_LT(conversation(after, toBob)->peerUserID, 1) << "Bob is not back yet";

    // Bob back: his conversation is his again, and goes on both ways.
    bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    ASSERT_TRUE(waitForSession([&](const ConnectedServerSession &s) {
        const PrivateConversation *withBob = conversation(s, toBob);
        return withBob && withBob->peerUserID == bob->userID() && withBob->isPeerCurrentlyOnline;
    }));
    EXPECT_EQ(m_delegate->last().selectedPrivateConversationUserID, bob->userID());
    EXPECT_LT(conversation(m_delegate->last(), toCarol)->peerUserID, 1);
    ASSERT_TRUE(bob->sendText(MSGTYPE_USER, bob->userIDByName(QStringLiteral("ann")), 0, QStringLiteral("back")));
    ASSERT_TRUE(waitForSession([&](const ConnectedServerSession &s) {
        return messageTexts(conversation(s, toBob)).contains(QStringLiteral("back"));
    }));
    EXPECT_EQ(m_delegate->last().privateConversations.size(), 2) << "no second conversation with Bob";
    ASSERT_FALSE(sendPrivate(bob->userID(), QStringLiteral("welcome back")));
    EXPECT_EQ(bob->privateTextsUntil(QStringLiteral("welcome back")), QStringList());

    // Once more: Bob's conversation is kept and his again.
    after = m_delegate->last();
    bob.reset();
    ASSERT_TRUE(restartServer());
    bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    ASSERT_TRUE(waitForSession([&](const ConnectedServerSession &s) {
        const PrivateConversation *withBob = conversation(s, toBob);
        return withBob && withBob->peerUserID == bob->userID();
    }));
    const ConnectedServerSession again = m_delegate->last();
    EXPECT_EQ(messageTexts(conversation(again, toBob)), messageTexts(conversation(after, toBob)));
    EXPECT_EQ(chatTexts(again), chatTexts(after));
    EXPECT_EQ(historyTexts(again).count(qtTrId("history.reconnected").arg(QStringLiteral("Saved test server"))), 2);
}

// Who may take a conversation up after a reconnection: only the one user on
// the server with the account and the nickname its peer had, the first such
// to come back. Many people may share an account (a guest login), and text
// typed to one never goes to another: a peer who was one of two users with
// the same account and nickname cannot be told apart, and no one gets it.
TEST_F(ReconnectionTest, AConversationGoesBackOnlyToThePersonItWasWith)
{
    struct Login
    {
        const char *username;
        const char *password;
        const char *nickname;
    };
    const Login bob{"bob", "bobpw", "Bob"};
    const Login bobRenamed{"bob", "bobpw", "Robert"};
    const Login carolAsBob{"carol", "carolpw", "Bob"};
    const struct
    {
        const char *name;
        // Who is on the server before the loss; the conversation is with the first.
        QList<Login> before;
        // Who logs in after the reconnection, in turn.
        QList<Login> after;
        // Which of them gets the conversation; none: no one.
        std::optional<int> takenBy;
    } cases[] = {
        {"the same account and nickname", {bob}, {bob}, 0},
        {"the same account under another nickname", {bob}, {bobRenamed}, std::nullopt},
        {"another account under the same nickname", {bob}, {carolAsBob}, std::nullopt},
        {"another nickname, then the person", {bob}, {bobRenamed, bob}, 1},
        {"two logins of the same account and nickname back, one after the other", {bob}, {bob, bob}, 0},
        {"a second login of the same account and nickname there before too", {bob, bob}, {bob, bob}, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        connectAnn();
        std::vector<std::unique_ptr<PeerClient>> peers;
        for (const Login &login : c.before) {
            peers.push_back(peer(QString::fromUtf8(login.username), QString::fromUtf8(login.password),
                                 QString::fromUtf8(login.nickname)));
            ASSERT_TRUE(peers.back()->joinPath(QStringLiteral("/Lobby/")));
            const qint32 seen = peers.back()->userID();
            ASSERT_TRUE(waitForSession([&](const ConnectedServerSession &s) { return showsUser(s.rootChannels, seen); }));
        }
        const qint32 first = peers.front()->userID();
        ASSERT_FALSE(sendPrivate(first, QStringLiteral("before the loss")));
        const QUuid id = conversationWith(m_delegate->last(), first)->id;
        // Everyone goes with the server.
        ASSERT_TRUE(restartServer(0));
        peers.clear();

        for (const Login &login : c.after) {
            peers.push_back(peer(QString::fromUtf8(login.username), QString::fromUtf8(login.password),
                                 QString::fromUtf8(login.nickname)));
            // Each login is seen by the controller before the next.
            ASSERT_TRUE(peers.back()->joinPath(QStringLiteral("/Lobby/")));
            const qint32 seen = peers.back()->userID();
            ASSERT_TRUE(waitForSession([&](const ConnectedServerSession &s) { return showsUser(s.rootChannels, seen); }));
        }
        const PrivateConversation *kept = conversation(m_delegate->last(), id);
        ASSERT_TRUE(kept);
        if (c.takenBy) {
            EXPECT_EQ(kept->peerUserID, peers.at(*c.takenBy)->userID());
            ASSERT_FALSE(sendPrivate(kept->peerUserID, QStringLiteral("to the person")));
            EXPECT_EQ(peers.at(*c.takenBy)->privateTextsUntil(QStringLiteral("to the person")), QStringList());
        } else {
            EXPECT_LT(kept->peerUserID, 1);
            EXPECT_FALSE(kept->isPeerCurrentlyOnline);
            // Sent from there, it reaches no one on the server and is marked.
            ASSERT_FALSE(sendPrivate(kept->peerUserID, QStringLiteral("to no one")));
            ASSERT_TRUE(waitForSession([&](const ConnectedServerSession &s) {
                const PrivateConversation *p = conversation(s, id);
                return p && !p->messages.isEmpty() && p->messages.last().isUndelivered();
            }));
            for (const std::unique_ptr<PeerClient> &other : peers)
                EXPECT_EQ(other->privateTextsUntil(QStringLiteral("to no one"), 500), std::nullopt)
                    << "nobody receives it";
        }
        EXPECT_EQ(m_delegate->last().privateConversations.size(), 1);
        peers.clear();
        m_controller->disconnectSynchronously();
    }
}

// A channel message and a private message sent while the network path has
// gone silent: the SDK takes them, so they seem sent. When the loss is
// noticed, each is told as not delivered and its text kept, in the chat and
// in the conversation that survive the reconnection; nobody received them.
TEST_F(ReconnectionTest, MessagesOnTheirWayWhenTheConnectionGoesAreKeptAsNotDelivered)
{
    TcpRelay relay(m_server->tcpPort());
    SavedServerRecord viaRelay = record(QStringLiteral("ann"), QStringLiteral("/Lobby/"));
    viaRelay.tcpPort = relay.port();
    ASSERT_FALSE(connectAndWait(viaRelay, QStringLiteral("annpw")));
    auto bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    ASSERT_TRUE(bob->joinPath(QStringLiteral("/Lobby/")));
    ASSERT_TRUE(waitForSession([&](const ConnectedServerSession &s) {
        return s.currentChannelID > 0 && ConnectedServerSession::findChannel(s.currentChannelID, s.rootChannels)
            && ConnectedServerSession::findChannel(s.currentChannelID, s.rootChannels)->users.size() == 2;
    }));
    ASSERT_FALSE(sendPrivate(bob->userID(), QStringLiteral("delivered")));
    ASSERT_TRUE(waitForSession([&](const ConnectedServerSession &s) {
        return messageTexts(conversationWith(s, bob->userID())) == QStringList{QStringLiteral("delivered")};
    }));
    const QUuid toBob = conversationWith(m_delegate->last(), bob->userID())->id;
    const QUuid lost = m_delegate->last().connectionID;
    // The server's answer to it came back: a command waited for after it
    // is answered after it, on the same path.
    ASSERT_FALSE(runAndWait([&](auto completion) {
        m_controller->changeStatus(TeamTalkStatusMode::available, QString(), completion);
    }));

    relay.stallExisting();
    EXPECT_FALSE(runAndWait([&](auto completion) {
        m_controller->sendChannelMessage(QStringLiteral("into the silence"), completion);
    })) << "taken by the SDK: it seems sent";
    EXPECT_FALSE(sendPrivate(bob->userID(), QStringLiteral("are you there?")));
    relay.cutExisting();

    const QString reason = qtTrId("connectedServer.message.unanswered");
    ASSERT_TRUE(waitUntil([&] { return m_delegate->reconnecting == 1; }));
    const auto markedAsLost = [&](const ConnectedServerSession &s) {
        const auto row = std::find_if(s.channelChatHistory.cbegin(), s.channelChatHistory.cend(),
                                      [](const ChannelChatMessage &m) { return m.message == "into the silence"; });
        const PrivateConversation *withBob = conversation(s, toBob);
        return row != s.channelChatHistory.cend() && row->isOwnMessage && row->deliveryError == reason && withBob
            && withBob->messages.size() == 2 && withBob->messages.first().deliveryError.isEmpty()
            && withBob->messages.last().message == "are you there?" && withBob->messages.last().deliveryError == reason;
    };
    // The last snapshot of the lost connection: the path flows again, and the
    // reconnection may already have come on a busy machine.
    const auto shownAtTheLoss = std::find_if(m_delegate->sessions.crbegin(), m_delegate->sessions.crend(),
                                             [&](const ConnectedServerSession &s) { return s.connectionID == lost; });
    ASSERT_NE(shownAtTheLoss, m_delegate->sessions.crend());
    EXPECT_TRUE(markedAsLost(*shownAtTheLoss)) << "told at the loss, before any reconnection";

    ASSERT_TRUE(waitUntil([&] { return m_delegate->last().connectionID != lost; }));
    EXPECT_TRUE(markedAsLost(m_delegate->last())) << "and still there once reconnected";
    const auto silence = std::count_if(
        m_delegate->last().channelChatHistory.cbegin(), m_delegate->last().channelChatHistory.cend(),
        [](const ChannelChatMessage &m) { return m.message == "into the silence"; });
    EXPECT_EQ(silence, 1);
    // Bob never left: his conversation is his again, and he got nothing but
    // the first message.
    ASSERT_TRUE(waitForSession([&](const ConnectedServerSession &s) {
        return conversation(s, toBob) && conversation(s, toBob)->peerUserID == bob->userID();
    }));
    ASSERT_FALSE(sendPrivate(bob->userID(), QStringLiteral("mark")));
    EXPECT_EQ(bob->privateTextsUntil(QStringLiteral("mark")), QStringList{QStringLiteral("delivered")});
}

// Messages that arrive just before the connection goes are handled after the
// loss: each keeps the name of its sender, and the user's own stays the
// user's own, in the chat, the history, the conversation and what is
// announced, through the reconnection. The user's own channel message whose
// echo came back before the loss, its answer not, was delivered: one row.
TEST_F(ReconnectionTest, MessagesArrivingJustBeforeALossKeepTheirSenders)
{
    makeGatedController();
    connectAnn();
    const QString ownName = m_delegate->last().currentNickname;
    auto bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    auto admin = peer(QStringLiteral("admin"), QStringLiteral("adminpw"), QStringLiteral("Admin"));
    ASSERT_TRUE(bob->joinPath(QStringLiteral("/Lobby/")));
    ASSERT_TRUE(admin->joinPath(QStringLiteral("/Lobby/")));
    ASSERT_TRUE(waitForSession([&](const ConnectedServerSession &s) {
        return showsUser(s.rootChannels, bob->userID()) && showsUser(s.rootChannels, admin->userID());
    }));
    const qint32 annID = bob->userIDByName(QStringLiteral("ann"));
    const qint32 lobby = TT_GetMyChannelID(bob->instance());

    // The pump stops at the echo of the user's own message, whose answer never
    // reaches the controller; the rest comes meanwhile, then the loss.
    m_gate->dropsAnswers = true;
    m_gate->hold(PumpGate::At::ownChannelMessage);
    ASSERT_FALSE(runAndWait([&](auto done) { m_controller->sendChannelMessage(QStringLiteral("mine"), done); }));
    ASSERT_TRUE(waitUntil([&] { return m_gate->holding.load(); })) << "no echo";
    ASSERT_TRUE(bob->sendText(MSGTYPE_CHANNEL, 0, lobby, QStringLiteral("from Bob")));
    ASSERT_TRUE(bob->sendText(MSGTYPE_USER, annID, 0, QStringLiteral("psst")));
    ASSERT_TRUE(admin->sendText(MSGTYPE_BROADCAST, 0, 0, QStringLiteral("The server restarts now")));
    waitUntil([] { return false; }, 500);
    const quint16 port = m_server->tcpPort();
    m_server->stop();
    waitUntil([] { return false; }, 1000);
    bob.reset();
    admin.reset();
    m_gate->released = true;
    ASSERT_TRUE(waitUntil([&] { return m_delegate->reconnecting == 1; }));
    m_gate->dropsAnswers = false;

    const auto keepsSenders = [&](const ConnectedServerSession &s) {
        QStringList faults;
        QStringList mine;
        for (const ChannelChatMessage &row : s.channelChatHistory) {
            if (row.message == "mine") {
                mine.append(row.isOwnMessage && row.senderDisplayName == ownName && !row.isUndelivered()
                                ? QStringLiteral("own, delivered")
                                : QStringLiteral("from %1, %2").arg(row.senderDisplayName, row.deliveryError));
            } else if (row.message == "from Bob" && (row.isOwnMessage || row.senderDisplayName != "Bob")) {
                faults.append(QStringLiteral("channel message from ") + row.senderDisplayName);
            }
        }
        if (mine != QStringList{QStringLiteral("own, delivered")})
            faults.append(QStringLiteral("own rows: ") + mine.join(QLatin1String("; ")));
        const QStringList history = historyTexts(s);
        for (const QString &expected : {qtTrId("history.channelMessageReceived").arg(QStringLiteral("Bob")),
                                        qtTrId("history.privateMessageReceived").arg(QStringLiteral("Bob")),
                                        qtTrId("history.broadcastReceived")
                                            .arg(QStringLiteral("Admin"), QStringLiteral("The server restarts now"))})
            if (!history.contains(expected))
                faults.append(QStringLiteral("history lacks: ") + expected);
        bool privateKept = false;
        for (const PrivateConversation &conversation : s.privateConversations)
            for (const PrivateChatMessage &message : conversation.messages)
                privateKept |= message.message == "psst" && !message.isOwnMessage && message.senderDisplayName == "Bob"
                    && conversation.peerDisplayName == "Bob";
        if (!privateKept)
            faults.append(QStringLiteral("no conversation with Bob holding his message"));
        return faults.join(QLatin1String(" | ")).toStdString();
    };
    EXPECT_EQ(keepsSenders(m_delegate->last()), "") << "while reconnecting";
    QStringList announced;
    for (const IncomingTextMessageEvent &event : std::as_const(m_delegate->incoming))
        announced.append(event.senderName + ": " + event.content);
    EXPECT_EQ(announced.join(QLatin1String(" | ")).toStdString(),
              "Bob: from Bob | Bob: psst | Admin: The server restarts now");

    const QUuid lost = m_delegate->last().connectionID;
    startServer(serverConfig(port));
    ASSERT_TRUE(waitUntil([&] { return m_delegate->last().connectionID != lost; }));
    EXPECT_EQ(keepsSenders(m_delegate->last()), "") << "once reconnected";
}

// A conversation kept through a loss and a new one with the same person
// become one, the kept messages first, whichever comes first: he writes
// within the pump's turn of his login, or the user writes to him while he is
// back under another nickname and then takes his own again. Through a second
// and a third loss it stays one conversation, shown online, and what the user
// writes next reaches him.
TEST_F(ReconnectionTest, AKeptConversationAndANewOneWithTheSamePersonBecomeOne)
{
    const struct
    {
        const char *name;
        // Bob is back on the restarted server; what he and the user write.
        std::function<std::unique_ptr<PeerClient>()> meet;
        QStringList messages;
    } cases[] = {
        {"he writes first",
         [this] {
             m_gate->hold(PumpGate::At::bobsLogin);
             auto bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
             EXPECT_TRUE(waitUntil([&] { return m_gate->holding.load(); })) << "his login not seen";
             EXPECT_TRUE(bob->sendText(MSGTYPE_USER, bob->userIDByName(QStringLiteral("ann")), 0,
                                       QStringLiteral("hi again")));
             waitUntil([] { return false; }, 300);
             m_gate->released = true;
             return bob;
         },
         {QStringLiteral("before"), QStringLiteral("hi again")}},
        {"the user writes first, to him under another nickname",
         [this] {
             auto bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Robert"));
             EXPECT_TRUE(bob->joinPath(QStringLiteral("/Lobby/")));
             const qint32 id = bob->userID();
             EXPECT_TRUE(waitForSession([&](const ConnectedServerSession &s) { return showsUser(s.rootChannels, id); }));
             EXPECT_FALSE(sendPrivate(id, QStringLiteral("hello Robert")));
             EXPECT_TRUE(bob->command(TT_DoChangeNickname(bob->instance(), "Bob")));
             return bob;
         },
         {QStringLiteral("before"), QStringLiteral("hello Robert")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        makeGatedController();
        connectAnn();
        auto bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
        ASSERT_TRUE(bob->joinPath(QStringLiteral("/Lobby/")));
        const qint32 first = bob->userID();
        ASSERT_TRUE(waitForSession([&](const ConnectedServerSession &s) { return showsUser(s.rootChannels, first); }));
        ASSERT_FALSE(sendPrivate(bob->userID(), QStringLiteral("before")));
        const QUuid id = conversationWith(m_delegate->last(), bob->userID())->id;
        bob.reset();
        ASSERT_TRUE(restartServer(0));

        bob = c.meet();
        ASSERT_FALSE(HasFatalFailure());
        QStringList expected = c.messages;
        for (int loss = 1; loss <= 3; ++loss) {
            SCOPED_TRACE(loss);
            const qint32 bobID = bob->userID();
            EXPECT_TRUE(waitForSession([&](const ConnectedServerSession &s) {
                const PrivateConversation *withBob = conversation(s, id);
                return s.privateConversations.size() == 1 && withBob && withBob->peerUserID == bobID
                    && withBob->isPeerCurrentlyOnline && messageTexts(withBob) == expected;
            })) << "conversations: " << m_delegate->last().privateConversations.size() << ", with Bob: "
                << messageTexts(conversation(m_delegate->last(), id)).join(QLatin1Char('|')).toStdString();
            ASSERT_FALSE(sendPrivate(bobID, QStringLiteral("reaches him")));
            EXPECT_EQ(bob->privateTextsUntil(QStringLiteral("reaches him")), QStringList());
            ASSERT_TRUE(waitForSession([&](const ConnectedServerSession &s) {
                return messageTexts(conversation(s, id)).endsWith(QStringLiteral("reaches him"));
            }));
            expected.append(QStringLiteral("reaches him"));
            if (loss == 3)
                break;
            bob.reset();
            ASSERT_TRUE(restartServer(0));
            bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
            ASSERT_TRUE(bob->joinPath(QStringLiteral("/Lobby/")));
        }
        bob.reset();
        m_controller->disconnectSynchronously();
    }
}
