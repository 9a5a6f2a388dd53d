#pragma once

#include "model/ConnectedServerChannel.h"
#include "TeamTalkSdk.h"
#include "model/UserSubscriptionOption.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <functional>

// Turns the SDK's channel and user lists into the snapshot's channel tree.
// Pure: reads only its input.
class SessionTreeBuilder
{
public:
    struct Input
    {
        QList<Channel> channels;
        QList<User> users;
        qint32 rootChannelID = 0;
        qint32 currentChannelID = 0;
        qint32 ownUserID = 0;
        // The root channel's name in the tree.
        QString serverName;
        // The own user's talking flag follows voice transmission, not the SDK.
        bool voiceTransmissionEnabled = false;
        std::function<bool(qint32 userID, qint32 channelID)> isChannelOperator;
    };

    struct Result
    {
        QList<ConnectedServerChannel> rootChannels;
        // Nickname, else user name, by user id.
        QHash<qint32, QString> displayNames;
        QHash<qint32, QMap<UserSubscriptionOption, bool>> subscriptionStates;
    };

    static Result build(const Input &input);

    // Nickname when not empty, else user name.
    static QString displayName(const User &user);
    // "major.minor.patch" from the packed version.
    static QString clientVersion(quint32 packedVersion);
    static QMap<UserSubscriptionOption, bool> subscriptionStates(quint32 peerSubscriptions);
};
