#pragma once

#include "model/ConnectedServerChannel.h"
#include "TeamTalkSdk.h"
#include "model/UserSubscriptionOption.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <functional>

class QCollator;

// Turns the SDK's channel and user lists into the snapshot's channel tree.
// Pure: reads only its input. The pieces of a tree (a user, a channel, their
// order) are public so that SessionTreeCache builds them the same way.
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

    // The fields a user record gives by itself; place() adds those that depend
    // on where and to whom the user is shown.
    static ConnectedServerUser makeUser(const User &user);
    static void place(ConnectedServerUser &user, qint32 ownUserID, bool voiceTransmissionEnabled,
                      bool isChannelOperator, const QList<QString> &channelPath);
    // A channel without its users and sub-channels; name is its name in the tree.
    static ConnectedServerChannel makeChannel(const Channel &channel, const QString &name, qint32 currentChannelID,
                                              const QList<QString> &parentPath);
    // Siblings go by name (case-insensitive, in the collator's locale), then by id.
    static bool isOrderedBefore(const QCollator &collator, const QString &nameA, qint32 idA, const QString &nameB,
                                qint32 idB);
    // The root channel is named after the server.
    static QString treeName(const Channel &channel, qint32 rootChannelID, const QString &serverName);
    // A collator for the order above.
    static QCollator makeCollator();

    // Nickname when not empty, else user name.
    static QString displayName(const User &user);
    // "major.minor.patch" from the packed version.
    static QString clientVersion(quint32 packedVersion);
    static QMap<UserSubscriptionOption, bool> subscriptionStates(quint32 peerSubscriptions);
};
