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

    bool operator==(const PrivateChatMessage &) const = default;
};
