// What the connected-server view costs per update on a large server: the
// first display of a snapshot with 1,000 users in 200 channels and 10,000 chat
// messages (a full rebuild), then one user's status change, then one new chat
// message. Each is measured with the view shown and its layout and painting
// done. Besides Google Benchmark's own table, prints each update's cost as a
// share of the full rebuild (the aim: under 5 %).
#include "platform/AccessibilityAnnouncer.h"
#include "platform/Localization.h"
#include "platform/UserDefaults.h"
#include "session/TeamTalkConnectionController.h"
#include "settings/AppPreferencesStore.h"
#include "ui/common/SavedServersMenuState.h"
#include "ui/main/ConnectedServerViewController.h"

#include <QApplication>
#include <QMainWindow>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

// A root, 19 top channels and 180 channels below them (10 each under the
// first 18); 5 users in each of the 200 channels, the own user in channel 2.
QList<ConnectedServerChannel> largeTree(int changedStatusOfUser = -1)
{
    auto users = [&](qint32 channelID) {
        QList<ConnectedServerUser> list;
        for (int i = 0; i < 5; ++i) {
            ConnectedServerUser user;
            user.id = channelID * 10 + i;
            user.channelID = channelID;
            user.nickname = QStringLiteral("User %1").arg(user.id, 4, 10, QLatin1Char('0'));
            user.username = QStringLiteral("user%1").arg(user.id);
            user.isCurrentUser = user.id == 20;
            user.statusMessage = user.id == changedStatusOfUser ? QStringLiteral("away for lunch") : QString();
            user.statusMode = user.id == changedStatusOfUser ? TeamTalkStatusMode::away : TeamTalkStatusMode::available;
            for (UserSubscriptionOption option : allUserSubscriptionOptions())
                user.subscriptionStates.insert(option, !isInterceptOption(option));
            list.append(user);
        }
        return list;
    };
    auto channel = [&](qint32 id, qint32 parent) {
        ConnectedServerChannel result;
        result.id = id;
        result.parentID = parent;
        result.name = QStringLiteral("Channel %1").arg(id, 3, 10, QLatin1Char('0'));
        result.isCurrentChannel = id == 2;
        result.topic = id % 7 == 0 ? QStringLiteral("Topic of %1").arg(id) : QString();
        result.users = users(id);
        return result;
    };
    ConnectedServerChannel root = channel(1, 0);
    qint32 next = 21;
    for (qint32 top = 2; top <= 20; ++top) {
        ConnectedServerChannel group = channel(top, 1);
        for (int i = 0; i < 10 && top <= 19; ++i)
            group.children.append(channel(next++, top));
        root.children.append(group);
    }
    return {root};
}

ChannelChatMessage chatMessage(int index)
{
    ChannelChatMessage message;
    message.id = QUuid::createUuid();
    message.channelID = 2;
    message.senderUserID = 30 + index % 5;
    message.senderDisplayName = QStringLiteral("User %1").arg(30 + index % 5);
    message.message = QStringLiteral("Message number %1, with a little text to wrap at the view's width now and then.")
                          .arg(index);
    message.receivedAt = QDateTime::currentDateTimeUtc();
    return message;
}

ConnectedServerSession largeSession(int firstMessage = 0)
{
    ConnectedServerSession session;
    session.savedServer.id = QUuid::createUuid();
    session.displayName = QStringLiteral("Benchmark server");
    session.currentChannelID = 2;
    session.rootChannels = largeTree();
    for (int i = firstMessage; i < firstMessage + 10000; ++i)
        session.channelChatHistory.append(chatMessage(i));
    SessionHistoryEntry connected;
    connected.id = QUuid::createUuid();
    connected.kind = SessionHistoryEntry::Kind::connected;
    connected.message = QStringLiteral("Connected");
    connected.timestamp = QDateTime::currentDateTimeUtc();
    session.sessionHistory.append(connected);
    return session;
}

// One view in a shown window, with what it stands on.
struct Bench
{
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    AppPreferencesStore preferences{defaults};
    TeamTalkConnectionController controller{preferences, defaults};
    SavedServersMenuState menuState;
    AccessibilityAnnouncer announcer;
    QMainWindow window;
    ConnectedServerSession session = largeSession();
    ConnectedServerViewController *view = nullptr;

    Bench()
    {
        // The announcement of each new message would go to the speech server.
        preferences.updateVoiceOverChannelMessagesEnabled(false);
        view = new ConnectedServerViewController(session, preferences, controller, menuState, announcer);
        window.setCentralWidget(view);
        window.resize(800, 1000);
        window.show();
        settle();
    }

    static void settle()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
};

// Made in main() once the application exists, and gone before it.
Bench *benchInstance = nullptr;

Bench &bench()
{
    return *benchInstance;
}

void fullRebuild(benchmark::State &state)
{
    Bench &b = bench();
    int firstMessage = 100000;
    for (auto _ : state) {
        // Another connection's snapshot: nothing of it has been measured yet.
        state.PauseTiming();
        const ConnectedServerSession other = largeSession(firstMessage += 10000);
        state.ResumeTiming();
        b.view->applySession(other, false);
        Bench::settle();
    }
}

void oneStatusChange(benchmark::State &state)
{
    Bench &b = bench();
    // Two snapshots built apart, as the session core builds them: nothing
    // shared, one user's status differs.
    ConnectedServerSession away = b.session;
    away.rootChannels = largeTree(37);
    ConnectedServerSession back = b.session;
    back.rootChannels = largeTree();
    b.view->applySession(b.session, false);
    Bench::settle();
    bool toAway = true;
    for (auto _ : state) {
        b.view->applySession(toAway ? away : back, true);
        Bench::settle();
        toAway = !toAway;
    }
}

void oneNewChatMessage(benchmark::State &state)
{
    Bench &b = bench();
    b.view->applySession(b.session, false);
    Bench::settle();
    ConnectedServerSession growing = b.session;
    int index = int(growing.channelChatHistory.size());
    for (auto _ : state) {
        state.PauseTiming();
        // The session core hands over a list of its own each time.
        QList<ChannelChatMessage> messages = growing.channelChatHistory;
        messages.append(chatMessage(index++));
        growing.channelChatHistory = messages;
        state.ResumeTiming();
        b.view->applySession(growing, true);
        Bench::settle();
    }
}

BENCHMARK(fullRebuild)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(oneStatusChange)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(oneNewChatMessage)->Unit(benchmark::kMicrosecond)->Iterations(200);

// Google Benchmark's table, then the ratios to the full rebuild.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs)
            m_perIteration[run.benchmark_name()] = run.GetAdjustedRealTime() * toMicroseconds(run.time_unit);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const double full = m_perIteration["fullRebuild/iterations:10"];
        std::printf("\nTime per update, and its share of a full rebuild (%.1f ms):\n", full / 1000.0);
        for (const auto &[name, micros] : m_perIteration)
            std::printf("  %-40s %10.1f us  %6.2f %%\n", name.c_str(), micros, full > 0 ? 100.0 * micros / full : 0.0);
    }

private:
    static double toMicroseconds(benchmark::TimeUnit unit)
    {
        switch (unit) {
        case benchmark::kNanosecond:
            return 1e-3;
        case benchmark::kMicrosecond:
            return 1;
        case benchmark::kMillisecond:
            return 1e3;
        case benchmark::kSecond:
            return 1e6;
        }
        return 1;
    }

    std::map<std::string, double> m_perIteration;
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Localization::install();
    benchmark::Initialize(&argc, argv);
    {
        Bench instance;
        benchInstance = &instance;
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchInstance = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
