#pragma once

#include "model/PrivateChatMessage.h"

#include <QDateTime>
#include <QList>
#include <QString>

// The messages exchanged with one peer, oldest first.
struct PrivateConversation
{
    qint32 peerUserID = 0;
    QString peerDisplayName;
    QList<PrivateChatMessage> messages;
    bool hasUnreadMessages = false;
    bool isPeerCurrentlyOnline = false;
    QDateTime lastActivityAt;

    bool operator==(const PrivateConversation &) const = default;
};
