/*
 * Checks the order, threads and lifetime rules of DispatchQueue with real threads. Work posted to
 * a queue is observed through captured locals, which are read after a sync, through an atomic, or
 * once the queue is destroyed. Work for the main thread runs only while that thread processes
 * events, which waitUntil does.
 */
#include "platform/DispatchQueue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Handles events in slices of up to 10 ms, so work posted to the calling thread can run. The
// condition is evaluated once more at the end, so success in the last slice still counts.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

} // namespace

TEST(DispatchQueue, RunsPostedWorkInOrderOnItsOwnThread)
{
    DispatchQueue queue(QStringLiteral("test"));
    std::vector<int> order;
    QThread *workThread = nullptr;
    for (int i = 0; i < 100; ++i)
        queue.async([&, i] {
            order.push_back(i);
            workThread = QThread::currentThread();
        });
    // An empty sync returns only after the work posted before it, which makes reading order and
    // workThread from this thread sound.
    queue.sync([] {});
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_NE(workThread, QThread::currentThread());
}

TEST(DispatchQueue, SyncFromTheQueueItselfDoesNotDeadlock)
{
    DispatchQueue queue(QStringLiteral("test"));
    bool inner = false;
    bool markerSeen = false;
    queue.sync([&] {
        markerSeen = queue.isCurrent();
        // Queued behind the block that waits for it, this call would never return, so it has to
        // run in place.
        queue.sync([&] { inner = true; });
    });
    EXPECT_TRUE(markerSeen);
    EXPECT_TRUE(inner);
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_EQ(queue.syncResult<int>([] { return 42; }), 42);
}

TEST(DispatchQueue, DelayedWorkRunsAfterEarlierWork)
{
    DispatchQueue queue(QStringLiteral("test"));
    std::atomic<int> step{0};
    // Posted first but due later: the plain work turns 0 into 1, then this turns 1 into 2. In the
    // wrong order either step gives -1, which ends the loop early.
    queue.asyncAfter(50, [&] { step = step == 1 ? 2 : -1; });
    queue.async([&] { step = step == 0 ? 1 : -1; });
    QElapsedTimer timer;
    timer.start();
    while (step.load() < 2 && step.load() >= 0 && timer.elapsed() < 5000)
        QThread::msleep(5);
    EXPECT_EQ(step.load(), 2);
}

TEST(DispatchQueue, DestructionRunsWorkAlreadyPosted)
{
    std::atomic<int> count{0};
    {
        DispatchQueue queue(QStringLiteral("test"));
        for (int i = 0; i < 10; ++i)
            queue.async([&] { ++count; });
    }
    EXPECT_EQ(count.load(), 10);
}

TEST(DispatchQueue, MainAsyncIsDroppedWhenTheGuardIsGone)
{
    int ran = 0;
    auto *guard = new QObject;
    // Deleted before any events are handled, the guard must take its work with it. Had that run,
    // the total would be 11 rather than 10.
    DispatchQueue::mainAsync(guard, [&] { ++ran; });
    delete guard;
    auto *kept = new QObject;
    DispatchQueue::mainAsync(kept, [&] { ran += 10; });
    EXPECT_TRUE(waitUntil([&] { return ran >= 10; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 10);
    delete kept;
}
