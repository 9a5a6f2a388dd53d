#pragma once

#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

// One event of the session history, its message already localised.
struct SessionHistoryEntry
{
    // Stored and compared by the case name (see rawValue()); the order is
    // that of allKinds().
    enum class Kind {
        connected,
        disconnected,
        connectionLost,
        joinedChannel,
        leftChannel,
        userLoggedIn,
        userLoggedOut,
        userJoinedChannel,
        userLeftChannel,
        kickedFromServer,
        kickedFromChannel,
        privateMessageReceived,
        channelMessageReceived,
        broadcastSent,
        broadcastReceived,
        autoAwayActivated,
        autoAwayDeactivated,
        subscriptionChanged,
        interceptSubscriptionChanged,
        fileAdded,
        fileRemoved,
        transmissionBlocked,
    };

    // A group of kinds switched together in the announcement filters.
    struct KindGroup
    {
        QString id;
        QString localizationKey;
        QList<Kind> kinds;

        bool operator==(const KindGroup &) const = default;
    };

    QUuid id;
    Kind kind = Kind::connected;
    QString message;
    QDateTime timestamp;
    std::optional<qint32> channelID;
    std::optional<qint32> userID;

    bool operator==(const SessionHistoryEntry &) const = default;

    // The kind whose case name is exactly the text, else none.
    static std::optional<Kind> kindFromRawValue(const QString &text);
    static const QList<Kind> &allKinds();
    // Every kind but the four message kinds, in case order.
    static const QList<Kind> &announceableKinds();
    // The seven groups of the announceable kinds, in display order.
    static const QList<KindGroup> &announcementGroups();
};

// The case name, e.g. "connectionLost".
QString rawValue(SessionHistoryEntry::Kind kind);

inline size_t qHash(SessionHistoryEntry::Kind kind, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(kind), seed);
}
