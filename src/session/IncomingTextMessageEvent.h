#pragma once

#include <QString>

enum class IncomingTextMessageKind { privateMessage, channelMessage, broadcastMessage };

// One message from another user, for the background announcement.
struct IncomingTextMessageEvent
{
    IncomingTextMessageKind kind = IncomingTextMessageKind::channelMessage;
    QString senderName;
    QString content;

    bool operator==(const IncomingTextMessageEvent &) const = default;
};
