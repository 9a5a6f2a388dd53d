// Snapshot building for a large server, and the cost of one idle pump tick.
// Besides Google Benchmark's own table, prints how an update after one user's
// or one channel's change compares with a full build of the tree.
#include "core/ConferenceServer.h"
#include "model/ConnectedServerSession.h"
#include "session/SessionTreeBuilder.h"
#include "session/SessionTreeCache.h"
#include "TeamTalkSdk.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>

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

// The large server as the SDK offers it to the tree cache: whole lists, or
// one record by id.
struct LargeServerSource
{
    LargeServerSource() : input(largeServer())
    {
        for (const Channel &channel : std::as_const(input.channels))
            channels.insert(channel.nChannelID, channel);
        for (const User &user : std::as_const(input.users))
            users.insert(user.nUserID, user);
        source.channels = [this] { return input.channels; };
        source.users = [this] { return input.users; };
        source.channel = [this](qint32 id) -> std::optional<Channel> {
            const auto it = channels.constFind(id);
            return it == channels.constEnd() ? std::nullopt : std::optional<Channel>(*it);
        };
        source.user = [this](qint32 id) -> std::optional<User> {
            const auto it = users.constFind(id);
            return it == users.constEnd() ? std::nullopt : std::optional<User>(*it);
        };
        source.rootChannelID = input.rootChannelID;
        source.currentChannelID = input.currentChannelID;
        source.ownUserID = input.ownUserID;
        source.serverName = input.serverName;
    }

    SessionTreeBuilder::Input input;
    QHash<qint32, Channel> channels;
    QHash<qint32, User> users;
    SessionTreeCache::Source source;
};

void BM_SnapshotTreeFullBuild(benchmark::State &state)
{
    const SessionTreeBuilder::Input input = largeServer();
    for (auto _ : state)
        benchmark::DoNotOptimize(SessionTreeBuilder::build(input));
}
BENCHMARK(BM_SnapshotTreeFullBuild)->Unit(benchmark::kMillisecond);

// What the controller does for a direct publish: read every channel and user
// and build the whole tree.
void BM_SnapshotTreeCacheFullBuild(benchmark::State &state)
{
    LargeServerSource server;
    SessionTreeCache cache;
    for (auto _ : state) {
        cache.invalidateAll();
        cache.update(server.source);
        benchmark::DoNotOptimize(cache.rootChannels());
    }
}
BENCHMARK(BM_SnapshotTreeCacheFullBuild)->Unit(benchmark::kMicrosecond);

// One user changes status, as after the pump saw that user's event: the user
// is read again and the user's channel rebuilt, everything else shared.
void BM_SnapshotTreeAfterOneUserChange(benchmark::State &state)
{
    LargeServerSource server;
    SessionTreeCache cache;
    cache.update(server.source);
    User &user = server.users[500];
    for (auto _ : state) {
        user.nStatusMode = user.nStatusMode == 1 ? 0 : 1;
        cache.markUserChanged(500);
        cache.update(server.source);
        benchmark::DoNotOptimize(cache.rootChannels());
    }
}
BENCHMARK(BM_SnapshotTreeAfterOneUserChange)->Unit(benchmark::kMicrosecond);

// A second-level channel with ten sub-channels changes its topic: its users
// are placed again (operators live in the channel), its sub-channels shared.
void BM_SnapshotTreeAfterOneChannelChange(benchmark::State &state)
{
    LargeServerSource server;
    SessionTreeCache cache;
    cache.update(server.source);
    Channel &channel = server.channels[5];
    for (auto _ : state) {
        std::strcpy(channel.szTopic, channel.szTopic[0] == 'x' ? "y" : "x");
        cache.markChannelChanged(5);
        cache.update(server.source);
        benchmark::DoNotOptimize(cache.rootChannels());
    }
}
BENCHMARK(BM_SnapshotTreeAfterOneChannelChange)->Unit(benchmark::kMicrosecond);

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

// The console table, then each incremental update as a share of the full build.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    // Colours only on a terminal.
    RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular) { }

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "mean")
                m_nanoseconds[run.run_name.function_name] = run.GetAdjustedRealTime()
                    * benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond)
                    / benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto full = m_nanoseconds.find("BM_SnapshotTreeCacheFullBuild");
        if (full == m_nanoseconds.end() || full->second <= 0)
            return;
        std::printf("\nTree update against a full build (%.1f us):\n", full->second / 1000.0);
        for (const char *name : {"BM_SnapshotTreeAfterOneUserChange", "BM_SnapshotTreeAfterOneChannelChange"}) {
            const auto it = m_nanoseconds.find(name);
            if (it != m_nanoseconds.end())
                std::printf("  %-40s %8.1f us  %5.2f %%\n", name, it->second / 1000.0,
                            100.0 * it->second / full->second);
        }
    }

private:
    std::map<std::string, double> m_nanoseconds;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
