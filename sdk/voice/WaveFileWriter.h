#pragma once

#include <QFile>
#include <QString>

#include <cstdint>
#include <span>

namespace voice {

// Writes 16-bit PCM WAV files as audio arrives. The header's sizes are
// patched on close and also every patchIntervalBytes of audio, so a file
// cut short by a crash still plays up to the last patch.
class WaveFileWriter
{
public:
    static constexpr qint64 kDefaultPatchIntervalBytes = 256 * 1024;

    WaveFileWriter() = default;
    ~WaveFileWriter();
    WaveFileWriter(const WaveFileWriter &) = delete;
    WaveFileWriter &operator=(const WaveFileWriter &) = delete;

    // Creates or truncates the file. False when it cannot be written or the
    // format is not a positive rate with 1 or 2 channels.
    bool open(const QString &path, int sampleRate, int channels,
              qint64 patchIntervalBytes = kDefaultPatchIntervalBytes);
    // Interleaved samples of the opened channel count. False when closed, on a
    // write error, or when the file would pass the format's 4 GiB limit.
    bool write(std::span<const std::int16_t> samples);
    // Patches the header and closes. False when the header could not be written.
    bool close();

    bool isOpen() const { return m_file.isOpen(); }
    qint64 dataBytes() const { return m_dataBytes; }
    QString path() const { return m_file.fileName(); }

private:
    bool writeHeader();

    QFile m_file;
    int m_sampleRate = 0;
    int m_channels = 0;
    qint64 m_dataBytes = 0;
    qint64 m_patchInterval = kDefaultPatchIntervalBytes;
    qint64 m_bytesSincePatch = 0;
};

} // namespace voice
