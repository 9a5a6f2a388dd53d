#include "voice/OggOpusFileWriter.h"

#include "voice/RecordingFileLink.h"

#include <opusenc.h>

#include <QFileInfo>

#include <algorithm>
#include <vector>

namespace voice {

namespace {
// The encoder's own delays, in samples at 48 kHz: what it holds before coding
// and what a page may gather before it is handed on.
constexpr int kDecisionDelaySamples = 48000 / 50;
constexpr int kMuxingDelaySamples = 48 * OggOpusFileWriter::kMaxPageDelayMs - kDecisionDelaySamples;
} // namespace

OggOpusFileWriter::~OggOpusFileWriter()
{
    close();
}

int OggOpusFileWriter::writePage(void *self, const unsigned char *data, std::int32_t length)
{
    auto *writer = static_cast<OggOpusFileWriter *>(self);
    // A page goes out about twice a second: the moment to see that the file
    // was deleted meanwhile, before more goes into nothing.
    if (writer->m_failed || !RecordingFileLink::isLinked(writer->m_file)) {
        writer->m_failed = true;
        return 1;
    }
    if (writer->m_file.write(reinterpret_cast<const char *>(data), length) != length) {
        writer->m_failed = true;
        return 1;
    }
    return 0;
}

int OggOpusFileWriter::closeStream(void *)
{
    return 0; // the file is closed by close(), which reports its errors
}

bool OggOpusFileWriter::open(const QString &path, int sampleRate, int channels, int bitrate)
{
    close();
    m_pathWasTaken = false;
    if (sampleRate < 100 || sampleRate > 768000 || (channels != 1 && channels != 2))
        return false;
    m_file.setFileName(path);
    // Unbuffered: every page handed on is the system's, whatever stops this process.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        const QFileInfo info(path);
        m_pathWasTaken = info.exists() || info.isSymLink();
        return false;
    }
    m_failed = false;
    const auto fail = [this] {
        if (m_encoder)
            ope_encoder_destroy(m_encoder);
        m_encoder = nullptr;
        m_file.close();
        m_file.remove(); // ours: it was created just now
        return false;
    };
    OggOpusComments *comments = ope_comments_create();
    if (!comments)
        return fail();
    static const OpusEncCallbacks callbacks{&OggOpusFileWriter::writePage, &OggOpusFileWriter::closeStream};
    int error = OPE_OK;
    m_encoder = ope_encoder_create_callbacks(&callbacks, this, comments, sampleRate, channels, 0, &error);
    ope_comments_destroy(comments);
    if (!m_encoder || error != OPE_OK)
        return fail();
    ope_encoder_ctl(m_encoder, OPUS_SET_BITRATE(std::clamp(bitrate, 6000, 510000)));
    if (ope_encoder_ctl(m_encoder, OPE_SET_DECISION_DELAY(kDecisionDelaySamples)) != OPE_OK
        || ope_encoder_ctl(m_encoder, OPE_SET_MUXING_DELAY(kMuxingDelaySamples)) != OPE_OK)
        return fail();
    // The headers at once: even a file cut short in its first second is an Ogg file.
    if (ope_encoder_flush_header(m_encoder) != OPE_OK || m_failed)
        return fail();
    m_channels = channels;
    m_sampleRate = sampleRate;
    m_framesWritten = 0;
    return true;
}

bool OggOpusFileWriter::write(std::span<const std::int16_t> samples)
{
    if (!m_encoder || m_failed || samples.size() % std::size_t(m_channels) != 0)
        return false;
    const int frames = int(samples.size() / std::size_t(m_channels));
    if (frames != 0 && ope_encoder_write(m_encoder, samples.data(), frames) != OPE_OK)
        m_failed = true;
    m_framesWritten += frames;
    return !m_failed;
}

bool OggOpusFileWriter::close()
{
    if (!m_encoder)
        return true;
    // The encoder cannot end a stream that holds no audio at all (it aborts
    // the program): a recording stopped at once holds a moment of silence.
    if (m_framesWritten == 0 && !m_failed) {
        const std::vector<std::int16_t> silence(std::size_t(m_sampleRate / 50 * m_channels), 0);
        write(silence);
    }
    const bool drained = !m_failed && ope_encoder_drain(m_encoder) == OPE_OK;
    ope_encoder_destroy(m_encoder);
    m_encoder = nullptr;
    m_file.close();
    return drained && !m_failed && m_file.error() == QFileDevice::NoError;
}

} // namespace voice
