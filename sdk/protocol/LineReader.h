#pragma once

#include "protocol/Protocol.h"

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace protocol {

// Splits a byte stream into lines ending in "\n". What a line longer than the
// maximum does depends on the reader's policy:
// - Fail: the reader fails for good (a server drops such a peer);
// - Skip: the line is thrown away up to its "\n" and counted, and reading
//   goes on (a client keeps its session and reports the loss).
class LineReader
{
public:
    enum class Overlong { Fail, Skip };

    explicit LineReader(qsizetype maxLineLength = kMaxLineLength, Overlong overlong = Overlong::Fail);

    // Returns false once the reader has failed.
    bool append(QByteArrayView data);
    // The next complete line without its "\n", or none.
    std::optional<QByteArray> nextLine();
    bool failed() const { return m_failed; }
    // Lines thrown away (Skip) since the last call.
    int takeSkippedLines();
    // Bytes received after the last line taken (raw data that follows a line,
    // as on a file-transfer connection). Empties the reader.
    QByteArray takeRemainder();
    qsizetype bufferedSize() const { return m_buffer.size() - m_start; }

private:
    void checkLength();
    void discardUntilEndOfLine();

    QByteArray m_buffer;
    qsizetype m_start = 0;   // first byte not yet returned
    qsizetype m_scanned = 0; // bytes from m_start known to hold no "\n"
    qsizetype m_maxLineLength;
    Overlong m_overlong;
    bool m_failed = false;
    bool m_discarding = false; // inside an overlong line (Skip)
    int m_skipped = 0;
};

} // namespace protocol
