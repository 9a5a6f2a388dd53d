#pragma once

#include "TeamTalkSdk.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <map>
#include <optional>
#include <tuple>

// Puts multi-part text messages back together. Parts are kept per message
// type, sender and recipient (each kept whole, so no two of them collide),
// joined as bytes and decoded once, so a character split between parts
// survives.
class TextMessageAssembler
{
public:
    struct Limits
    {
        // A sender's buffered parts over all its messages; one more drops them.
        int maxPartsPerSender = 1000;
        // Over all senders; one more drops the oldest unfinished message.
        int maxPartsTotal = 20000;
    };

    TextMessageAssembler() = default;
    explicit TextMessageAssembler(Limits limits) : m_limits(limits) { }

    // The whole text once the last part (bMore 0) is in, else none.
    std::optional<QString> merge(const TextMessage &part);
    void clear();
    int pendingPartCount() const { return m_totalParts; }

private:
    using Key = std::tuple<qint32, qint32, qint32>;
    struct Pending
    {
        quint64 sequence = 0;
        QList<QByteArray> parts;
    };

    void dropSender(qint32 senderID);
    void dropOldest();

    Limits m_limits;
    std::map<Key, Pending> m_pending;
    quint64 m_nextSequence = 0;
    int m_totalParts = 0;
};
