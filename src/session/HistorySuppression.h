#pragma once

#include <QtGlobal>
#include <chrono>

// Keeps the flood of events at a login or a channel change out of the session
// history: in force while an operation runs (nested runs count) and for a
// grace period after the last one ended.
class HistorySuppression
{
public:
    using Clock = std::chrono::steady_clock;

    explicit HistorySuppression(std::chrono::milliseconds grace = std::chrono::milliseconds(1500))
        : m_grace(grace)
    {
    }

    void begin() { ++m_depth; }
    // Also to be called when the operation failed.
    void end(Clock::time_point now = Clock::now())
    {
        m_depth = m_depth > 0 ? m_depth - 1 : 0;
        if (now + m_grace > m_until)
            m_until = now + m_grace;
    }
    bool isActive(Clock::time_point now = Clock::now()) const { return m_depth > 0 || now < m_until; }
    // Ends the grace period; running operations keep their depth.
    void clearGrace() { m_until = Clock::time_point::min(); }
    qint64 depth() const { return m_depth; }

private:
    std::chrono::milliseconds m_grace;
    qint64 m_depth = 0;
    Clock::time_point m_until = Clock::time_point::min();
};
