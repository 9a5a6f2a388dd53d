/*
 * Maps announcement modes to their stored texts and back, and lists the modes offered for choice.
 * Reading searches through rawValue, so each text is written in one place and the two directions
 * cannot drift apart.
 */
#include "settings/BackgroundMessageAnnouncementMode.h"

QString rawValue(BackgroundMessageAnnouncementMode mode)
{
    switch (mode) {
    case BackgroundMessageAnnouncementMode::nativeVoiceOver:
        return QStringLiteral("nativeVoiceOver");
    case BackgroundMessageAnnouncementMode::systemNotification:
        return QStringLiteral("systemNotification");
    case BackgroundMessageAnnouncementMode::macOSTextToSpeech:
        return QStringLiteral("macOSTextToSpeech");
    case BackgroundMessageAnnouncementMode::voiceOverAppleScript:
        return QStringLiteral("voiceOverAppleScript");
    }
    // Reached only by a value outside the enumeration.
    return {};
}

std::optional<BackgroundMessageAnnouncementMode>
backgroundMessageAnnouncementModeFromRawValue(const QString &text)
{
    // A new mode has to be added to this list too, or its text would be written but not read back.
    for (auto mode : {BackgroundMessageAnnouncementMode::nativeVoiceOver,
                      BackgroundMessageAnnouncementMode::systemNotification,
                      BackgroundMessageAnnouncementMode::macOSTextToSpeech,
                      BackgroundMessageAnnouncementMode::voiceOverAppleScript}) {
        if (rawValue(mode) == text)
            return mode;
    }
    return std::nullopt;
}

const QList<BackgroundMessageAnnouncementMode> &allBackgroundMessageAnnouncementModes()
{
    static const QList<BackgroundMessageAnnouncementMode> offered{
        BackgroundMessageAnnouncementMode::systemNotification,
        BackgroundMessageAnnouncementMode::macOSTextToSpeech,
        BackgroundMessageAnnouncementMode::voiceOverAppleScript};
    return offered;
}
