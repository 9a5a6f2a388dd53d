/*
 * Tests the client's state by itself, without sockets: protocol lines go straight into
 * handleLine(), and the tests then look at the result of the line, the events put in the queue and
 * what the state's getters return. Messages are built from the protocol's own records and
 * serialized, so their text form is tested along the way. addPending() stands for a command the
 * client would have sent and has to come before the reply to it. Tests that take single events
 * after logIn() first call events() to throw away the login's own.
 */
#include "client/ClientState.h"
#include "client/FixedText.h"
#include "protocol/ChannelRecord.h"
#include "protocol/Protocol.h"
#include "protocol/RemoteFileRecord.h"
#include "protocol/UserRecord.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using Result = ControlConnection::LineResult;
using protocol::Message;

class ClientStateTest : public ::testing::Test
{
protected:
    // Declared before state, which is constructed with it and must not outlive it.
    MessageQueue queue;
    ClientState state{queue};

    static ClientState::PendingCommand pending(ClientState::PendingKind kind, const QString &localPath = {})
    {
        ClientState::PendingCommand command;
        command.kind = kind;
        command.localPath = localPath;
        return command;
    }

    // serialize() ends the line with one more byte, which handleLine() does not expect; feedRaw()
    // therefore takes its lines without an ending.
    Result feed(const Message &m) { return state.handleLine(m.serialize().chopped(1)).result; }
    Result feedRaw(const QByteArray &line) { return state.handleLine(line).result; }

    // Empties the queue without waiting and gives the codes in order, so a second call sees just
    // what came in between.
    std::vector<int> events()
    {
        std::vector<int> codes;
        TTMessage m;
        while (queue.take(&m, 0))
            codes.push_back(m.nEvent);
        return codes;
    }

    static protocol::UserRecord user(qint32 id, const char *name, qint32 channel = 0)
    {
        protocol::UserRecord u;
        u.userId = id;
        u.username = QString::fromUtf8(name);
        u.channelId = channel;
        return u;
    }

    static protocol::ChannelRecord channel(qint32 id, qint32 parent, const char *path)
    {
        protocol::ChannelRecord c;
        c.channelId = id;
        c.parentId = parent;
        c.path = QString::fromUtf8(path);
        // The part between the last two slashes: "/Lobby/" gives "Lobby", and the root "/" gives
        // an empty name.
        c.name = c.path.section('/', -2, -2);
        return c;
    }

    // Connected and logged in as user 5 ("me") with the root (1) and /Lobby/ (2).
    void logIn()
    {
        state.setConnecting(false);
        ASSERT_EQ(feed(Message("welcome").setInteger("protocolVersion", 1)), Result::Established);
        // Entered under ID 1 so that the ok with id=1 at the end finds it. The channels, users and
        // file come before loggedIn, so the state is complete when the login event is queued.
        state.addPending(1, pending(ClientState::PendingKind::Login));
        feed(channel(1, 0, "/").toMessage("channelAdded"));
        feed(channel(2, 1, "/Lobby/").toMessage("channelAdded"));
        feed(user(5, "me").toMessage("userLoggedIn"));
        feed(user(6, "other", 2).toMessage("userLoggedIn"));
        protocol::RemoteFileRecord f;
        f.channelId = 2;
        f.fileId = 9;
        f.fileName = QStringLiteral("a.txt");
        feed(f.toMessage("fileAdded"));
        feed(Message("loggedIn").setInteger("userId", 5).setString("username", "me").setInteger("userRights", 0x10));
        feed(Message("ok").setInteger("id", 1));
    }
};

TEST_F(ClientStateTest, OnlyAWelcomeOpensTheConnection)
{
    const QList<QByteArray> bad = {"hello world", "ok id=1", "", "\x01\x02\xff", "welcome protocolVersion=\"x"};
    for (const QByteArray &line : bad) {
        state.setConnecting(false);
        EXPECT_EQ(feedRaw(line), Result::Fatal) << line.toStdString();
        EXPECT_FALSE(state.isConnected());
    }
    EXPECT_EQ(feedRaw("welcome protocolVersion=1 udpPort=10333"), Result::Established);
    // One event in all: the five bad lines queued none.
    EXPECT_EQ(events(), std::vector<int>{TT_EVENT_CON_SUCCESS});
    EXPECT_EQ(state.flags(), UINT32(TT_FLAG_CONNECTED));
}

TEST_F(ClientStateTest, LoginStateIsReadableWhenTheLoginEventIsQueued)
{
    logIn();
    // The channels, users and file fed before loggedIn queued no events of their own.
    EXPECT_EQ(events(), (std::vector<int>{TT_EVENT_CON_SUCCESS, TT_EVENT_MYSELF_LOGGEDIN, TT_EVENT_CMD_SUCCESS}));
    EXPECT_EQ(state.myUserId(), 5);
    EXPECT_EQ(state.rootChannelId(), 1);
    EXPECT_EQ(state.channelIdFromPath(QStringLiteral("/Lobby/")), 2);
    // A path without slashes and in other case still finds /Lobby/; an unknown one gives 0.
    EXPECT_EQ(state.channelIdFromPath(QStringLiteral("lobby")), 2);
    EXPECT_EQ(state.channelIdFromPath(QStringLiteral("/Nowhere/")), 0);
    EXPECT_EQ(state.myUserRights(), 0x10u);
    UserAccount account;
    ASSERT_TRUE(state.myUserAccount(&account));
    EXPECT_STREQ(account.szUsername, "me");
    EXPECT_EQ(state.channelFiles(2).size(), 1);
    EXPECT_NE(state.flags() & TT_FLAG_AUTHORIZED, 0u);
}

TEST_F(ClientStateTest, ALoginErrorWithoutTextGetsTheKnownText)
{
    state.setConnecting(false);
    feed(Message("welcome"));
    state.addPending(1, pending(ClientState::PendingKind::Login));
    feed(Message("error").setInteger("id", 1).setInteger("number", 2002));
    TTMessage m;
    // The first message is the connection's success; the error is the second, with the command's
    // ID in nSource.
    ASSERT_TRUE(queue.take(&m, 0));
    ASSERT_TRUE(queue.take(&m, 0));
    EXPECT_EQ(m.nEvent, TT_EVENT_CMD_ERROR);
    EXPECT_EQ(m.nSource, 1);
    EXPECT_EQ(m.ttType, TTTYPE_CLIENTERRORMSG);
    EXPECT_EQ(m.clienterrormsg.nErrorNo, 2002);
    EXPECT_EQ(FixedText::read(m.clienterrormsg.szErrorMsg), QStringLiteral("Invalid user name or password"));
    EXPECT_FALSE(state.isLoggedIn());
}

TEST_F(ClientStateTest, OwnChannelFollowsTheServersJoinAndLeave)
{
    logIn();
    events();
    feed(user(5, "me", 2).toMessage("userJoined"));
    EXPECT_EQ(state.myChannelId(), 2);
    feed(user(5, "me", 2).toMessage("userLeft"));
    EXPECT_EQ(state.myChannelId(), 0);
    // Both events are taken after the state has moved on: the leave still names channel 2 while
    // the state says 0, so an event is a copy from its own moment.
    TTMessage joined, left;
    ASSERT_TRUE(queue.take(&joined, 0));
    ASSERT_TRUE(queue.take(&left, 0));
    EXPECT_EQ(joined.nEvent, TT_EVENT_USER_JOINED);
    EXPECT_EQ(left.nEvent, TT_EVENT_USER_LEFT);
    EXPECT_EQ(left.user.nChannelID, 2); // the channel left
    User me;
    ASSERT_TRUE(state.user(5, &me));
    EXPECT_EQ(me.nChannelID, 0);
}

TEST_F(ClientStateTest, AKickNamesTheKickerAndTheChannel)
{
    logIn();
    events();
    feed(Message("kicked").setInteger("channelId", 0).setInteger("kickerId", 6));
    TTMessage m;
    ASSERT_TRUE(queue.take(&m, 0));
    EXPECT_EQ(m.nEvent, TT_EVENT_MYSELF_KICKED);
    EXPECT_EQ(m.ttType, TTTYPE_USER);
    EXPECT_STREQ(m.user.szUsername, "other");
    // User 6 is in channel 2, so this 0 is the channel of the kick, the whole server, and not the
    // kicker's own.
    EXPECT_EQ(m.user.nChannelID, 0);
}

TEST_F(ClientStateTest, ADownloadNeverLeavesTheChosenFolder)
{
    logIn();
    QTemporaryDir dir;
    state.addPending(7, pending(ClientState::PendingKind::Download, dir.path()));
    // Called directly because feed() keeps just the result. The line has no command ID; the folder
    // comes from the download entered above.
    const ClientState::LineOutcome outcome = state.handleLine(Message("transferReady")
                                                                  .setInteger("transferId", 4)
                                                                  .setString("token", "abc")
                                                                  .setString("fileName", "../../evil.sh")
                                                                  .setInteger("fileSize", 10)
                                                                  .serialize()
                                                                  .chopped(1));
    ASSERT_TRUE(outcome.transfer.has_value());
    // Of "../../evil.sh" the last part alone is kept.
    EXPECT_EQ(outcome.transfer->localPath, QDir(dir.path()).filePath("evil.sh"));
    EXPECT_TRUE(outcome.transfer->inbound);
}

TEST_F(ClientStateTest, OverlongTextsFromTheServerAreCutToTheFieldSize)
{
    logIn();
    events();
    struct Case
    {
        const char *name;
        QString text;
        QByteArray expected;
    };
    const QString twoByte = QString(300, QChar(0xE9)); // 600 bytes of "é"
    // The fields hold 512 bytes with the closing zero, so 511 bytes of text fit. 255 two-byte
    // characters make 510, and one more would need 512.
    const std::vector<Case> cases = {
        {"ascii600", QString(600, QLatin1Char('a')), QByteArray(511, 'a')},
        {"twoByte600", twoByte, twoByte.left(255).toUtf8()}, // 510 bytes: never half a character
        {"exactly511", QString(511, QLatin1Char('b')), QByteArray(511, 'b')},
    };
    for (const Case &c : cases) {
        feed(Message("textMessage").setInteger("msgType", 2).setInteger("fromUserId", 6).setInteger("channelId", 2)
                 .setString("message", c.text));
        feed(user(6, "other", 2).toMessage("userUpdated").setString("nickname", c.text).setString("statusMsg", c.text));
        TTMessage text, update;
        ASSERT_TRUE(queue.take(&text, 0)) << c.name;
        ASSERT_TRUE(queue.take(&update, 0)) << c.name;
        ASSERT_EQ(text.nEvent, TT_EVENT_USER_TEXTMSG) << c.name;
        EXPECT_EQ(QByteArray(text.textmessage.szMessage), c.expected) << c.name;
        ASSERT_EQ(update.nEvent, TT_EVENT_USER_UPDATE) << c.name;
        EXPECT_EQ(QByteArray(update.user.szNickname), c.expected) << c.name;
        User other;
        ASSERT_TRUE(state.user(6, &other));
        EXPECT_EQ(QByteArray(other.szStatusMsg), c.expected) << c.name;
    }
}

TEST_F(ClientStateTest, MalformedLinesEndTheSessionButUnknownOnesAreSkipped)
{
    logIn();
    // An unknown word in a well-formed line is passed over, so a newer server can add events; an
    // unclosed quote is fatal even after a known word.
    EXPECT_EQ(feedRaw("futureEvent answer=42"), Result::Handled);
    EXPECT_EQ(feedRaw("userJoined userId=\"unterminated"), Result::Fatal);
}

} // namespace
