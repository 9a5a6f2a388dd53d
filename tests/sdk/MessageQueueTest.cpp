/*
 * Checks a bounded queue of client messages from both ends: what a full queue keeps and reports,
 * and how long a take waits. A take that finds nothing in its time returns false, which is also
 * how the first test knows the queue is empty.
 */
#include "client/MessageQueue.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TTMessage event(ClientEvent code, int source)
{
    TTMessage m;
    std::memset(&m, 0, sizeof m);
    m.nEvent = code;
    m.nSource = source;
    return m;
}

TEST(MessageQueue, OverflowDropsNewMessagesAndReportsOnceInTheirPlace)
{
    MessageQueue queue(3);
    for (int i = 1; i <= 6; ++i)
        queue.push(event(TT_EVENT_USER_TEXTMSG, i));
    TTMessage m;
    std::vector<int> sources;
    std::vector<int> events;
    while (queue.take(&m, 0)) {
        events.push_back(m.nEvent);
        sources.push_back(m.nSource);
        if (m.nEvent == TT_EVENT_INTERNAL_ERROR) {
            EXPECT_EQ(m.ttType, TTTYPE_CLIENTERRORMSG);
            EXPECT_EQ(m.clienterrormsg.nErrorNo, TT_INTERR_QUEUE_OVERFLOW);
            EXPECT_GT(std::strlen(m.clienterrormsg.szErrorMsg), 0u);
        }
    }
    // With room for 3, sources 1 to 3 survive, 4 to 6 are dropped, and one error with source 0
    // follows.
    EXPECT_EQ(events, (std::vector<int>{310, 310, 310, 1000}));
    EXPECT_EQ(sources, (std::vector<int>{1, 2, 3, 0}));
}

TEST(MessageQueue, WaitZeroReturnsAtOnceAndAWaitSeesALaterPush)
{
    MessageQueue queue;
    TTMessage m;
    EXPECT_FALSE(queue.take(&m, 0));
    std::thread producer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        queue.push(event(TT_EVENT_CON_SUCCESS, 0));
    });
    // The ten seconds are only a ceiling.
    EXPECT_TRUE(queue.take(&m, 10000));
    EXPECT_EQ(m.nEvent, TT_EVENT_CON_SUCCESS);
    producer.join();
}

} // namespace
