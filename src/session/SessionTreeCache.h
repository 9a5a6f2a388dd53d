#pragma once

#include "model/ConnectedServerChannel.h"
#include "model/UserSubscriptionOption.h"
#include "TeamTalkSdk.h"

#include <QCollator>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

// The snapshot's channel tree, kept from one build to the next so that a
// change costs what it touched. The users and channels marked as changed are
// read again, the channels they touch are rebuilt with their ancestors, and
// every other channel is shared, subtree and all, with the last tree. The tree
// is always the one SessionTreeBuilder would build from the same state.
class SessionTreeCache
{
public:
    // Where the tree comes from: the SDK in the controller, plain lists in tests.
    struct Source
    {
        std::function<QList<Channel>()> channels;
        std::function<QList<User>()> users;
        std::function<std::optional<Channel>(qint32 channelID)> channel;
        std::function<std::optional<User>(qint32 userID)> user;
        std::function<bool(qint32 userID, qint32 channelID)> isChannelOperator;
        qint32 rootChannelID = 0;
        qint32 currentChannelID = 0;
        qint32 ownUserID = 0;
        // The root channel's name in the tree.
        QString serverName;
        bool voiceTransmissionEnabled = false;
    };

    SessionTreeCache();

    // The next update reads every channel and user.
    void invalidateAll();
    // Forgets everything; the next update reads everything.
    void clear();
    void markUserChanged(qint32 userID);
    void markChannelChanged(qint32 channelID);

    // Brings the tree in line with the source. Besides the marked users and
    // channels, the own user is always read again; a new root, own user or
    // server name reads everything.
    void update(const Source &source);

    const QList<ConnectedServerChannel> &rootChannels() const { return m_rootChannels; }
    // Every user known, in the tree or not: display name and subscriptions.
    const QHash<qint32, QString> &displayNames() const { return m_displayNames; }
    // Every user as the last update read it, in the tree or not.
    const QHash<qint32, ConnectedServerUser> &users() const { return m_users; }
    const QHash<qint32, QMap<UserSubscriptionOption, bool>> &subscriptionStates() const { return m_subscriptions; }
    // As read by the last update.
    const std::optional<User> &ownUser() const { return m_ownUser; }
    std::optional<Channel> channel(qint32 channelID) const;

private:
    // What an update has to build again.
    struct Dirty
    {
        QSet<qint32> nodes;      // a channel's own fields
        QSet<qint32> users;      // a channel's list of users
        QSet<qint32> childOrder; // a channel's list of sub-channels
        QSet<qint32> subtrees;   // a channel and everything below it (its path changed)
        QSet<qint32> onPath;     // all of the above and their ancestors
    };

    void readAll(const Source &source);
    void applyChannel(qint32 channelID, const std::optional<Channel> &channel, Dirty &dirty);
    void applyUser(qint32 userID, const std::optional<User> &user, Dirty &dirty);
    void insertChannel(const Channel &channel);
    void insertUser(const User &user);
    void addAncestors(Dirty &dirty) const;

    QList<ConnectedServerChannel> buildLevel(qint32 parentID, const QList<QString> &path, bool rebuildAll,
                                             const Dirty &dirty);
    ConnectedServerChannel buildNode(qint32 channelID, const QList<QString> &path, bool rebuildAll,
                                     const Dirty &dirty);
    QList<ConnectedServerUser> placeUsers(qint32 channelID, const QList<QString> &path);
    QList<qint32> sortedChildren(qint32 parentID, bool resort);

    QCollator m_collator;
    const Source *m_source = nullptr;

    bool m_readAll = true;
    QSet<qint32> m_changedUsers;
    QSet<qint32> m_changedChannels;

    qint32 m_rootChannelID = 0;
    qint32 m_currentChannelID = 0;
    qint32 m_ownUserID = 0;
    QString m_serverName;
    bool m_voiceTransmissionEnabled = false;
    std::optional<User> m_ownUser;

    QHash<qint32, Channel> m_channels;
    QHash<qint32, QString> m_channelNames;
    QHash<qint32, QList<qint32>> m_childIDsByParent;
    QHash<qint32, QList<qint32>> m_sortedChildIDs;
    // Without the fields that depend on where the user is shown.
    QHash<qint32, ConnectedServerUser> m_users;
    QHash<qint32, QList<qint32>> m_userIDsByChannel;
    QHash<qint32, QString> m_displayNames;
    QHash<qint32, QMap<UserSubscriptionOption, bool>> m_subscriptions;

    // The last built node of every channel built so far, subtree included.
    QHash<qint32, ConnectedServerChannel> m_nodes;
    QList<ConnectedServerChannel> m_rootChannels;
};
