#pragma once

#include "audio/AdvancedMicrophoneAudioChunk.h"
#include "audio/AdvancedMicrophoneAudioConfiguration.h"
#include "audio/AdvancedMicrophoneAudioEngineError.h"
#include "audio/CaptureAccumulator.h"
#include "audio/CaptureProcessingChain.h"
#include "audio/EchoCanceller.h"

#include <QAudioFormat>
#include <QByteArray>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class CaptureSink;
class DispatchQueue;
class QAudioSource;

// Captures one input device through QAudioSource and hands a steady stream of
// 16-bit chunks to onAudioChunk, on the engine's capture thread. The owner
// serialises start, stop and gain changes; the lock guards the run's state
// against the capture thread. Destroying the engine stops it first.
class AdvancedMicrophoneAudioEngine
{
public:
    using ChunkHandler = std::function<void(const AdvancedMicrophoneAudioChunk &)>;

    // How often captured audio is collected from the sound server: the
    // capture's share of the mouth-to-ear delay, and how evenly it is sent.
    static constexpr int kCapturePollMs = 10;

    struct StartResult
    {
        qint32 streamID = 0;
        std::optional<AdvancedMicrophoneAudioEngineError> error;
        bool succeeded() const { return !error; }
    };

    explicit AdvancedMicrophoneAudioEngine(ChunkHandler onAudioChunk);
    ~AdvancedMicrophoneAudioEngine();

    AdvancedMicrophoneAudioEngine(const AdvancedMicrophoneAudioEngine &) = delete;
    AdvancedMicrophoneAudioEngine &operator=(const AdvancedMicrophoneAudioEngine &) = delete;

    // Stops any run, opens the configured device and starts capturing.
    StartResult startLocked(const AdvancedMicrophoneAudioConfiguration &configuration);
    // Safe when idle. When it returns, no block of the run is processed any more.
    void stopLocked();
    // Takes effect at the next block; ignored while idle.
    void updateInputGainDB(double gainDB);

    // The run as actually opened: the device's channel count, and its rate as
    // both the device's and the target rate.
    std::optional<AdvancedMicrophoneAudioConfiguration> currentConfiguration() const;
    qint32 activeStreamID() const;
    std::shared_ptr<EchoCanceller> echoCanceller() const;

    // The one entry point for far-end reference blocks (speaker tap or the
    // conference playback); dropped while the run has no canceller.
    void feedEchoReference(const int16_t *samples, int frames, int channels, int sampleRate,
                           EchoCanceller::ReferenceSource source);

    // Frames that complete a chunk: rate × min(interval, 40 ms), at least 256.
    static int chunkTargetFrames(double sampleRate, qint32 txIntervalMSec);
    // The device's rate; the requested rate, then 48000 Hz, when it reports none.
    static double captureSampleRate(double deviceRate, double requestedRate);
    // 1, 2, … 2147483647, 1, …
    static qint32 streamIDAfter(qint32 streamID);

private:
    friend class CaptureSink;

    // Capture thread.
    void handleCapturedBytes(const char *data, qint64 length);
    void processInterleavedAudio(const float *interleavedData, int frameCount, int availableChannels);

    void releaseSource(QAudioSource *source, CaptureSink *sink);

    const ChunkHandler m_onAudioChunk;
    std::unique_ptr<DispatchQueue> m_captureQueue;

    // Guarded by m_stateLock.
    mutable std::mutex m_stateLock;
    QAudioSource *m_source = nullptr; // lives on the capture thread
    CaptureSink *m_sink = nullptr;
    std::optional<AdvancedMicrophoneAudioConfiguration> m_currentConfiguration;
    qint32 m_nextStreamID = 1;
    qint32 m_activeStreamID = 0;
    std::shared_ptr<EchoCanceller> m_echoCanceller;

    // Capture thread while running, owner while idle.
    QAudioFormat m_captureFormat;
    int m_channelCount = 0;
    QByteArray m_pendingBytes;
    std::vector<float> m_renderBuffer;
    CaptureAccumulator m_accumulator;
    CaptureProcessingChain m_chain;
};
