/*
 * Keeps failure records by address and by key, and judges an attempt by both. decide() is asked
 * before a password is checked, and failed() or succeeded() is told the outcome. Every nowMs must
 * come from the same clock, as the records store those times.
 */
#include "core/LoginThrottle.h"

LoginThrottle::Decision LoginThrottle::decide(const QString &address, const QString &key, qint64 nowMs) const
{
    Decision decision;
    for (const Record &record : {m_addresses.value(address), m_keys.value(key)}) {
        if (record.refusedUntilMs > nowMs)
            return Decision{Verdict::Refused, record.refusedUntilMs - nowMs};
        if (record.failures > 0 && m_limits.delayMs > 0) {
            // A failure at 10000 ms with a delay of 2000 leaves 1500 ms to wait at 10500; the
            // longer wait of the two records wins.
            const qint64 wait = record.lastFailureMs + m_limits.delayMs - nowMs;
            if (wait > decision.waitMs)
                decision = Decision{Verdict::Wait, wait};
        }
    }
    return decision;
}

bool LoginThrottle::fail(Record &record, qint64 nowMs) const
{
    if (isStale(record, nowMs))
        record = Record{};
    ++record.failures;
    record.lastFailureMs = nowMs;
    if (m_limits.maxFailures <= 0 || record.failures < m_limits.maxFailures)
        return false;
    // The count starts over, so after the lockout the full number of tries is open again.
    record.failures = 0;
    record.refusedUntilMs = nowMs + m_limits.lockoutMs;
    return true;
}

bool LoginThrottle::failed(const QString &address, const QString &key, qint64 nowMs)
{
    // Both run before the results are combined; a direct || would skip the key's count whenever
    // the address is refused.
    const bool addressRefused = fail(m_addresses[address], nowMs);
    const bool keyRefused = fail(m_keys[key], nowMs);
    return addressRefused || keyRefused;
}

void LoginThrottle::succeeded(const QString &key)
{
    // The address keeps its count: one good account must not clear the way for guesses at others.
    m_keys.remove(key);
}

int LoginThrottle::failuresOf(const QString &address, qint64 nowMs) const
{
    const auto it = m_addresses.constFind(address);
    return it == m_addresses.cend() || isStale(*it, nowMs) ? 0 : it->failures;
}

bool LoginThrottle::isStale(const Record &record, qint64 nowMs) const
{
    // The longer of the two times, so that no record is forgotten while its delay still runs.
    const qint64 memory = qMax(m_limits.lockoutMs, m_limits.delayMs);
    return record.refusedUntilMs <= nowMs && nowMs - record.lastFailureMs > memory;
}

void LoginThrottle::prune(qint64 nowMs)
{
    for (QHash<QString, Record> *table : {&m_addresses, &m_keys})
        table->removeIf([&](const auto &it) { return isStale(it.value(), nowMs); });
}
