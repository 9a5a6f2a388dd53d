#pragma once

#include "protocol/Protocol.h"

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace protocol {

// Splits a byte stream into lines ending in "\n". A line longer than the
// maximum puts the reader into a failed state for good: the peer is then
// dropped, since the stream cannot be resynchronised safely.
class LineReader
{
public:
    explicit LineReader(qsizetype maxLineLength = kMaxLineLength);

    // Returns false once the reader has failed.
    bool append(QByteArrayView data);
    // The next complete line without its "\n", or none.
    std::optional<QByteArray> nextLine();
    bool failed() const { return m_failed; }
    // Bytes received after the last line taken (raw data that follows a line,
    // as on a file-transfer connection). Empties the reader.
    QByteArray takeRemainder();
    qsizetype bufferedSize() const { return m_buffer.size() - m_start; }

private:
    void checkLength();

    QByteArray m_buffer;
    qsizetype m_start = 0;   // first byte not yet returned
    qsizetype m_scanned = 0; // bytes from m_start known to hold no "\n"
    qsizetype m_maxLineLength;
    bool m_failed = false;
};

} // namespace protocol
