#include "protocol/LineReader.h"

namespace protocol {

LineReader::LineReader(qsizetype maxLineLength) : m_maxLineLength(maxLineLength) {}

bool LineReader::append(QByteArrayView data)
{
    if (m_failed)
        return false;
    if (m_start > 0 && m_start * 2 >= m_buffer.size()) {
        m_buffer.remove(0, m_start);
        m_start = 0;
    }
    m_buffer.append(data);
    checkLength();
    return !m_failed;
}

void LineReader::checkLength()
{
    // Only the first pending line can be too long; later ones are checked as
    // they become first.
    const qsizetype pending = m_buffer.size() - m_start;
    const qsizetype end = m_buffer.indexOf('\n', m_start + m_scanned);
    if (end >= 0 && end - m_start <= m_maxLineLength)
        return;
    if (end < 0 && pending <= m_maxLineLength) {
        m_scanned = pending;
        return;
    }
    m_failed = true;
    m_buffer.clear();
    m_start = 0;
    m_scanned = 0;
}

std::optional<QByteArray> LineReader::nextLine()
{
    if (m_failed)
        return std::nullopt;
    const qsizetype end = m_buffer.indexOf('\n', m_start + m_scanned);
    if (end < 0) {
        m_scanned = m_buffer.size() - m_start;
        return std::nullopt;
    }
    QByteArray line = m_buffer.mid(m_start, end - m_start);
    m_start = end + 1;
    m_scanned = 0;
    // A following line that is already too long fails the reader, but this
    // one is still good.
    checkLength();
    return line;
}

QByteArray LineReader::takeRemainder()
{
    QByteArray rest = m_buffer.mid(m_start);
    m_buffer.clear();
    m_start = 0;
    m_scanned = 0;
    return rest;
}

} // namespace protocol
