// How long a lost connection takes to give the user back their channel: the
// path to the in-process server breaks (the relay ends it at both sides), the
// controller reconnects at its next attempt and rejoins the channel of the
// same path on a server of many channels. Prints, over the rounds, the time
// from the break to the user back in the channel, and its last part: from the
// new connection's first snapshot to the user in the channel.
//
//   scripts/with-test-env build/tests/session/bench/session_reconnection_time_benchmark [--rounds N]
#include "session/ControllerTestSupport.h"

#include "protocol/Protocol.h"
#include "support/TcpRelay.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

int g_rounds = 30;

QString currentChannelName(const ConnectedServerSession &session)
{
    const std::optional<ConnectedServerChannel> channel =
        ConnectedServerSession::findChannel(session.currentChannelID, session.rootChannels);
    return channel && channel->parentID != 0 ? channel->name : QString();
}

void printFigures(const char *what, std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const auto at = [&](double share) { return values[std::min(values.size() - 1, size_t(share * values.size()))]; };
    std::printf("%-44s median %7.2f ms   p90 %7.2f ms   min %7.2f ms   max %7.2f ms\n", what, at(0.5), at(0.9),
                values.front(), values.back());
}

class ReconnectionTimeBenchmark : public ControllerFixture
{
};

} // namespace

TEST_F(ReconnectionTimeBenchmark, FromABrokenPathBackIntoTheSameChannel)
{
    ServerConfig c = serverConfig();
    for (int i = 1; i <= 60; ++i) {
        ServerChannelConfig room;
        room.channel.name = QStringLiteral("Room %1").arg(i);
        room.channel.path = QStringLiteral("/%1/").arg(room.channel.name);
        room.channel.channelType = protocol::ChannelType::Permanent;
        c.channels.append(room);
    }
    startServer(c);
    TcpRelay relay(m_server->tcpPort());
    SavedServerRecord ann = record(QStringLiteral("ann"), QStringLiteral("/Room 40/"));
    ann.tcpPort = relay.port();
    ASSERT_FALSE(connectAndWait(ann, QStringLiteral("annpw")));
    ASSERT_TRUE(waitForSession([](const ConnectedServerSession &s) { return currentChannelName(s) == "Room 40"; }));

    std::vector<double> total;
    std::vector<double> rejoin;
    for (int round = 0; round < g_rounds; ++round) {
        const QUuid lost = m_delegate->last().connectionID;
        const int reconnecting = m_delegate->reconnecting;
        QElapsedTimer clock;
        clock.start();
        relay.cutExisting();
        ASSERT_TRUE(waitUntil([&] { return m_delegate->reconnecting > reconnecting; }, 10000));
        qint64 firstSnapshotNs = -1;
        ASSERT_TRUE(waitUntil([&] {
            const ConnectedServerSession &s = m_delegate->last();
            if (s.connectionID == lost)
                return false;
            if (firstSnapshotNs < 0)
                firstSnapshotNs = clock.nsecsElapsed();
            return currentChannelName(s) == "Room 40";
        }, 10000)) << "round " << round;
        const qint64 backNs = clock.nsecsElapsed();
        total.push_back(backNs / 1e6);
        rejoin.push_back((backNs - firstSnapshotNs) / 1e6);
    }
    printFigures("break to back in the channel", total);
    printFigures("new connection's first snapshot to channel", rejoin);
}

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            g_rounds = std::max(1, std::atoi(argv[++i]));
    return RUN_ALL_TESTS();
}
