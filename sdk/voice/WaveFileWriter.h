#pragma once

#include <QFile>
#include <QString>

#include <cstdint>
#include <span>

namespace voice {

// Writes 16-bit PCM WAV files as audio arrives. Every write goes straight to
// the system, and the header's sizes are patched on close and after every
// patch interval of audio, so a file cut short by a crash or a full disk
// still plays all but the last interval. A file deleted while it is written
// (or its folder) fails as a full disk does, at the next patch.
class WaveFileWriter
{
public:
    static constexpr int kDefaultPatchIntervalMs = 1000;

    WaveFileWriter() = default;
    ~WaveFileWriter();
    WaveFileWriter(const WaveFileWriter &) = delete;
    WaveFileWriter &operator=(const WaveFileWriter &) = delete;

    // Creates the file, which must not exist yet: nothing is ever written
    // over. False when it exists (pathWasTaken()), cannot be created, or the
    // format is not a positive rate with 1 or 2 channels.
    bool open(const QString &path, int sampleRate, int channels, int patchIntervalMs = kDefaultPatchIntervalMs);
    // Interleaved samples of the opened channel count. False when closed, on a
    // write error, when the file would pass the format's 4 GiB limit, or when
    // a patch finds the file deleted; after a failure the header covers what
    // reached the file and nothing more is written.
    bool write(std::span<const std::int16_t> samples);
    // Patches the header and closes. False when the header could not be
    // written, a write had failed or the file has been deleted.
    bool close();

    bool isOpen() const { return m_file.isOpen(); }
    // After a failed open: another file had that name.
    bool pathWasTaken() const { return m_pathWasTaken; }
    // Audio bytes in the file, whole frames only.
    qint64 dataBytes() const;
    QString path() const { return m_file.fileName(); }

private:
    bool writeHeader();

    QFile m_file;
    int m_sampleRate = 0;
    int m_channels = 0;
    qint64 m_writtenBytes = 0; // after the header, as the system took them
    qint64 m_patchIntervalBytes = 0;
    qint64 m_bytesSincePatch = 0;
    bool m_failed = false;
    bool m_pathWasTaken = false;
};

} // namespace voice
