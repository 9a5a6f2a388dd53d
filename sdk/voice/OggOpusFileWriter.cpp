#include "voice/OggOpusFileWriter.h"

#include <opusenc.h>

#include <QFile>

#include <algorithm>

namespace voice {

OggOpusFileWriter::~OggOpusFileWriter()
{
    close();
}

bool OggOpusFileWriter::open(const QString &path, int sampleRate, int channels, int bitrate)
{
    close();
    if (sampleRate < 100 || sampleRate > 768000 || (channels != 1 && channels != 2))
        return false;
    OggOpusComments *comments = ope_comments_create();
    if (!comments)
        return false;
    int error = OPE_OK;
    m_encoder = ope_encoder_create_file(QFile::encodeName(path).constData(), comments, sampleRate, channels, 0, &error);
    ope_comments_destroy(comments);
    if (!m_encoder || error != OPE_OK) {
        if (m_encoder)
            ope_encoder_destroy(m_encoder);
        m_encoder = nullptr;
        return false;
    }
    ope_encoder_ctl(m_encoder, OPUS_SET_BITRATE(std::clamp(bitrate, 6000, 510000)));
    m_channels = channels;
    return true;
}

bool OggOpusFileWriter::write(std::span<const std::int16_t> samples)
{
    if (!m_encoder || samples.size() % std::size_t(m_channels) != 0)
        return false;
    const int frames = int(samples.size() / std::size_t(m_channels));
    return frames == 0 || ope_encoder_write(m_encoder, samples.data(), frames) == OPE_OK;
}

bool OggOpusFileWriter::close()
{
    if (!m_encoder)
        return true;
    const bool ok = ope_encoder_drain(m_encoder) == OPE_OK;
    ope_encoder_destroy(m_encoder);
    m_encoder = nullptr;
    return ok;
}

} // namespace voice
