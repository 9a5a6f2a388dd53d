/*
 * Turns history kinds into their stored names and back, and supplies ready-made lists of them.
 * Names and index-built lists rest on one table whose positions match the numeric values of the
 * enum, so the two must change together. The announcement groups are written out by hand instead.
 * Each list is built on first use and handed out by reference for the rest of the run.
 */
#include "model/SessionHistoryEntry.h"

#include <QtGlobal>
#include <array>

using Kind = SessionHistoryEntry::Kind;

namespace {

// Entry n must name the kind with value n: connectionLost is 2 and finds the third string.
// Renaming an entry makes kindFromRawValue() reject values stored under the old name.
const std::array<const char *, 22> kKindNames{
    "connected",
    "disconnected",
    "connectionLost",
    "joinedChannel",
    "leftChannel",
    "userLoggedIn",
    "userLoggedOut",
    "userJoinedChannel",
    "userLeftChannel",
    "kickedFromServer",
    "kickedFromChannel",
    "privateMessageReceived",
    "channelMessageReceived",
    "broadcastSent",
    "broadcastReceived",
    "autoAwayActivated",
    "autoAwayDeactivated",
    "subscriptionChanged",
    "interceptSubscriptionChanged",
    "fileAdded",
    "fileRemoved",
    "transmissionBlocked",
};

// announceableKinds() takes in every kind not named here, so a new message kind must be added to
// this test to stay out of it.
bool isMessageKind(Kind kind)
{
    return kind == Kind::privateMessageReceived || kind == Kind::channelMessageReceived
        || kind == Kind::broadcastSent || kind == Kind::broadcastReceived;
}

} // namespace

QString rawValue(Kind kind)
{
    return QString::fromLatin1(kKindNames[static_cast<size_t>(kind)]);
}

std::optional<Kind> SessionHistoryEntry::kindFromRawValue(const QString &text)
{
    // The comparison is exact: "fileAdded" stops at index 19, while "FileAdded" or an empty text
    // runs through to none.
    for (size_t index = 0; index < kKindNames.size(); ++index) {
        if (text == QLatin1String(kKindNames[index]))
            return static_cast<Kind>(index);
    }
    return std::nullopt;
}

const QList<Kind> &SessionHistoryEntry::allKinds()
{
    static const QList<Kind> all = [] {
        QList<Kind> list;
        for (size_t index = 0; index < kKindNames.size(); ++index)
            list.append(static_cast<Kind>(index));
        return list;
    }();
    return all;
}

const QList<Kind> &SessionHistoryEntry::announceableKinds()
{
    static const QList<Kind> announceable = [] {
        QList<Kind> list;
        for (Kind kind : allKinds()) {
            if (!isMessageKind(kind))
                list.append(kind);
        }
        return list;
    }();
    return announceable;
}

const QList<SessionHistoryEntry::KindGroup> &SessionHistoryEntry::announcementGroups()
{
    // Together the groups hold each of the 18 announceable kinds once (3+2+4+3+2+2+2). A new kind
    // must be put in a group by hand, although announceableKinds() picks it up by itself. The keys
    // are still untranslated ids: QT_TRID_NOOP only marks them for extraction.
    static const QList<KindGroup> groups{
        {QStringLiteral("connection"),
         QStringLiteral(QT_TRID_NOOP("preferences.historyEvents.group.connection")),
         {Kind::connected, Kind::disconnected, Kind::connectionLost}},
        {QStringLiteral("ownChannel"),
         QStringLiteral(QT_TRID_NOOP("preferences.historyEvents.group.ownChannel")),
         {Kind::joinedChannel, Kind::leftChannel}},
        {QStringLiteral("userPresence"),
         QStringLiteral(QT_TRID_NOOP("preferences.historyEvents.group.userPresence")),
         {Kind::userLoggedIn, Kind::userLoggedOut, Kind::userJoinedChannel,
          Kind::userLeftChannel}},
        {QStringLiteral("moderation"),
         QStringLiteral(QT_TRID_NOOP("preferences.historyEvents.group.moderation")),
         {Kind::kickedFromServer, Kind::kickedFromChannel, Kind::transmissionBlocked}},
        {QStringLiteral("status"),
         QStringLiteral(QT_TRID_NOOP("preferences.historyEvents.group.status")),
         {Kind::autoAwayActivated, Kind::autoAwayDeactivated}},
        {QStringLiteral("subscriptions"),
         QStringLiteral(QT_TRID_NOOP("preferences.historyEvents.group.subscriptions")),
         {Kind::subscriptionChanged, Kind::interceptSubscriptionChanged}},
        {QStringLiteral("files"),
         QStringLiteral(QT_TRID_NOOP("preferences.historyEvents.group.files")),
         {Kind::fileAdded, Kind::fileRemoved}},
    };
    return groups;
}
