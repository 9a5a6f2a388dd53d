#pragma once

#include <QString>

#include <utility>

// A capture failure with its localised description: the text of its case,
// or what the system said about the failure when there is such a text.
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
    AdvancedMicrophoneAudioEngineError(Code code, QString systemDescription)
        : m_code(code)
        , m_systemDescription(std::move(systemDescription))
    {
    }

    Code code() const { return m_code; }
    const char *localizationKey() const;
    // Empty unless the system described the failure.
    const QString &systemDescription() const { return m_systemDescription; }
    QString localizedDescription() const;

    bool operator==(const AdvancedMicrophoneAudioEngineError &) const = default;

private:
    Code m_code;
    QString m_systemDescription;
};
