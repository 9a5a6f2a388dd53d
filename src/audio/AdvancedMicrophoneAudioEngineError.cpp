/*
 * Turns a capture failure into text for the user: the system's own description if there is one,
 * otherwise the translation of the code's key. Some codes share a key.
 */
#include "audio/AdvancedMicrophoneAudioEngineError.h"

const char *AdvancedMicrophoneAudioEngineError::localizationKey() const
{
    switch (m_code) {
    case Code::deviceUnavailable:
        return QT_TRID_NOOP("preferences.audio.advanced.error.deviceUnavailable");
    case Code::playbackRoutingUnavailable:
    case Code::playbackEngineStartFailed:
        return QT_TRID_NOOP("connectedServer.audio.error.playbackInterceptionUnavailable");
    case Code::queueCreationFailed:
        return QT_TRID_NOOP("preferences.audio.advanced.error.queueCreationFailed");
    case Code::queueStartFailed:
    case Code::engineStartFailed:
        return QT_TRID_NOOP("preferences.audio.advanced.error.queueStartFailed");
    case Code::queueBufferAllocationFailed:
        return QT_TRID_NOOP("preferences.audio.advanced.error.queueBufferAllocationFailed");
    }
    // Reached only by a value outside the enumerators, since the switch covers each of them.
    return QT_TRID_NOOP("preferences.audio.advanced.error.deviceUnavailable");
}

QString AdvancedMicrophoneAudioEngineError::localizedDescription() const
{
    if (!m_systemDescription.isEmpty())
        return m_systemDescription;
    // The keys above are only marked for translation; the lookup happens here, in the language
    // loaded at the time of the call.
    return qtTrId(localizationKey());
}
