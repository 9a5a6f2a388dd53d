#pragma once

#include "model/PrivateChatMessage.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

// The messages exchanged with one peer, oldest first.
struct PrivateConversation
{
    // Names the conversation for as long as it lives: an automatic
    // reconnection keeps it, while its peer comes back under another user id.
    QUuid id;
    // The peer's user id on the server now; below 1 while the peer of a
    // conversation kept through a reconnection has not been found again.
    qint32 peerUserID = 0;
    QString peerDisplayName;
    QList<PrivateChatMessage> messages;
    bool hasUnreadMessages = false;
    bool isPeerCurrentlyOnline = false;
    QDateTime lastActivityAt;
    // The conversations with the same person that became this one when a
    // reconnection found him again: what the user typed in them is this
    // one's now.
    QList<QUuid> foldedConversationIDs;

    bool operator==(const PrivateConversation &) const = default;
};
