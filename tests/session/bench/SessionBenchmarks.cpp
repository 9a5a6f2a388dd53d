// Snapshot building for a large server, and the cost of one idle pump tick.
#include "core/ConferenceServer.h"
#include "model/ConnectedServerSession.h"
#include "session/SessionTreeBuilder.h"
#include "TeamTalkSdk.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>

namespace {

// 1,000 users spread over 200 channels: a root, 19 groups of 10 sub-channels
// (one group per second-level channel) and the rest at the top.
SessionTreeBuilder::Input largeServer()
{
    SessionTreeBuilder::Input input;
    input.rootChannelID = 1;
    input.ownUserID = 1;
    input.currentChannelID = 2;
    input.serverName = QStringLiteral("Benchmark server");
    for (qint32 id = 1; id <= 200; ++id) {
        Channel channel;
        std::memset(&channel, 0, sizeof channel);
        channel.nChannelID = id;
        channel.nParentID = id == 1 ? 0 : (id <= 20 ? 1 : 2 + (id - 21) / 10);
        std::snprintf(channel.szName, sizeof channel.szName, "Channel %03d", 201 - id);
        input.channels.append(channel);
    }
    for (qint32 id = 1; id <= 1000; ++id) {
        User user;
        std::memset(&user, 0, sizeof user);
        user.nUserID = id;
        user.nChannelID = 1 + (id % 200);
        std::snprintf(user.szNickname, sizeof user.szNickname, "User %04d", (id * 7919) % 1000);
        std::snprintf(user.szUsername, sizeof user.szUsername, "user%d", id);
        user.uPeerSubscriptions = 0x157;
        user.uVersion = 5u << 16;
        input.users.append(user);
    }
    return input;
}

void BM_SnapshotTreeFullBuild(benchmark::State &state)
{
    const SessionTreeBuilder::Input input = largeServer();
    for (auto _ : state)
        benchmark::DoNotOptimize(SessionTreeBuilder::build(input));
}
BENCHMARK(BM_SnapshotTreeFullBuild)->Unit(benchmark::kMillisecond);

// One user changes status: the tree is read again and compared with the last
// one, as a publish after a user event does.
void BM_SnapshotTreeAfterOneUserChange(benchmark::State &state)
{
    SessionTreeBuilder::Input input = largeServer();
    const QList<ConnectedServerChannel> previous = SessionTreeBuilder::build(input).rootChannels;
    input.users[500].nStatusMode = 1;
    for (auto _ : state) {
        const SessionTreeBuilder::Result result = SessionTreeBuilder::build(input);
        benchmark::DoNotOptimize(result.rootChannels == previous);
    }
}
BENCHMARK(BM_SnapshotTreeAfterOneUserChange)->Unit(benchmark::kMillisecond);

// A chat line: every other part of the snapshot is shared, not copied.
void BM_SnapshotChatOnlyPublish(benchmark::State &state)
{
    ConnectedServerSession previous;
    previous.rootChannels = SessionTreeBuilder::build(largeServer()).rootChannels;
    QList<ChannelChatMessage> chat(4999);
    for (auto _ : state) {
        ConnectedServerSession next = previous;
        chat.append(ChannelChatMessage());
        next.channelChatHistory = chat;
        chat.removeLast();
        benchmark::DoNotOptimize(next);
    }
}
BENCHMARK(BM_SnapshotChatOnlyPublish)->Unit(benchmark::kMicrosecond);

// An idle tick reads the SDK's queue once and finds nothing.
void BM_IdlePumpTick(benchmark::State &state)
{
    QTemporaryDir dir;
    ServerConfig config;
    config.host = QStringLiteral("127.0.0.1");
    config.tcpPort = 0;
    config.udpPort = 0;
    config.dataDir = dir.filePath(QStringLiteral("data"));
    ConferenceServer server(config);
    if (!server.start()) {
        state.SkipWithError("server did not start");
        return;
    }
    TTInstance *instance = TT_InitTeamTalkPoll();
    TT_Connect(instance, "127.0.0.1", server.tcpPort(), server.udpPort(), 0, 0, FALSE);
    TTMessage message;
    QElapsedTimer wait;
    wait.start();
    while (!wait.hasExpired(5000) && !(TT_GetMessage(instance, &message, 100) && message.nEvent == TT_EVENT_CON_SUCCESS)) {
    }
    for (auto _ : state) {
        while (TT_GetMessage(instance, &message, 0)) {
        }
        benchmark::DoNotOptimize(TT_GetFlags(instance));
    }
    TT_Disconnect(instance);
    TT_CloseTeamTalk(instance);
}
BENCHMARK(BM_IdlePumpTick)->Unit(benchmark::kNanosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
