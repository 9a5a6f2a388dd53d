#include "voice/WaveFileWriter.h"

#include <QtEndian>

#include <array>

namespace voice {

namespace {
constexpr qint64 kHeaderSize = 44;
constexpr qint64 kMaxDataBytes = 0xFFFFFFFFLL - (kHeaderSize - 8);

void put16(char *at, std::uint16_t v) { qToLittleEndian(v, at); }
void put32(char *at, std::uint32_t v) { qToLittleEndian(v, at); }
} // namespace

WaveFileWriter::~WaveFileWriter()
{
    close();
}

bool WaveFileWriter::open(const QString &path, int sampleRate, int channels, qint64 patchIntervalBytes)
{
    close();
    if (sampleRate <= 0 || (channels != 1 && channels != 2))
        return false;
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    m_sampleRate = sampleRate;
    m_channels = channels;
    m_dataBytes = 0;
    m_bytesSincePatch = 0;
    m_patchInterval = std::max<qint64>(patchIntervalBytes, 1);
    if (!writeHeader()) {
        m_file.close();
        return false;
    }
    return true;
}

bool WaveFileWriter::writeHeader()
{
    std::array<char, kHeaderSize> h{};
    const int blockAlign = m_channels * 2;
    std::copy_n("RIFF", 4, h.data());
    put32(h.data() + 4, std::uint32_t(kHeaderSize - 8 + m_dataBytes));
    std::copy_n("WAVEfmt ", 8, h.data() + 8);
    put32(h.data() + 16, 16);
    put16(h.data() + 20, 1); // PCM
    put16(h.data() + 22, std::uint16_t(m_channels));
    put32(h.data() + 24, std::uint32_t(m_sampleRate));
    put32(h.data() + 28, std::uint32_t(m_sampleRate) * std::uint32_t(blockAlign));
    put16(h.data() + 32, std::uint16_t(blockAlign));
    put16(h.data() + 34, 16);
    std::copy_n("data", 4, h.data() + 36);
    put32(h.data() + 40, std::uint32_t(m_dataBytes));
    const qint64 end = m_file.pos();
    if (!m_file.seek(0) || m_file.write(h.data(), kHeaderSize) != kHeaderSize)
        return false;
    const bool ok = m_file.seek(std::max(end, kHeaderSize));
    m_file.flush();
    m_bytesSincePatch = 0;
    return ok;
}

bool WaveFileWriter::write(std::span<const std::int16_t> samples)
{
    if (!m_file.isOpen() || samples.size() % std::size_t(m_channels) != 0)
        return false;
    const qint64 bytes = qint64(samples.size()) * 2;
    if (m_dataBytes + bytes > kMaxDataBytes)
        return false;
    QByteArray little(bytes, Qt::Uninitialized);
    qToLittleEndian<std::int16_t>(samples.data(), qsizetype(samples.size()), little.data());
    if (m_file.write(little) != bytes)
        return false;
    m_dataBytes += bytes;
    m_bytesSincePatch += bytes;
    if (m_bytesSincePatch >= m_patchInterval)
        return writeHeader();
    return true;
}

bool WaveFileWriter::close()
{
    if (!m_file.isOpen())
        return true;
    const bool ok = writeHeader();
    m_file.close();
    return ok && m_file.error() == QFileDevice::NoError;
}

} // namespace voice
