#pragma once

#include "model/SessionHistoryEntry.h"

#include <QJsonObject>
#include <QSet>
#include <optional>

// Which events the connected-server view announces through the screen reader.
struct VoiceOverAnnouncementPreferences
{
    bool channelMessagesEnabled = true;
    bool privateMessagesEnabled = true;
    bool broadcastMessagesEnabled = true;
    // History kinds that are not announced.
    QSet<SessionHistoryEntry::Kind> disabledSessionHistoryKinds;

    bool operator==(const VoiceOverAnnouncementPreferences &) const = default;

    // The four current keys; the kinds sorted by case order so the text is stable.
    QJsonObject toJson() const;
    // Every key optional. Without "disabledSessionHistoryKinds" the older
    // "sessionHistoryEnabled" = false disables every announceable kind.
    static std::optional<VoiceOverAnnouncementPreferences> fromJson(const QJsonObject &object,
                                                                    QString *error = nullptr);
};
