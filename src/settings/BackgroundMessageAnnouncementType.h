#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

// The four kinds of events that have a background announcement mode.
enum class BackgroundMessageAnnouncementType {
    privateMessages,
    channelMessages,
    broadcastMessages,
    sessionHistory,
};

// The identity: the localisation key of the kind's label.
QString id(BackgroundMessageAnnouncementType type);
const QList<BackgroundMessageAnnouncementType> &allBackgroundMessageAnnouncementTypes();

inline size_t qHash(BackgroundMessageAnnouncementType type, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(type), seed);
}
