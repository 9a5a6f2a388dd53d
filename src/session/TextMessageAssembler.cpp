/*
 * Buffers the parts of unfinished messages in m_pending until the last one arrives, and drops
 * messages when too many parts are waiting. Whatever adds or removes parts must adjust
 * m_totalParts as well, since the overall limit is checked against it.
 */
#include "session/TextMessageAssembler.h"

#include "session/TeamTalkText.h"

std::optional<QString> TextMessageAssembler::merge(const TextMessage &part)
{
    const Key key{static_cast<qint32>(part.nMsgType), part.nFromUserID, part.nToUserID};
    auto it = m_pending.find(key);
    // The first part of a message opens its entry and takes the next sequence number, which
    // dropOldest uses as the message's age.
    if (it == m_pending.end())
        it = m_pending.emplace(key, Pending{m_nextSequence++, {}}).first;
    it->second.parts.append(TeamTalkText::readBytes(part.szMessage));
    ++m_totalParts;

    if (part.bMore == 0) {
        QByteArray joined;
        for (const QByteArray &bytes : std::as_const(it->second.parts))
            joined += bytes;
        // Must come before the erase, which invalidates the iterator.
        m_totalParts -= static_cast<int>(it->second.parts.size());
        m_pending.erase(it);
        return QString::fromUtf8(joined);
    }

    int senderParts = 0;
    for (const auto &[otherKey, pending] : m_pending) {
        if (std::get<1>(otherKey) == part.nFromUserID)
            senderParts += static_cast<int>(pending.parts.size());
    }
    // The count includes the part just added, so at a limit of 1000 the 1001st drops all of this
    // sender's unfinished messages, the current one included.
    if (senderParts > m_limits.maxPartsPerSender)
        dropSender(part.nFromUserID);
    while (m_totalParts > m_limits.maxPartsTotal && !m_pending.empty())
        dropOldest();
    return std::nullopt;
}

void TextMessageAssembler::clear()
{
    m_pending.clear();
    m_totalParts = 0;
}

void TextMessageAssembler::dropSender(qint32 senderID)
{
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (std::get<1>(it->first) == senderID) {
            m_totalParts -= static_cast<int>(it->second.parts.size());
            it = m_pending.erase(it);
        } else {
            ++it;
        }
    }
}

void TextMessageAssembler::dropOldest()
{
    // Needs a non-empty map, because the first entry is dereferenced; the loop in merge checks
    // this.
    auto oldest = m_pending.begin();
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        if (it->second.sequence < oldest->second.sequence)
            oldest = it;
    }
    m_totalParts -= static_cast<int>(oldest->second.parts.size());
    m_pending.erase(oldest);
}
