#pragma once

#include <QString>

#include <cstdint>
#include <span>

struct OggOpusEnc;

namespace voice {

// Writes recordings as Ogg files with Opus (the SDK's channel-codec format),
// page by page as audio arrives, so a file cut short still plays up to its
// last page.
class OggOpusFileWriter
{
public:
    OggOpusFileWriter() = default;
    ~OggOpusFileWriter();
    OggOpusFileWriter(const OggOpusFileWriter &) = delete;
    OggOpusFileWriter &operator=(const OggOpusFileWriter &) = delete;

    // sampleRate is the rate of the samples given to write() (any rate; the
    // file is coded at Opus' rates); bitrate in bit/s, as the channel's codec
    // says. False when the file cannot be created or the format is invalid.
    bool open(const QString &path, int sampleRate, int channels, int bitrate);
    // Interleaved samples of the opened channel count; false when closed,
    // on an encoder error or when samples are not whole frames.
    bool write(std::span<const std::int16_t> samples);
    // Codes what is left and closes; false when that failed.
    bool close();

    bool isOpen() const { return m_encoder != nullptr; }

private:
    OggOpusEnc *m_encoder = nullptr;
    int m_channels = 0;
};

} // namespace voice
