/*
 * Opens a microphone, collects its bytes on a capture queue of its own and turns them into
 * numbered chunks for the handler. The bytes are cut into whole frames, converted to float blocks,
 * gathered to chunk length and finished by the processing chain with the settings of the moment.
 * Starting and stopping swap the run's state under one lock. That lock is let go before each wait
 * on the capture queue, because the capture thread takes it too and the two would otherwise block
 * each other.
 */
#include "audio/AdvancedMicrophoneAudioEngine.h"

#include "audio/CaptureSink.h"
#include "platform/DispatchQueue.h"
#include "audio/InputAudioDeviceResolver.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <limits>

AdvancedMicrophoneAudioEngine::AdvancedMicrophoneAudioEngine(ChunkHandler onAudioChunk)
    : m_onAudioChunk(std::move(onAudioChunk))
    , m_captureQueue(std::make_unique<DispatchQueue>(QStringLiteral("com.quillmere.microphone.capture")))
{
}

AdvancedMicrophoneAudioEngine::~AdvancedMicrophoneAudioEngine()
{
    // The capture thread refers to this engine; end the run before it goes.
    stopLocked();
}

int AdvancedMicrophoneAudioEngine::chunkTargetFrames(double sampleRate, qint32 txIntervalMSec)
{
    // 48000 Hz at 20 ms gives 960 frames; at 60 ms the interval counts as 40 and gives 1920; 8000
    // Hz at 20 ms gives 160, which is raised to 256.
    const double frames = sampleRate * std::min<qint32>(txIntervalMSec, 40) / 1000.0;
    return std::max(256, static_cast<int>(frames));
}

double AdvancedMicrophoneAudioEngine::captureSampleRate(double deviceRate, double requestedRate)
{
    if (deviceRate > 0)
        return deviceRate;
    return requestedRate > 0 ? requestedRate : 48000.0;
}

qint32 AdvancedMicrophoneAudioEngine::streamIDAfter(qint32 streamID)
{
    // Wraps to 1 because 0 stands for no active run, and adding to the largest value would
    // overflow.
    return streamID == std::numeric_limits<qint32>::max() ? 1 : streamID + 1;
}

AdvancedMicrophoneAudioEngine::StartResult AdvancedMicrophoneAudioEngine::startLocked(
    const AdvancedMicrophoneAudioConfiguration &configuration)
{
    using Code = AdvancedMicrophoneAudioEngineError::Code;
    // The former run must be over before the capture fields below change, since its thread reads
    // them without the lock.
    stopLocked();
    if (configuration.device.inputChannels <= 0)
        return {0, Code::deviceUnavailable};
    const std::optional<QAudioDevice> device = InputAudioDeviceResolver::audioDevice(configuration.device.uid);
    if (!device)
        return {0, Code::deviceUnavailable};

    const QAudioFormat preferred = device->preferredFormat();
    // The larger count wins: a device listed with 1 channel whose preferred format has 2 is opened
    // with 2.
    const int channels = std::max(configuration.device.inputChannels, preferred.channelCount());
    const double rate = captureSampleRate(preferred.sampleRate(), configuration.targetFormat.sampleRate);
    QAudioFormat format;
    format.setSampleRate(static_cast<int>(rate));
    format.setChannelCount(channels);
    bool supported = false;
    // Rate and channels stay fixed; only the sample format varies, and the first one the device
    // supports is taken, float before the integer formats.
    for (const auto sampleFormat : {QAudioFormat::Float, QAudioFormat::Int16, QAudioFormat::Int32}) {
        format.setSampleFormat(sampleFormat);
        if (device->isFormatSupported(format)) {
            supported = true;
            break;
        }
    }
    if (!supported)
        return {0, Code::deviceUnavailable};

    m_captureFormat = format;
    m_channelCount = channels;
    // Part of a frame left from the last run would shift every sample of this one.
    m_pendingBytes.clear();
    // Sized once for the largest piece handleCapturedBytes converts, so capturing never has to
    // grow it.
    m_renderBuffer.assign(static_cast<size_t>(CaptureAccumulator::kRenderBufferFrames * channels), 0.0f);
    m_accumulator.reset(channels, chunkTargetFrames(rate, configuration.targetFormat.txIntervalMSec));

    AdvancedMicrophoneAudioConfiguration opened = configuration;
    opened.device.inputChannels = channels;
    opened.device.nominalSampleRate = rate;
    opened.targetFormat.sampleRate = rate;

    qint32 streamID = 0;
    {
        std::lock_guard lock(m_stateLock);
        m_currentConfiguration = opened;
        streamID = m_nextStreamID;
        // The number is used up even if the start fails later, so the next attempt gets another
        // one.
        m_nextStreamID = streamIDAfter(streamID);
        m_activeStreamID = streamID;
    }

    std::shared_ptr<EchoCanceller> canceller;
    // Built outside the lock, with at least one channel. The start does not check the result:
    // without a canceller the run goes on.
    if (configuration.echoCancellationEnabled)
        canceller = EchoCanceller::create({static_cast<int>(rate), std::max(configuration.targetFormat.channels, 1)});
    {
        std::lock_guard lock(m_stateLock);
        m_echoCanceller = canceller;
    }

    QAudioSource *source = nullptr;
    CaptureSink *sink = nullptr;
    bool started = false;
    // The source, sink and timer are created on the capture thread so that their events are
    // handled there. The call waits, which lets the block fill these locals by reference.
    m_captureQueue->sync([&] {
        source = new QAudioSource(*device, format);
        sink = new CaptureSink(this);
        sink->open(QIODevice::WriteOnly);
        // Publish before starting: the first write checks for a running source.
        {
            std::lock_guard lock(m_stateLock);
            m_source = source;
            m_sink = sink;
        }
        // Collected on our own clock: Qt collects once per fragment the sound
        // server grants, which some sources make 40 ms or more, and voice
        // handed over in such bursts outruns the listener's jitter buffer.
        // Qt deletes the device it hands out whenever the source closes.
        const QPointer<QIODevice> captured = source->start();
        if (captured) {
            const auto collect = [captured, sink] {
                if (!captured)
                    return;
                const QByteArray bytes = captured->readAll();
                if (!bytes.isEmpty())
                    sink->write(bytes);
            };
            // The timer belongs to the source and is deleted with it.
            auto *clock = new QTimer(source);
            clock->setTimerType(Qt::PreciseTimer);
            QObject::connect(clock, &QTimer::timeout, sink, collect);
            // Both signals drain the same device. Whichever comes second finds nothing to read,
            // and the empty result is not written.
            QObject::connect(captured.data(), &QIODevice::readyRead, sink, collect);
            clock->start(kCapturePollMs);
        }
        started = captured && source->error() == QAudio::NoError && source->state() != QAudio::StoppedState;
    });
    if (!started) {
        {
            // The state is withdrawn before the objects are released, so a block arriving in
            // between is dropped.
            std::lock_guard lock(m_stateLock);
            m_source = nullptr;
            m_sink = nullptr;
            m_echoCanceller.reset();
            m_currentConfiguration.reset();
            m_activeStreamID = 0;
        }
        releaseSource(source, sink);
        return {0, Code::engineStartFailed};
    }
    return {streamID, std::nullopt};
}

// Takes the run's state away under the lock, then waits on the capture thread for the objects to
// be deleted. A second call finds null pointers and returns without waiting.
void AdvancedMicrophoneAudioEngine::stopLocked()
{
    QAudioSource *source = nullptr;
    CaptureSink *sink = nullptr;
    {
        std::lock_guard lock(m_stateLock);
        m_echoCanceller.reset();
        source = std::exchange(m_source, nullptr);
        sink = std::exchange(m_sink, nullptr);
        m_currentConfiguration.reset();
        m_activeStreamID = 0;
    }
    releaseSource(source, sink);
}

void AdvancedMicrophoneAudioEngine::releaseSource(QAudioSource *source, CaptureSink *sink)
{
    if (!source && !sink)
        return;
    // Writes arrive on the capture thread; once this returns none is pending.
    m_captureQueue->sync([source, sink] {
        if (source)
            source->stop();
        // The source goes before the sink and takes its timer along, so nothing is left that could
        // write to a deleted sink.
        delete source;
        delete sink;
    });
}

void AdvancedMicrophoneAudioEngine::updateInputGainDB(double gainDB)
{
    std::lock_guard lock(m_stateLock);
    if (m_currentConfiguration)
        m_currentConfiguration->inputGainDB = gainDB;
}

std::optional<AdvancedMicrophoneAudioConfiguration> AdvancedMicrophoneAudioEngine::currentConfiguration() const
{
    std::lock_guard lock(m_stateLock);
    return m_currentConfiguration;
}

qint32 AdvancedMicrophoneAudioEngine::activeStreamID() const
{
    std::lock_guard lock(m_stateLock);
    return m_activeStreamID;
}

std::shared_ptr<EchoCanceller> AdvancedMicrophoneAudioEngine::echoCanceller() const
{
    std::lock_guard lock(m_stateLock);
    // The caller shares ownership, so a canceller in use outlives a stop that resets the member.
    return m_echoCanceller;
}

void AdvancedMicrophoneAudioEngine::feedEchoReference(const int16_t *samples, int frames, int channels,
                                                      int sampleRate, EchoCanceller::ReferenceSource source)
{
    // Our own reference keeps the canceller alive while it is fed.
    if (const auto canceller = echoCanceller())
        canceller->feedReference(samples, frames, channels, sampleRate, source);
}

void AdvancedMicrophoneAudioEngine::handleCapturedBytes(const char *data, qint64 length)
{
    const int bytesPerFrame = m_captureFormat.bytesPerFrame();
    if (bytesPerFrame <= 0 || length <= 0)
        return;
    // A write may end inside a frame; the rest waits for the next write.
    m_pendingBytes.append(data, length);
    // Only whole frames count: with 4 bytes per frame, 10 pending bytes give 2 frames and leave 2
    // bytes for the next write.
    const int frames = static_cast<int>(m_pendingBytes.size() / bytesPerFrame);
    const int channels = m_channelCount;
    const auto flush = [this, channels](const float *interleaved, int flushedFrames) {
        processInterleavedAudio(interleaved, flushedFrames, channels);
    };
    // Long writes are converted in pieces that fit the render buffer. A piece that cannot be
    // converted is left out but still counted as done, so the loop ends and its bytes are removed
    // below.
    for (int done = 0; done < frames;) {
        const int piece = std::min(CaptureAccumulator::kRenderBufferFrames, frames - done);
        const char *bytes = m_pendingBytes.constData() + static_cast<qsizetype>(done) * bytesPerFrame;
        if (CaptureProcessingChain::copySamplesToInterleavedBuffer(bytes, m_captureFormat.sampleFormat(), piece,
                                                                   channels, m_renderBuffer.data()))
            m_accumulator.append(m_renderBuffer.data(), piece, flush);
        done += piece;
    }
    m_pendingBytes.remove(0, static_cast<qsizetype>(frames) * bytesPerFrame);
}

// Copies the settings, stream number and canceller under the lock, then processes without it. A
// gain change therefore waits for the next block, the canceller stays alive through this one, and
// the handler may read the engine's state without blocking itself.
void AdvancedMicrophoneAudioEngine::processInterleavedAudio(const float *interleavedData, int frameCount,
                                                            int availableChannels)
{
    AdvancedMicrophoneAudioConfiguration configuration;
    qint32 streamID = 0;
    std::shared_ptr<EchoCanceller> canceller;
    {
        std::lock_guard lock(m_stateLock);
        // Blocks arriving while stopping are dropped.
        if (!m_source || !m_currentConfiguration || m_activeStreamID <= 0)
            return;
        configuration = *m_currentConfiguration;
        streamID = m_activeStreamID;
        canceller = m_echoCanceller;
    }
    auto chunk = m_chain.process(interleavedData, frameCount, availableChannels, configuration, streamID,
                                 canceller.get());
    // The chain may yield no chunk for a block; the handler is then not called.
    if (chunk && m_onAudioChunk)
        m_onAudioChunk(*chunk);
}
