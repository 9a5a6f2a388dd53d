#pragma once

#include <QIODevice>

class AdvancedMicrophoneAudioEngine;

// The device QAudioSource writes captured bytes into, on the capture thread.
class CaptureSink : public QIODevice
{
    Q_OBJECT
public:
    explicit CaptureSink(AdvancedMicrophoneAudioEngine *engine);

protected:
    qint64 readData(char *data, qint64 maxLength) override;
    qint64 writeData(const char *data, qint64 length) override;

private:
    // Not owned: the engine deletes this sink on the capture thread before it
    // goes, so no write can reach a destroyed engine.
    AdvancedMicrophoneAudioEngine *const m_engine;
};
