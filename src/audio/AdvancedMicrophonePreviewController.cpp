#include "audio/AdvancedMicrophonePreviewController.h"

#include "audio/AdvancedMicrophoneAudioEngine.h"
#include "audio/PreviewPlaybackBuffer.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QMediaDevices>

namespace {

// What the system reports when the preview cannot play: Qt tells only the
// kind of failure and the output it happened on, so say those.
QString playbackFailure(const QAudioDevice &output, QAudio::Error error)
{
    switch (error) {
    case QAudio::OpenError:
        //: %1 is the sound output's name.
        return qtTrId("preferences.audio.advanced.error.playbackOpen").arg(output.description());
    case QAudio::IOError:
        //: %1 is the sound output's name.
        return qtTrId("preferences.audio.advanced.error.playbackIO").arg(output.description());
    case QAudio::NoError:
    case QAudio::UnderrunError:
    case QAudio::FatalError:
        break;
    }
    //: %1 is the sound output's name.
    return qtTrId("preferences.audio.advanced.error.playbackFailed").arg(output.description());
}

} // namespace

AdvancedMicrophonePreviewController::AdvancedMicrophonePreviewController(QObject *parent)
    : QObject(parent)
    , m_buffer(std::make_shared<PreviewPlaybackBuffer>(maxScheduledBuffers))
{
}

AdvancedMicrophonePreviewController::~AdvancedMicrophonePreviewController()
{
    stop();
}

std::optional<AdvancedMicrophoneAudioEngineError> AdvancedMicrophonePreviewController::start(
    const AdvancedMicrophoneAudioConfiguration &configuration)
{
    using Code = AdvancedMicrophoneAudioEngineError::Code;
    stop();
    if (!m_captureEngine) {
        // The engine goes before this controller (see the member order), so
        // its capture thread never calls into a controller that is gone.
        m_captureEngine = std::make_unique<AdvancedMicrophoneAudioEngine>(
            [this](const AdvancedMicrophoneAudioChunk &chunk) { enqueue(chunk); });
    }
    const auto started = m_captureEngine->startLocked(configuration);
    if (!started.succeeded())
        return started.error;

    // The engine never resamples: play at the rate the device delivers.
    const auto running = m_captureEngine->currentConfiguration();
    const double rate = running ? running->targetFormat.sampleRate : configuration.targetFormat.sampleRate;
    QAudioFormat format;
    format.setSampleFormat(QAudioFormat::Int16);
    format.setSampleRate(static_cast<int>(rate));
    format.setChannelCount(configuration.targetFormat.channels < 2 ? 1 : configuration.targetFormat.channels);
    if (!format.isValid()) {
        m_captureEngine->stopLocked();
        return Code::queueCreationFailed;
    }

    const QAudioDevice output = QMediaDevices::defaultAudioOutput();
    if (output.isNull()) {
        m_captureEngine->stopLocked();
        return AdvancedMicrophoneAudioEngineError(Code::playbackEngineStartFailed,
                                                  qtTrId("preferences.audio.advanced.error.noPlaybackOutput"));
    }
    m_buffer->reset(format);
    m_buffer->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    m_sink = new QAudioSink(output, format, this);
    // The sink's own buffer adds to the delay: keep it near 80 ms.
    m_sink->setBufferSize(format.bytesForDuration(80000));
    m_sink->start(m_buffer.get());
    if (m_sink->error() != QAudio::NoError || m_sink->state() == QAudio::StoppedState) {
        const QString failure = playbackFailure(output, m_sink->error());
        stop();
        return AdvancedMicrophoneAudioEngineError(Code::playbackEngineStartFailed, failure);
    }
    return std::nullopt;
}

void AdvancedMicrophonePreviewController::stop()
{
    if (m_captureEngine)
        m_captureEngine->stopLocked();
    if (m_sink) {
        m_sink->stop();
        delete m_sink;
        m_sink = nullptr;
    }
    m_buffer->reset(std::nullopt);
    m_buffer->close();
}

bool AdvancedMicrophonePreviewController::isRunning() const
{
    return m_sink != nullptr;
}

std::optional<QAudioFormat> AdvancedMicrophonePreviewController::playbackFormat() const
{
    return m_buffer->format();
}

int AdvancedMicrophonePreviewController::scheduledBufferCount() const
{
    return m_buffer->scheduledCount();
}

qint32 AdvancedMicrophonePreviewController::activeStreamID() const
{
    return m_captureEngine ? m_captureEngine->activeStreamID() : 0;
}

std::optional<AdvancedMicrophoneAudioConfiguration> AdvancedMicrophonePreviewController::captureConfiguration() const
{
    return m_captureEngine ? m_captureEngine->currentConfiguration() : std::nullopt;
}

void AdvancedMicrophonePreviewController::enqueue(const AdvancedMicrophoneAudioChunk &chunk)
{
    const qsizetype samples = static_cast<qsizetype>(chunk.sampleCount) * chunk.channels;
    if (chunk.sampleCount <= 0 || samples > static_cast<qsizetype>(chunk.samples.size()))
        return;
    // Interleaved 16-bit, as the sink plays it.
    const QByteArray pcm(reinterpret_cast<const char *>(chunk.samples.data()),
                         samples * static_cast<qsizetype>(sizeof(int16_t)));
    m_buffer->enqueue(chunk.sampleRate, chunk.channels, pcm);
}
