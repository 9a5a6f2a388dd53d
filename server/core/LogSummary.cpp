/*
 * Thins out repeated log lines with one window per kind and address. admit() passes the line that
 * opens a window and counts the others; the count is logged by the next admit() after the window
 * or by flush(), whichever comes first.
 */
#include "core/LogSummary.h"

#include "core/ServerLog.h"

namespace {
constexpr qint64 kWindowMs = 1000;
} // namespace

LogSummary::LogSummary()
{
    m_clock.start();
}

bool LogSummary::admit(const QString &address, const char *kind)
{
    const QString key = address.isEmpty() ? QString::fromLatin1(kind)
                                          : QLatin1String(kind) + QLatin1String(" from ") + address;
    const qint64 now = m_clock.elapsed();
    auto it = m_windows.find(key);
    if (it == m_windows.end()) {
        m_windows.insert(key, Window{now, 0});
        return true;
    }
    if (now - it->startMs < kWindowMs) {
        ++it->held;
        return false;
    }
    // Lines at 0, 300, 900 and 1000 ms: the first passes, two are held, and the last reports 2 and
    // opens a new window.
    tell(key, it->held);
    *it = Window{now, 0};
    return true;
}

void LogSummary::flush()
{
    const qint64 now = m_clock.elapsed();
    for (auto it = m_windows.begin(); it != m_windows.end();) {
        if (now - it->startMs < kWindowMs) {
            ++it;
            continue;
        }
        tell(it.key(), it->held);
        it = m_windows.erase(it);
    }
}

void LogSummary::tell(const QString &key, int held)
{
    if (held > 0)
        qCInfo(lcServer).noquote() << held << "more like this:" << key;
}
