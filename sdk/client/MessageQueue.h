#pragma once

#include "TeamTalkSdk.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

// The bounded queue between the network thread and TT_GetMessage.
class MessageQueue
{
public:
    explicit MessageQueue(std::size_t capacity = TT_MESSAGE_QUEUE_CAPACITY);

    // Drops the message when full; one overflow error follows once there is room.
    void push(const TTMessage &message);
    // waitMs 0: do not wait; below 0: wait without limit.
    bool take(TTMessage *message, int waitMs);

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<TTMessage> m_messages;
    std::size_t m_capacity;
    bool m_overflowed = false;
};
