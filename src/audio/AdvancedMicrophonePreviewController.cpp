#include "audio/AdvancedMicrophonePreviewController.h"

#include "audio/AdvancedMicrophoneAudioEngine.h"
#include "audio/PreviewPlaybackBuffer.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QCoreApplication>
#include <QMediaDevices>

#include <utility>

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
{
}

AdvancedMicrophonePreviewController::~AdvancedMicrophonePreviewController()
{
    stop();
    // Sinks still waiting to go, now while this controller is whole: deleted
    // with it they would run events after its members went. They run events
    // as they go, their own pending deletes among them unless taken back first.
    const QList<QAudioSink *> waiting = findChildren<QAudioSink *>(Qt::FindDirectChildrenOnly);
    for (QAudioSink *sink : waiting)
        QCoreApplication::removePostedEvents(sink, QEvent::DeferredDelete);
    qDeleteAll(waiting);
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
    // Before the capture starts: chunks find it, and drop until it has a format.
    m_buffer = new PreviewPlaybackBuffer(maxScheduledBuffers);
    const auto started = m_captureEngine->startLocked(configuration);
    if (!started.succeeded()) {
        stop();
        return started.error;
    }

    // The engine never resamples: play at the rate the device delivers.
    const auto running = m_captureEngine->currentConfiguration();
    const double rate = running ? running->targetFormat.sampleRate : configuration.targetFormat.sampleRate;
    QAudioFormat format;
    format.setSampleFormat(QAudioFormat::Int16);
    format.setSampleRate(static_cast<int>(rate));
    format.setChannelCount(configuration.targetFormat.channels < 2 ? 1 : configuration.targetFormat.channels);
    if (!format.isValid()) {
        stop();
        return Code::queueCreationFailed;
    }

    const QAudioDevice output = QMediaDevices::defaultAudioOutput();
    if (output.isNull()) {
        stop();
        return AdvancedMicrophoneAudioEngineError(Code::playbackEngineStartFailed,
                                                  qtTrId("preferences.audio.advanced.error.noPlaybackOutput"));
    }
    m_buffer->reset(format);
    m_buffer->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    m_sink = new QAudioSink(output, format, this);
    m_buffer->setParent(m_sink);
    // The sink's own buffer adds to the delay: keep it near 80 ms.
    m_sink->setBufferSize(format.bytesForDuration(80000));
    m_sink->start(m_buffer);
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
    PreviewPlaybackBuffer *buffer = std::exchange(m_buffer, nullptr);
    QAudioSink *sink = std::exchange(m_sink, nullptr);
    if (!sink) {
        delete buffer;
        return;
    }
    sink->stop();
    sink->deleteLater();
}

bool AdvancedMicrophonePreviewController::isRunning() const
{
    return m_sink != nullptr;
}

std::optional<QAudioFormat> AdvancedMicrophonePreviewController::playbackFormat() const
{
    return m_buffer ? m_buffer->format() : std::nullopt;
}

int AdvancedMicrophonePreviewController::scheduledBufferCount() const
{
    return m_buffer ? m_buffer->scheduledCount() : 0;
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
    if (m_buffer)
        m_buffer->enqueue(chunk.sampleRate, chunk.channels, pcm);
}
