/*
 * Samples are appended behind a 44-byte header, which is rewritten in place as the audio grows.
 * open() writes it for an empty file, write() counts what the file took and patches the header
 * once enough has gathered, and close() patches it a last time. The first failed write sets
 * m_failed, which refuses further writes until the next open() and makes close() return false.
 */
#include "voice/WaveFileWriter.h"

#include "voice/RecordingFileLink.h"

#include <QFileInfo>
#include <QtEndian>

#include <array>

namespace voice {

namespace {
constexpr qint64 kHeaderSize = 44;
// The RIFF size field has 32 bits and counts 36 header bytes plus the audio, so the audio may
// reach 4294967295 - 36 = 4294967259 bytes.
constexpr qint64 kMaxDataBytes = 0xFFFFFFFFLL - (kHeaderSize - 8);

void put16(char *at, std::uint16_t v) { qToLittleEndian(v, at); }
void put32(char *at, std::uint32_t v) { qToLittleEndian(v, at); }
} // namespace

WaveFileWriter::~WaveFileWriter()
{
    // The result is lost here; a caller that needs to know whether the file is complete calls
    // close() itself.
    close();
}

bool WaveFileWriter::open(const QString &path, int sampleRate, int channels, int patchIntervalMs)
{
    close();
    m_pathWasTaken = false;
    if (sampleRate <= 0 || (channels != 1 && channels != 2))
        return false;
    m_file.setFileName(path);
    // Unbuffered: what write() accepted is the system's, whatever stops this process.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        // exists() follows links, so a link to a missing file needs the second test to count as a
        // taken name.
        const QFileInfo info(path);
        m_pathWasTaken = info.exists() || info.isSymLink();
        return false;
    }
    m_sampleRate = sampleRate;
    m_channels = channels;
    m_writtenBytes = 0;
    m_bytesSincePatch = 0;
    m_failed = false;
    const qint64 bytesPerSecond = qint64(sampleRate) * channels * 2;
    // 48000 Hz stereo makes 192000 bytes a second, so 1000 ms patches after each 192000 bytes. The
    // lower bound is one frame.
    m_patchIntervalBytes = std::max<qint64>(bytesPerSecond * std::max(patchIntervalMs, 1) / 1000, channels * 2);
    if (!writeHeader()) {
        m_file.close();
        m_file.remove();
        return false;
    }
    return true;
}

qint64 WaveFileWriter::dataBytes() const
{
    // A short write can end inside a frame: with 2 channels, 4098 written bytes count as 4096. The
    // max() avoids a division by zero before the first open.
    const qint64 frameBytes = std::max(m_channels, 1) * 2;
    return m_writtenBytes - m_writtenBytes % frameBytes;
}

bool WaveFileWriter::writeHeader()
{
    std::array<char, kHeaderSize> h{};
    const int blockAlign = m_channels * 2;
    const qint64 data = dataBytes();
    std::copy_n("RIFF", 4, h.data());
    put32(h.data() + 4, std::uint32_t(kHeaderSize - 8 + data));
    std::copy_n("WAVEfmt ", 8, h.data() + 8);
    put32(h.data() + 16, 16);
    put16(h.data() + 20, 1); // PCM
    put16(h.data() + 22, std::uint16_t(m_channels));
    put32(h.data() + 24, std::uint32_t(m_sampleRate));
    put32(h.data() + 28, std::uint32_t(m_sampleRate) * std::uint32_t(blockAlign));
    put16(h.data() + 32, std::uint16_t(blockAlign));
    put16(h.data() + 34, 16);
    std::copy_n("data", 4, h.data() + 36);
    put32(h.data() + 40, std::uint32_t(data));
    // The header overwrites bytes the file has already, so it can be written
    // on a full disk too.
    const bool ok = m_file.seek(0) && m_file.write(h.data(), kHeaderSize) == kHeaderSize;
    // The seek below comes first in its condition, so the position returns to the end of the audio
    // even when the header write failed.
    m_bytesSincePatch = 0;
    // Patched about once a second: the moment to see that the file was
    // deleted meanwhile, before more goes into nothing.
    return m_file.seek(kHeaderSize + m_writtenBytes) && ok && RecordingFileLink::isLinked(m_file);
}

bool WaveFileWriter::write(std::span<const std::int16_t> samples)
{
    // isOpen() is tested first because m_channels is 0 before the first open, and the modulo would
    // divide by zero.
    if (!m_file.isOpen() || m_failed || samples.size() % std::size_t(m_channels) != 0)
        return false;
    const qint64 bytes = qint64(samples.size()) * 2;
    if (m_writtenBytes + bytes > kMaxDataBytes) {
        m_failed = true;
        writeHeader();
        return false;
    }
    QByteArray little(bytes, Qt::Uninitialized);
    qToLittleEndian<std::int16_t>(samples.data(), qsizetype(samples.size()), little.data());
    const qint64 written = m_file.write(little);
    // write() returns -1 on an error, which must not be added; a partial count must.
    if (written > 0)
        m_writtenBytes += written;
    if (written != bytes) {
        // A full disk or a file size limit: keep what got there playable.
        m_failed = true;
        writeHeader();
        return false;
    }
    m_bytesSincePatch += bytes;
    if (m_bytesSincePatch >= m_patchIntervalBytes && !writeHeader()) {
        m_failed = true;
        return false;
    }
    return true;
}

bool WaveFileWriter::close()
{
    if (!m_file.isOpen())
        return true;
    // writeHeader() stands first so that the header is patched even after a failed write.
    const bool ok = writeHeader() && !m_failed;
    m_file.close();
    return ok && m_file.error() == QFileDevice::NoError;
}

} // namespace voice
