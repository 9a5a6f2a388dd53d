/*
 * Collects incoming bytes in one buffer and hands out lines by moving a start offset instead of
 * cutting the buffer each time. Both append and nextLine end by checking the line that is now
 * first, so an overlong line is met before it can be returned.
 */
#include "protocol/LineReader.h"

namespace protocol {

LineReader::LineReader(qsizetype maxLineLength, Overlong overlong)
    : m_maxLineLength(maxLineLength), m_overlong(overlong)
{
}

bool LineReader::append(QByteArrayView data)
{
    if (m_failed)
        return false;
    // Drops used bytes only once they fill half the buffer: with 600 of 1000 used, 400 move; with
    // 400 used, nothing does. m_scanned counts from m_start, so it stays valid.
    if (m_start > 0 && m_start * 2 >= m_buffer.size()) {
        m_buffer.remove(0, m_start);
        m_start = 0;
    }
    m_buffer.append(data);
    if (m_discarding)
        discardUntilEndOfLine();
    checkLength();
    return !m_failed;
}

void LineReader::discardUntilEndOfLine()
{
    const qsizetype end = m_buffer.indexOf('\n', m_start);
    if (end < 0) {
        m_buffer.clear();
        m_start = 0;
        m_scanned = 0;
        return;
    }
    // The rest of the buffer starts a fresh line, which checkLength then measures.
    m_discarding = false;
    m_start = end + 1;
    m_scanned = 0;
}

void LineReader::checkLength()
{
    // Only the first pending line can be too long; later ones are checked as
    // they become first.
    while (!m_discarding) {
        const qsizetype pending = m_buffer.size() - m_start;
        const qsizetype end = m_buffer.indexOf('\n', m_start + m_scanned);
        // The "\n" does not count: with a maximum of 4, "abcd\n" passes, while "abcde" is too long
        // even before its "\n" arrives.
        if (end >= 0 && end - m_start <= m_maxLineLength)
            return;
        if (end < 0 && pending <= m_maxLineLength) {
            m_scanned = pending;
            return;
        }
        if (m_overlong == Overlong::Fail) {
            m_failed = true;
            m_buffer.clear();
            m_start = 0;
            m_scanned = 0;
            return;
        }
        ++m_skipped;
        m_discarding = true;
        discardUntilEndOfLine();
    }
}

std::optional<QByteArray> LineReader::nextLine()
{
    if (m_failed || m_discarding)
        return std::nullopt;
    const qsizetype end = m_buffer.indexOf('\n', m_start + m_scanned);
    if (end < 0) {
        m_scanned = m_buffer.size() - m_start;
        return std::nullopt;
    }
    QByteArray line = m_buffer.mid(m_start, end - m_start);
    m_start = end + 1;
    m_scanned = 0;
    // A following line that is already too long fails (or is skipped), but
    // this one is still good.
    checkLength();
    return line;
}

int LineReader::takeSkippedLines()
{
    const int skipped = m_skipped;
    m_skipped = 0;
    return skipped;
}

QByteArray LineReader::takeRemainder()
{
    QByteArray rest = m_buffer.mid(m_start);
    m_buffer.clear();
    m_start = 0;
    m_scanned = 0;
    m_discarding = false;
    return rest;
}

} // namespace protocol
