#pragma once

#include "voice/AudioResampler.h"
#include "voice/OggOpusFileWriter.h"
#include "voice/WaveFileWriter.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// One open recording file with the conversion to its format. It may be
// opened on one thread and written on another, one at a time.
class RecordingFile
{
public:
    // The file formats written: 1 Ogg with Opus, 2 WAV.
    static constexpr std::uint32_t kOggFormat = 1;
    static constexpr std::uint32_t kWaveFormat = 2;
    static bool isSupportedFormat(std::uint32_t format) { return format == kOggFormat || format == kWaveFormat; }

    struct Target
    {
        int sampleRate = 48000;
        int channels = 1;
        int bitrate = 64000; // Ogg only
    };

    explicit RecordingFile(const Target &target);
    ~RecordingFile();
    RecordingFile(const RecordingFile &) = delete;
    RecordingFile &operator=(const RecordingFile &) = delete;

    // Creates the file, which must not exist yet.
    bool open(const QString &path, std::uint32_t format);
    // After a failed open: another file had that name.
    bool pathWasTaken() const;
    // Interleaved blocks at inputRate with inputChannels.
    bool write(std::span<const std::int16_t> samples, int inputRate, int inputChannels);
    bool close();
    const QString &path() const { return m_path; }

private:
    Target m_target;
    voice::AudioResampler m_resampler;
    std::unique_ptr<voice::WaveFileWriter> m_wave;
    std::unique_ptr<voice::OggOpusFileWriter> m_ogg;
    std::vector<std::int16_t> m_converted;
    QString m_path;
};
