#pragma once

#include <QString>

// A capture failure with its localised description.
class AdvancedMicrophoneAudioEngineError
{
public:
    enum class Code {
        deviceUnavailable,
        playbackRoutingUnavailable,
        playbackEngineStartFailed,
        queueCreationFailed,
        queueStartFailed,
        queueBufferAllocationFailed,
        engineStartFailed,
    };

    AdvancedMicrophoneAudioEngineError(Code code) : m_code(code) {}

    Code code() const { return m_code; }
    const char *localizationKey() const;
    QString localizedDescription() const;

    bool operator==(const AdvancedMicrophoneAudioEngineError &) const = default;

private:
    Code m_code;
};
