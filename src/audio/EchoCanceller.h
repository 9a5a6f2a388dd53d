#pragma once

#include "audio/WebRtcAec.h"

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Removes the speakers' sound from the microphone and suppresses noise. It
// frames both streams into 10 ms frames for the processor: the near end
// (capture thread) and the far-end reference (speaker tap or the conference's
// mixed playback). Shared by reference; callers hold a reference for the
// duration of each call.
class EchoCanceller
{
public:
    struct Configuration
    {
        int sampleRate = 0;
        int channels = 0;
        friend bool operator==(const Configuration &, const Configuration &) = default;
    };

    // Where a reference block comes from. The speaker tap hears everything the
    // system plays and wins; the conference playback is used while no tap
    // block has arrived recently.
    enum class ReferenceSource { speakerTap, conferencePlayback };

    // Null when the processor cannot be created or the configuration yields no
    // whole frame.
    static std::shared_ptr<EchoCanceller> create(const Configuration &configuration);
    // The same with another tuning than the shipped one (measurements).
    static std::shared_ptr<EchoCanceller> create(const Configuration &configuration, const WebRtcAecTuning &tuning);
    ~EchoCanceller();

    EchoCanceller(const EchoCanceller &) = delete;
    EchoCanceller &operator=(const EchoCanceller &) = delete;

    const Configuration &configuration() const { return m_config; }
    int frameSize() const { return m_frameSize; }

    // count samples at the configured rate and channel count. Returns every
    // whole processed frame completed by this call (possibly none). Input of
    // any length is taken; a long block is worked through in slices.
    std::vector<int16_t> processCapture(const int16_t *samples, int count);

    // count frames of interleaved samples with their own channel count and
    // rate (0 or less: the configured rate). Other channel counts are mixed
    // down or spread to the configured count.
    void feedReference(const int16_t *samples, int count, int channels, int sampleRate,
                       ReferenceSource source = ReferenceSource::speakerTap);

    qint64 referenceFramesFed() const { return m_referenceFramesFed.load(); }
    qint64 captureFramesProcessed() const { return m_captureFramesProcessed.load(); }

    // Linear interpolation of one block from fromRate to toRate, carrying no
    // state between blocks. Returns the output frames (count × ratio,
    // truncated); out grows to hold them and never shrinks.
    static int resampleBlock(const int16_t *samples, int count, int channels, int fromRate,
                             int toRate, std::vector<int16_t> &out);

    // The 2 s cap of the reference backlog, in samples.
    int renderAccumulatorMaxSamples() const { return m_renderAccumulatorMaxSamples; }

    // Test seam: where the time for the speaker tap's hold over the conference
    // playback comes from (the steady clock unless replaced).
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    void setClock(Clock clock);

private:
    EchoCanceller(const Configuration &configuration, WebRtcAecHandle *handle);

    bool acceptsSource(ReferenceSource source);
    void logDiagnosticsIfNeeded(int refRate, int refChannels);

    const Configuration m_config;
    const int m_frameSize;
    WebRtcAecHandle *const m_aec;

    // Far end, serialised by m_renderMutex: the tap's thread and the session
    // core's queue may both deliver.
    std::mutex m_renderMutex;
    std::vector<int16_t> m_renderAccumulator;
    const int m_renderAccumulatorMaxSamples;
    std::vector<int16_t> m_channelBuffer;
    std::vector<int16_t> m_resampleBuffer;
    Clock m_clock = [] { return std::chrono::steady_clock::now(); };
    std::chrono::steady_clock::time_point m_lastSpeakerTapBlock{};
    bool m_hasSpeakerTapBlock = false;
    double m_lastDiagnosticTime = 0;

    // Near end: capture thread only.
    std::vector<int16_t> m_captureAccumulator;
    int m_captureWriteIndex = 0;
    std::vector<int16_t> m_frameBuffer;

    std::atomic<qint64> m_referenceFramesFed{0};
    std::atomic<qint64> m_captureFramesProcessed{0};
};
