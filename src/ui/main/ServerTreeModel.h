#pragma once

#include "model/ConnectedServerChannel.h"
#include "model/ServerTreeNode.h"

#include <QAbstractItemModel>
#include <QHash>
#include <memory>
#include <optional>
#include <vector>

// The channel tree of a session snapshot as an item model: under each channel
// its users first, then its sub-channels, in the snapshot's order.
//
// A new tree is applied in proportion to what changed: a row whose channel or
// user changed reports dataChanged, a user or channel that came or went is
// inserted or removed, one that moved is moved. Rows that did not change stay
// as they are, so the view keeps its expansion, its selection and the screen
// reader's place. Only reset() starts over.
class ServerTreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum Role {
        // NodeKind of the row.
        NodeKindRole = Qt::UserRole + 1,
        // The channel's or the user's id.
        NodeIDRole,
        // A channel's topic; empty for users.
        TopicRole,
    };
    enum class NodeKind { channel, user };

    explicit ServerTreeModel(QObject *parent = nullptr);
    ~ServerTreeModel() override;

    // Replaces the whole tree (a model reset).
    void reset(const QList<ConnectedServerChannel> &rootChannels);
    // Brings the tree to the given channels, changing only what differs.
    void apply(const QList<ConnectedServerChannel> &rootChannels);
    // Updates one user's talking and mute flags in place; true when the row changed.
    bool setUserAudioState(qint32 userID, bool isTalking, bool isMuted);

    // The tree node of a row (the channel or user value it shows), or none.
    std::optional<ServerTreeNode> node(const QModelIndex &index) const;
    const ConnectedServerUser *user(const QModelIndex &index) const;
    const ConnectedServerChannel *channel(const QModelIndex &index) const;
    // The row of a channel or a user, wherever it is in the tree (also inside
    // collapsed branches); invalid when there is none.
    QModelIndex indexForChannel(qint32 channelID) const;
    QModelIndex indexForUser(qint32 userID) const;

    // The row texts, shared with the channel and user actions.
    static QString visualChannelText(const ConnectedServerChannel &channel);
    static QString visualUserText(const ConnectedServerUser &user);
    static QString accessibilityText(const ServerTreeNode &node);

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    struct Node;

    Node *nodeAt(const QModelIndex &index) const;
    QModelIndex indexOf(const Node *node) const;
    std::unique_ptr<Node> makeChannelNode(const ConnectedServerChannel &channel, Node *parent);
    std::unique_ptr<Node> makeUserNode(const ConnectedServerUser &user, Node *parent);
    void registerSubtree(Node *node);
    void unregisterSubtree(Node *node);
    void syncChildren(Node *parent, const QList<ConnectedServerUser> &users,
                      const QList<ConnectedServerChannel> &channels);
    void updateChannel(Node *node, const ConnectedServerChannel &channel);
    void updateUser(Node *node, const ConnectedServerUser &user);
    void refreshTexts(Node *node);

    std::unique_ptr<Node> m_root;
    QHash<qint32, Node *> m_channels;
    QHash<qint32, Node *> m_users;
};
