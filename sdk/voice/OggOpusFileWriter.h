#pragma once

#include <QFile>
#include <QString>

#include <cstdint>
#include <span>

struct OggOpusEnc;

namespace voice {

// Writes recordings as Ogg files with Opus (the SDK's channel-codec format),
// page by page as audio arrives. A page reaches the system at most
// kMaxPageDelayMs of audio after its first sample, so a file cut short by a
// crash or a full disk still plays all but about that much. A file deleted
// while it is written (or its folder) fails as a full disk does, at the next
// page.
class OggOpusFileWriter
{
public:
    static constexpr int kMaxPageDelayMs = 500;

    OggOpusFileWriter() = default;
    ~OggOpusFileWriter();
    OggOpusFileWriter(const OggOpusFileWriter &) = delete;
    OggOpusFileWriter &operator=(const OggOpusFileWriter &) = delete;

    // sampleRate is the rate of the samples given to write() (any rate; the
    // file is coded at Opus' rates); bitrate in bit/s, as the channel's codec
    // says. Creates the file, which must not exist yet. False when it exists
    // (pathWasTaken()), cannot be created or the format is invalid.
    bool open(const QString &path, int sampleRate, int channels, int bitrate);
    // Interleaved samples of the opened channel count; false when closed,
    // on an encoder or write error, when a page finds the file deleted, or
    // when samples are not whole frames.
    bool write(std::span<const std::int16_t> samples);
    // Codes what is left and closes; false when that failed or a write had.
    bool close();

    bool isOpen() const { return m_encoder != nullptr; }
    bool pathWasTaken() const { return m_pathWasTaken; }

private:
    static int writePage(void *self, const unsigned char *data, std::int32_t length);
    static int closeStream(void *self);

    OggOpusEnc *m_encoder = nullptr;
    QFile m_file;
    int m_channels = 0;
    int m_sampleRate = 0;
    qint64 m_framesWritten = 0;
    bool m_failed = false;
    bool m_pathWasTaken = false;
};

} // namespace voice
