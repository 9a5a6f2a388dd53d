#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

// One message of a private conversation.
struct PrivateChatMessage
{
    QUuid id;
    qint32 peerUserID = 0;
    QString peerDisplayName;
    qint32 senderUserID = 0;
    QString senderDisplayName;
    QString message;
    bool isOwnMessage = false;
    QDateTime receivedAt;
    // Why the server refused the user's own message; empty unless it did.
    QString deliveryError;

    bool isUndelivered() const { return !deliveryError.isEmpty(); }

    bool operator==(const PrivateChatMessage &) const = default;
};
