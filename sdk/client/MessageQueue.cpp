/*
 * Passes messages between threads as copies in a deque guarded by one mutex, with a condition
 * variable to wake a waiting take. When the deque is full, push drops ordinary messages and sets
 * m_overflowed; the next take, or the next connection state pushed while still full, turns that
 * flag into a single error message.
 */
#include "client/MessageQueue.h"

#include "client/FixedText.h"

#include <chrono>
#include <cstring>

namespace {

TTMessage overflowError()
{
    TTMessage error;
    std::memset(&error, 0, sizeof error);
    error.nEvent = TT_EVENT_INTERNAL_ERROR;
    error.ttType = TTTYPE_CLIENTERRORMSG;
    error.clienterrormsg.nErrorNo = TT_INTERR_QUEUE_OVERFLOW;
    FixedText::write(error.clienterrormsg.szErrorMsg, QStringLiteral("Message queue overflow, events were lost"));
    return error;
}

// Changes of the connection's state are never dropped: losing one would leave the
// caller waiting for a session that is gone.
bool isConnectionState(ClientEvent event)
{
    switch (event) {
    case TT_EVENT_CON_SUCCESS:
    case TT_EVENT_CON_CRYPT_ERROR:
    case TT_EVENT_CON_FAILED:
    case TT_EVENT_CON_LOST:
    case TT_EVENT_MYSELF_LOGGEDIN:
    case TT_EVENT_MYSELF_LOGGEDOUT:
        return true;
    default:
        return false;
    }
}

} // namespace

MessageQueue::MessageQueue(std::size_t capacity) : m_capacity(capacity) {}

void MessageQueue::push(const TTMessage &message)
{
    {
        std::lock_guard lock(m_mutex);
        // The capacity is a soft limit: connection states, and an error placed before them, are
        // added beyond it.
        if (m_messages.size() >= m_capacity) {
            if (!isConnectionState(message.nEvent)) {
                m_overflowed = true;
                return;
            }
            // The error goes in first, keeping the loss in its place before the new state.
            if (m_overflowed) {
                m_overflowed = false;
                m_messages.push_back(overflowError());
            }
        }
        m_messages.push_back(message);
    }
    m_ready.notify_one();
}

bool MessageQueue::take(TTMessage *message, int waitMs)
{
    std::unique_lock lock(m_mutex);
    const auto hasMessage = [this] { return !m_messages.empty(); };
    if (waitMs < 0)
        m_ready.wait(lock, hasMessage);
    else if (waitMs > 0)
        m_ready.wait_for(lock, std::chrono::milliseconds(waitMs), hasMessage);
    if (m_messages.empty())
        return false;
    // A null message still removes the front entry.
    if (message)
        *message = m_messages.front();
    m_messages.pop_front();
    if (m_overflowed) {
        // Reported where the lost messages would have been.
        m_overflowed = false;
        // With a capacity of 3 and a fourth message dropped, this take leaves 2 and the error
        // makes it 3 again.
        m_messages.push_back(overflowError());
    }
    return true;
}
