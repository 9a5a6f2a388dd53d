#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <optional>

// One message of the channel chat; it lives for one connection.
struct ChannelChatMessage
{
    QUuid id;
    qint32 channelID = 0;
    qint32 senderUserID = 0;
    QString senderDisplayName;
    QString message;
    bool isOwnMessage = false;
    QDateTime receivedAt;
    // Why the server refused the user's own message; empty unless it did.
    QString deliveryError;

    bool isUndelivered() const { return !deliveryError.isEmpty(); }

    bool operator==(const ChannelChatMessage &) const = default;

    // Every field under its own name: the id as upper-case UUID text, the date
    // as seconds since 2001-01-01 00:00 UTC; "deliveryError" only when set.
    QJsonObject toJson() const;
    // All keys but "deliveryError" are required; a missing key or a wrong type
    // gives none.
    static std::optional<ChannelChatMessage> fromJson(const QJsonObject &object);
};
