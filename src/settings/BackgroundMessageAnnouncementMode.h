#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <optional>

// How an event is announced while the application is in the background.
// `nativeVoiceOver` is an older stored value: it still reads, but the
// preferences turn it into `systemNotification`, and it is never offered.
enum class BackgroundMessageAnnouncementMode {
    nativeVoiceOver,
    systemNotification,
    macOSTextToSpeech,
    voiceOverAppleScript,
};

// The stored text: the case name.
QString rawValue(BackgroundMessageAnnouncementMode mode);
// Any of the four texts, compared exactly; anything else is none.
std::optional<BackgroundMessageAnnouncementMode>
backgroundMessageAnnouncementModeFromRawValue(const QString &text);
// The three modes offered for choice, in display order.
const QList<BackgroundMessageAnnouncementMode> &allBackgroundMessageAnnouncementModes();

inline size_t qHash(BackgroundMessageAnnouncementMode mode, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(mode), seed);
}
