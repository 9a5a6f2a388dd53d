/*
 * Resamples incoming blocks to the target's rate and channels and hands them to one of two
 * writers, which open creates by format. write and close use that writer without a null check, so
 * open must come first.
 */
#include "client/RecordingFile.h"

RecordingFile::RecordingFile(const Target &target)
    : m_target(target), m_resampler(target.sampleRate, target.channels)
{
}

RecordingFile::~RecordingFile() = default;

bool RecordingFile::open(const QString &path, std::uint32_t format)
{
    m_path = path;
    if (format == kOggFormat) {
        m_ogg = std::make_unique<voice::OggOpusFileWriter>();
        return m_ogg->open(path, m_target.sampleRate, m_target.channels, m_target.bitrate);
    }
    // Every format other than Ogg lands here; isSupportedFormat is the caller's check.
    m_wave = std::make_unique<voice::WaveFileWriter>();
    return m_wave->open(path, m_target.sampleRate, m_target.channels);
}

bool RecordingFile::pathWasTaken() const
{
    return m_ogg ? m_ogg->pathWasTaken() : m_wave && m_wave->pathWasTaken();
}

bool RecordingFile::write(std::span<const std::int16_t> samples, int inputRate, int inputChannels)
{
    // Cleared but kept as a member, so its memory is reused between blocks.
    m_converted.clear();
    if (!m_resampler.process(samples, inputRate, inputChannels, m_converted))
        return false;
    return m_ogg ? m_ogg->write(m_converted) : m_wave->write(m_converted);
}

bool RecordingFile::close()
{
    return m_ogg ? m_ogg->close() : m_wave->close();
}
