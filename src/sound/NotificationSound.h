#pragma once

#include <QList>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <optional>

// The conference events that have a notification sound. The declared order is
// the order in which sounds are listed and loaded; the raw value of each case
// is the base name of its WAV file and the text it is stored as.
enum class NotificationSound {
    newUser,
    removeUser,
    userMessage,
    userMessageSent,
    channelMessage,
    channelMessageSent,
    serverLost,
    loggedOn,
    loggedOff,
    broadcastMessage,
    fileUpdate,
    fileTxComplete,
    questionMode,
    hotkey,
    voiceActOn,
    voiceActOff,
    muteAll,
    unmuteAll,
    intercept,
    interceptEnd,
    txQueueStart,
    txQueueStop,
    voxEnable,
    voxDisable,
    voxMeEnable,
    voxMeDisable,
};

using NotificationSoundSet = QSet<NotificationSound>;

// Every sound, in declared order (26 entries).
const QList<NotificationSound> &allNotificationSounds();

// The raw value, e.g. "newuser" for newUser and "interceptEnd" for interceptEnd.
QString rawValue(NotificationSound sound);

// The sound whose raw value is exactly text (case-sensitive); none otherwise.
std::optional<NotificationSound> notificationSoundFromRawValue(const QString &text);

// Sounds hash by their raw value, as they are stored by it.
size_t qHash(NotificationSound sound, size_t seed = 0) noexcept;

Q_DECLARE_METATYPE(NotificationSound)
