#pragma once

#include "audio/AdvancedMicrophoneAudioConfiguration.h"
#include "audio/AdvancedMicrophoneAudioEngineError.h"

#include <QAudioFormat>
#include <QObject>

#include <memory>
#include <optional>

class AdvancedMicrophoneAudioEngine;
class PreviewPlaybackBuffer;
class QAudioSink;
struct AdvancedMicrophoneAudioChunk;

// Lets the user hear the microphone as the conference would: a capture
// engine of its own (device, channel preset, gain, 16-bit conversion) whose
// chunks play at once through the default output. At most twelve chunks wait
// for playback; later ones are dropped until the output catches up, which
// keeps the delay short. start() and stop() run on the main thread.
class AdvancedMicrophonePreviewController : public QObject
{
    Q_OBJECT

public:
    static constexpr int maxScheduledBuffers = 12;

    explicit AdvancedMicrophonePreviewController(QObject *parent = nullptr);
    ~AdvancedMicrophonePreviewController() override;

    // Stops any preview, then starts capture and playback. After a failure
    // nothing runs.
    std::optional<AdvancedMicrophoneAudioEngineError> start(const AdvancedMicrophoneAudioConfiguration &configuration);
    // Safe when nothing runs.
    void stop();

    bool isRunning() const;
    // The format chunks play in: 16-bit at the capture rate with the target's
    // channel count; none while stopped.
    std::optional<QAudioFormat> playbackFormat() const;
    // Chunks handed to playback and not yet consumed.
    int scheduledBufferCount() const;
    // The stream of the capture run, 0 while stopped.
    qint32 activeStreamID() const;
    // The capture run as opened (at the device's rate); none while stopped.
    std::optional<AdvancedMicrophoneAudioConfiguration> captureConfiguration() const;

private:
    void enqueue(const AdvancedMicrophoneAudioChunk &chunk);

    // The run's: chunks wait in a buffer of its own that goes with its sink.
    // Both are cleared before the sink stops, since Qt 6.4's sink runs this
    // thread's events (its own queued feed among them) while it stops and
    // goes; it goes later, not at once. The buffer never ends, so Qt never
    // drains the sink, and no late answer can land on it once it has gone.
    // The capture thread reads m_buffer only while capture runs.
    PreviewPlaybackBuffer *m_buffer = nullptr;
    QAudioSink *m_sink = nullptr;
    // Created on first use; declared last so that it stops before the rest goes.
    std::unique_ptr<AdvancedMicrophoneAudioEngine> m_captureEngine;
};
