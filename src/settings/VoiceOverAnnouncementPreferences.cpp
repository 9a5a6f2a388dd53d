/*
 * Turns the announcement switches into a JSON object and back. Reading sends the fields through
 * one JsonFieldReader, which gathers failures until the end, so the caller gets either a complete
 * set of preferences or none. Objects that carry only the older history switch are translated into
 * the set of disabled kinds, and the next toJson() writes them in the current form.
 */
#include "settings/VoiceOverAnnouncementPreferences.h"

#include "settings/JsonFieldReader.h"

#include <QJsonArray>

QJsonObject VoiceOverAnnouncementPreferences::toJson() const
{
    QJsonArray kinds;
    // Walks the fixed list of kinds instead of the set, because the iteration order of a QSet is
    // not defined.
    for (SessionHistoryEntry::Kind kind : SessionHistoryEntry::allKinds()) {
        if (disabledSessionHistoryKinds.contains(kind))
            kinds.append(rawValue(kind));
    }
    return QJsonObject{
        {QStringLiteral("channelMessagesEnabled"), channelMessagesEnabled},
        {QStringLiteral("privateMessagesEnabled"), privateMessagesEnabled},
        {QStringLiteral("broadcastMessagesEnabled"), broadcastMessagesEnabled},
        {QStringLiteral("disabledSessionHistoryKinds"), kinds},
    };
}

std::optional<VoiceOverAnnouncementPreferences>
VoiceOverAnnouncementPreferences::fromJson(const QJsonObject &object, QString *error)
{
    JsonFieldReader reader(object);
    VoiceOverAnnouncementPreferences result;
    result.channelMessagesEnabled = reader.boolean(QStringLiteral("channelMessagesEnabled")).value_or(true);
    result.privateMessagesEnabled = reader.boolean(QStringLiteral("privateMessagesEnabled")).value_or(true);
    result.broadcastMessagesEnabled =
        reader.boolean(QStringLiteral("broadcastMessagesEnabled")).value_or(true);

    if (const auto kinds = reader.array(QStringLiteral("disabledSessionHistoryKinds"))) {
        for (const QJsonValue &value : *kinds) {
            const auto kind = value.isString()
                ? SessionHistoryEntry::kindFromRawValue(value.toString())
                : std::nullopt;
            // A value that is not a string ends here too: one bad entry is recorded as a failure
            // instead of being dropped.
            if (!kind) {
                reader.fail(QStringLiteral("unknown session history kind"));
                break;
            }
            result.disabledSessionHistoryKinds.insert(*kind);
        }
    } else if (reader.ok()) {
        // Consulted only when no list was read and the reader has no failure so far. An empty list
        // counts as read, so it keeps all kinds announced even beside "sessionHistoryEnabled" =
        // false.
        const bool historyEnabled = reader.boolean(QStringLiteral("sessionHistoryEnabled")).value_or(true);
        if (!historyEnabled) {
            const auto &announceable = SessionHistoryEntry::announceableKinds();
            result.disabledSessionHistoryKinds = QSet<SessionHistoryEntry::Kind>(
                announceable.begin(), announceable.end());
        }
    }
    if (!reader.report(error))
        return std::nullopt;
    return result;
}
