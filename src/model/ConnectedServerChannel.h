#pragma once

#include "model/ConnectedServerUser.h"

#include <QList>
#include <QString>

// One channel of a session snapshot's tree. Wherever the tree is walked, a
// channel's users come before its sub-channels.
struct ConnectedServerChannel
{
    qint32 id = 0;
    // 0 for the root channel.
    qint32 parentID = 0;
    // The root channel carries the server's name.
    QString name;
    QString topic;
    bool isPasswordProtected = false;
    bool isHidden = false;
    bool isCurrentChannel = false;
    // Names from the root channel down to this one, both included.
    QList<QString> pathComponents;
    QList<ConnectedServerChannel> children;
    QList<ConnectedServerUser> users;

    // Field by field, as a defaulted comparison would; written out because the
    // comparison of the list of sub-channels needs the complete type.
    bool operator==(const ConnectedServerChannel &other) const;

    // Users of this channel and, recursively, of all its sub-channels.
    int totalUserCount() const;
};
