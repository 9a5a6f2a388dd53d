// Users who only listen, on servers whose user timeout is short: the library's
// pings keep every session within the timeout the server announced, however
// little the user says and however slow the path.
#include "SdkClient.h"
#include "TestServer.h"
#include "support/TcpRelay.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <memory>
#include <vector>

namespace {

TextMessage channelText(INT32 channelId, const QByteArray &text)
{
    TextMessage message;
    std::memset(&message, 0, sizeof message);
    message.nMsgType = MSGTYPE_CHANNEL;
    message.nChannelID = channelId;
    std::strncpy(message.szMessage, text.constData(), sizeof message.szMessage - 1);
    return message;
}

qint32 announcedUserTimeout(const SdkClient &client)
{
    ServerProperties properties;
    std::memset(&properties, 0, sizeof properties);
    return TT_GetServerProperties(client.tt(), &properties) ? properties.nUserTimeout : -1;
}

// A server whose file holds a short user timeout, with a user who talks and
// one who only listens in the same channel. A listener that is dropped comes
// back at once, so that a run counts every drop.
struct Room
{
    explicit Room(int userTimeoutSec) : userTimeoutSec(userTimeoutSec), server({}, userTimeoutSec) {}

    bool listen()
    {
        listener = std::make_unique<SdkClient>();
        if (!listener->connectAndLogin(server.port(), QStringLiteral("alice"), QStringLiteral("alicepw"))
            || !listener->join(QStringLiteral("/Lobby/")))
            return false;
        listener->drain();
        return true;
    }

    // Takes what reached the listener; false once its session is gone.
    bool takeHeard()
    {
        TTMessage message;
        while (TT_GetMessage(listener->tt(), &message, 0)) {
            if (message.nEvent == TT_EVENT_USER_TEXTMSG)
                ++heard;
            else if (message.nEvent == TT_EVENT_CON_LOST || message.nEvent == TT_EVENT_MYSELF_LOGGEDOUT)
                return false;
        }
        return true;
    }

    int userTimeoutSec;
    TestServer server;
    SdkClient talker;
    std::unique_ptr<SdkClient> listener;
    INT32 lobby = 0;
    int sent = 0;
    int heard = 0;
    int drops = 0;
};

} // namespace

// A minute of listening on servers whose timeout is 2 and 3 s, side by side:
// no drop, and every message the talker sent (two a second) is heard.
TEST(KeepAliveTest, AUserWhoOnlyListensIsNeverDroppedByAShortTimeout)
{
    constexpr int kRunMs = 60000;
    constexpr int kMessageIntervalMs = 500;
    std::vector<std::unique_ptr<Room>> rooms;
    for (int timeout : {2, 3})
        rooms.push_back(std::make_unique<Room>(timeout));
    for (const auto &room : rooms) {
        SCOPED_TRACE(room->userTimeoutSec);
        QString error;
        ASSERT_TRUE(room->server.start(&error)) << error.toStdString();
        ASSERT_TRUE(room->talker.connectAndLogin(room->server.port(), QStringLiteral("bob"), QStringLiteral("bobpw")));
        ASSERT_TRUE(room->talker.join(QStringLiteral("/Lobby/")));
        room->lobby = TT_GetMyChannelID(room->talker.tt());
        ASSERT_TRUE(room->listen());
        ASSERT_EQ(announcedUserTimeout(*room->listener), room->userTimeoutSec);
    }

    QElapsedTimer clock;
    clock.start();
    for (int round = 0; clock.elapsed() < kRunMs; ++round) {
        for (const auto &room : rooms) {
            const TextMessage text = channelText(room->lobby, "news " + QByteArray::number(round));
            ASSERT_GT(TT_DoTextMessage(room->talker.tt(), &text), 0);
            ++room->sent;
            room->talker.drain();
            if (!room->takeHeard()) {
                ++room->drops;
                ASSERT_TRUE(room->listen()) << room->userTimeoutSec << " s: cannot come back";
            }
        }
        QThread::msleep(kMessageIntervalMs);
    }
    // What is still on its way.
    QElapsedTimer settle;
    settle.start();
    for (bool all = false; !all && settle.elapsed() < 10000; QThread::msleep(50)) {
        all = true;
        for (const auto &room : rooms) {
            if (!room->takeHeard())
                ++room->drops;
            all = all && room->heard >= room->sent;
        }
    }
    for (const auto &room : rooms) {
        std::cout << "userTimeout " << room->userTimeoutSec << " s: " << room->drops << " drops in "
                  << kRunMs / 1000 << " s, " << room->heard << " of " << room->sent << " messages heard" << std::endl;
        EXPECT_EQ(room->drops, 0) << room->userTimeoutSec << " s";
        EXPECT_EQ(room->heard, room->sent) << room->userTimeoutSec << " s";
    }
}

// The timeout is lowered to 2 s, and then the path becomes slow (3 s each
// way): the library follows the change, its pings go on while their answers
// are on their way, so the server keeps hearing the user; and the answers'
// slowness (6 s of silence at first) is not taken for a silent path.
TEST(KeepAliveTest, SlowPathKeepsTheSessionUnderATimeoutLoweredToTwoSeconds)
{
    TestServer server({}, 10);
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    SdkClient admin;
    ASSERT_TRUE(admin.connectAndLogin(server.port(), QStringLiteral("admin"), QStringLiteral("adminpw")));
    TcpRelay relay(server.port());
    SdkClient alice;
    ASSERT_TRUE(alice.connectAndLogin(relay.port(), QStringLiteral("alice"), QStringLiteral("alicepw")));

    ServerProperties properties;
    std::memset(&properties, 0, sizeof properties);
    ASSERT_TRUE(TT_GetServerProperties(admin.tt(), &properties));
    properties.nUserTimeout = 2;
    ASSERT_TRUE(admin.succeeds(TT_DoUpdateServer(admin.tt(), &properties)));
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(alice.waitFor(TT_EVENT_SERVER_UPDATE));
    ASSERT_EQ(announcedUserTimeout(alice), 2);
    // While the old 10 s are still in force for the change, so that the
    // server may wait for the first of the slow path's bytes.
    relay.delayExisting(3000);
    bool lost = false;
    // Past the 10 s.
    while (!lost && clock.elapsed() < 20000) {
        admin.drain();
        lost = alice.waitFor(TT_EVENT_CON_LOST, {}, 500).has_value()
               || alice.waitFor(TT_EVENT_MYSELF_LOGGEDOUT, {}, 0).has_value();
    }
    EXPECT_FALSE(lost) << "lost " << clock.elapsed() << " ms after the change";
    EXPECT_NE(TT_GetFlags(alice.tt()) & TT_FLAG_AUTHORIZED, 0u);
    User user;
    std::memset(&user, 0, sizeof user);
    EXPECT_TRUE(TT_GetUser(admin.tt(), alice.myId(), &user)) << "the server dropped her";
}
