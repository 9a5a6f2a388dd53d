#pragma once

#include <QHash>
#include <QString>

// Slows and then stops password guessing, by address and by what is guessed
// (an account, a channel): after a failure the next attempt waits; after too
// many failures attempts are refused for a while. Counts outlive connections.
class LoginThrottle
{
public:
    struct Limits
    {
        int maxFailures = 0;  // 0: never refused, only slowed
        qint64 delayMs = 0;   // wait after a failure before the next attempt is checked
        qint64 lockoutMs = 0; // how long refusing lasts; failures older than this are forgotten
    };
    enum class Verdict { Now, Wait, Refused };
    struct Decision
    {
        Verdict verdict = Verdict::Now;
        qint64 waitMs = 0;
    };

    void setLimits(const Limits &limits) { m_limits = limits; }
    Decision decide(const QString &address, const QString &key, qint64 nowMs) const;
    // True when this failure made the address or the key refused.
    bool failed(const QString &address, const QString &key, qint64 nowMs);
    void succeeded(const QString &key);
    // Recent failures from this address (none once forgotten).
    int failuresOf(const QString &address, qint64 nowMs) const;
    // Forgets what no longer matters.
    void prune(qint64 nowMs);

private:
    struct Record
    {
        int failures = 0;
        qint64 lastFailureMs = 0;
        qint64 refusedUntilMs = 0;
    };
    bool fail(Record &record, qint64 nowMs) const;
    bool isStale(const Record &record, qint64 nowMs) const;

    Limits m_limits;
    QHash<QString, Record> m_addresses;
    QHash<QString, Record> m_keys;
};
