/*
 * Keeps a tree of nodes that mirrors a session snapshot and answers Qt's item-view calls from it.
 * reset() builds the tree anew, while apply() walks it and turns differences into row removals,
 * moves, inserts and dataChanged. setUserAudioState changes one user between snapshots and marks
 * the channels above, so that the next apply() looks below them again. Model indexes and two
 * hashes by id hold plain pointers to nodes, so registering and unregistering must go along with
 * the row changes that bring or destroy them.
 */
#include "ui/main/ServerTreeModel.h"

#include "ui/common/UserStatusText.h"

#include <QFont>
#include <QSet>
#include <QStringList>

namespace {

qint64 channelKey(qint32 id)
{
    // A user and a channel may share an id, so a channel's key has bit 32 set: channel 5 gives
    // 4294967301, user 5 gives 5.
    return (qint64(1) << 32) | quint32(id);
}

qint64 userKey(qint32 id)
{
    // The unsigned cast keeps a negative id out of the upper half: -1 becomes 4294967295, with bit
    // 32 still clear.
    return quint32(id);
}

} // namespace

// One row of the tree, owning its child rows. Its address goes into model indexes and the hashes,
// so it must not change while the row lives; holding children by unique_ptr lets the vector shift
// without moving them.
struct ServerTreeModel::Node
{
    Node *parent = nullptr;
    // Equals the node's place in its parent's `children`. indexOf builds indexes from it, so each
    // insert, erase or move is followed by renumberFrom before the row change ends.
    int row = 0;
    NodeKind kind = NodeKind::channel;
    qint32 id = 0;
    // Only the one of `channel` and `user` that matches `kind` is filled.
    ConnectedServerChannel channel;
    ConnectedServerUser user;
    QString text;
    QString accessibleText;
    bool bold = false;
    // An audio update changed a user below since `channel` was copied: the
    // copy no longer tells what the rows show.
    bool audioChangedBelow = false;
    std::vector<std::unique_ptr<Node>> children;

    qint64 key() const { return kind == NodeKind::channel ? channelKey(id) : userKey(id); }

    void renumberFrom(int first)
    {
        for (int i = first; i < int(children.size()); ++i)
            children[i]->row = i;
    }
};

ServerTreeModel::ServerTreeModel(QObject *parent) : QAbstractItemModel(parent), m_root(std::make_unique<Node>())
{
}

ServerTreeModel::~ServerTreeModel() = default;

QString ServerTreeModel::visualChannelText(const ConnectedServerChannel &channel)
{
    QStringList parts;
    const int total = channel.totalUserCount();
    // Without sub-channels a total of 0 gives the bare name and 3 users give "Lobby (3)"; with
    // sub-channels the channel's own users stand before the total, as in "Lobby (1/4)". arg() with
    // several values fills them in one pass, so a "%2" inside a channel's name stays as it is.
    if (channel.children.isEmpty() && total == 0)
        parts.append(channel.name);
    else if (channel.children.isEmpty())
        parts.append(QStringLiteral("%1 (%2)").arg(channel.name, QString::number(channel.users.size())));
    else
        parts.append(QStringLiteral("%1 (%2/%3)")
                         .arg(channel.name, QString::number(channel.users.size()), QString::number(total)));
    if (channel.isCurrentChannel)
        parts.append(qtTrId("connectedServer.channel.currentSuffix"));
    if (channel.isPasswordProtected)
        parts.append(qtTrId("connectedServer.channel.passwordProtectedSuffix"));
    if (channel.isHidden)
        parts.append(qtTrId("connectedServer.channel.hiddenSuffix"));
    return parts.join(QStringLiteral(", "));
}

QString ServerTreeModel::visualUserText(const ConnectedServerUser &user)
{
    QStringList parts = {user.displayName(), UserStatusText::statusMode(user.statusMode)};
    if (user.isCurrentUser)
        parts.append(qtTrId("connectedServer.user.currentSuffix"));
    if (user.isAdministrator)
        parts.append(qtTrId("connectedServer.user.administratorSuffix"));
    if (user.isChannelOperator)
        parts.append(qtTrId("connectedServer.user.channelOperatorSuffix"));
    if (user.isTalking)
        parts.append(qtTrId("connectedServer.user.talkingSuffix"));
    parts.append(UserStatusText::gender(user.gender));
    if (!user.statusMessage.isEmpty())
        parts.append(user.statusMessage);
    return parts.join(QStringLiteral(", "));
}

QString ServerTreeModel::accessibilityText(const ServerTreeNode &node)
{
    if (const ConnectedServerUser *user = node.user())
        return visualUserText(*user);
    const ConnectedServerChannel &channel = *node.channel();
    const QString text = visualChannelText(channel);
    if (channel.topic.isEmpty())
        return text;
    return QStringLiteral("%1, %2").arg(text, qtTrId("connectedServer.channel.topicOnlyFormat").arg(channel.topic));
}

std::unique_ptr<ServerTreeModel::Node> ServerTreeModel::makeUserNode(const ConnectedServerUser &user, Node *parent)
{
    auto node = std::make_unique<Node>();
    node->parent = parent;
    node->kind = NodeKind::user;
    node->id = user.id;
    node->user = user;
    node->text = visualUserText(user);
    node->accessibleText = node->text;
    node->bold = user.isTalking;
    return node;
}

// Builds the whole branch recursively, without touching the hashes or announcing rows: the caller
// registers it inside a reset or an insert. Users go before sub-channels, the order syncChildren
// relies on.
std::unique_ptr<ServerTreeModel::Node> ServerTreeModel::makeChannelNode(const ConnectedServerChannel &channel,
                                                                        Node *parent)
{
    auto node = std::make_unique<Node>();
    node->parent = parent;
    node->kind = NodeKind::channel;
    node->id = channel.id;
    node->channel = channel;
    node->text = visualChannelText(channel);
    node->accessibleText = accessibilityText(ServerTreeNode{channel});
    node->bold = channel.isCurrentChannel;
    node->children.reserve(channel.users.size() + channel.children.size());
    for (const ConnectedServerUser &user : channel.users)
        node->children.push_back(makeUserNode(user, node.get()));
    for (const ConnectedServerChannel &child : channel.children)
        node->children.push_back(makeChannelNode(child, node.get()));
    node->renumberFrom(0);
    return node;
}

void ServerTreeModel::registerSubtree(Node *node)
{
    if (node->kind == NodeKind::user) {
        m_users.insert(node->id, node);
        return;
    }
    m_channels.insert(node->id, node);
    for (const auto &child : node->children)
        registerSubtree(child.get());
}

void ServerTreeModel::unregisterSubtree(Node *node)
{
    // A node moved elsewhere in the same apply may already be registered anew.
    if (node->kind == NodeKind::user) {
        if (m_users.value(node->id) == node)
            m_users.remove(node->id);
        return;
    }
    if (m_channels.value(node->id) == node)
        m_channels.remove(node->id);
    for (const auto &child : node->children)
        unregisterSubtree(child.get());
}

void ServerTreeModel::reset(const QList<ConnectedServerChannel> &rootChannels)
{
    beginResetModel();
    // Destroying the nodes leaves dangling pointers in the hashes, so these are cleared before the
    // new tree is built and registered.
    m_root->children.clear();
    m_channels.clear();
    m_users.clear();
    for (const ConnectedServerChannel &channel : rootChannels)
        m_root->children.push_back(makeChannelNode(channel, m_root.get()));
    m_root->renumberFrom(0);
    for (const auto &child : m_root->children)
        registerSubtree(child.get());
    endResetModel();
}

void ServerTreeModel::apply(const QList<ConnectedServerChannel> &rootChannels)
{
    syncChildren(m_root.get(), {}, rootChannels);
}

// Works in two stages: first the rows are made to match the wanted keys in number and order, then
// each row's value is updated, which recurses into sub-channels. Rows are matched by key alone, so
// an id is expected once per list.
void ServerTreeModel::syncChildren(Node *parent, const QList<ConnectedServerUser> &users,
                                   const QList<ConnectedServerChannel> &channels)
{
    QList<qint64> wanted;
    wanted.reserve(users.size() + channels.size());
    for (const ConnectedServerUser &user : users)
        wanted.append(userKey(user.id));
    for (const ConnectedServerChannel &channel : channels)
        wanted.append(channelKey(channel.id));

    auto &children = parent->children;
    bool sameRows = int(children.size()) == wanted.size();
    for (int i = 0; sameRows && i < wanted.size(); ++i)
        sameRows = children[i]->key() == wanted.at(i);

    if (!sameRows) {
        // Stays valid through the loops below, which change rows under `parent` but not the
        // parent's own row.
        const QModelIndex parentIndex = indexOf(parent);
        const QSet<qint64> wantedKeys(wanted.cbegin(), wanted.cend());
        // Rows that went, in runs, from the end.
        for (int i = int(children.size()) - 1; i >= 0; --i) {
            if (wantedKeys.contains(children[i]->key()))
                continue;
            const int last = i;
            // With rows A B C D and only A D wanted, the scan meets C, widens the run to B and
            // removes rows 1 to 2 in one step. Going from the end leaves the places still to be
            // visited unchanged.
            while (i > 0 && !wantedKeys.contains(children[i - 1]->key()))
                --i;
            beginRemoveRows(parentIndex, i, last);
            // Unregistering reads the nodes, so it comes before erase destroys them.
            for (int gone = i; gone <= last; ++gone)
                unregisterSubtree(children[gone].get());
            children.erase(children.begin() + i, children.begin() + last + 1);
            parent->renumberFrom(i);
            endRemoveRows();
        }
        // Then each place in turn gets its row: already there, moved up from
        // further down, or new.
        for (int i = 0; i < wanted.size(); ++i) {
            if (i < int(children.size()) && children[i]->key() == wanted.at(i))
                continue;
            int found = -1;
            // Places before i are settled. With A B C and C A B wanted, C is found at 2 and moved
            // to 0; A and B then already stand right, so one move is enough.
            for (int j = i + 1; j < int(children.size()); ++j) {
                if (children[j]->key() == wanted.at(i)) {
                    found = j;
                    break;
                }
            }
            if (found >= 0) {
                // The row moves up, so i is both the target Qt asks for and the final place; for a
                // move down Qt counts the target one further.
                beginMoveRows(parentIndex, found, found, parentIndex, i);
                std::unique_ptr<Node> moving = std::move(children[found]);
                children.erase(children.begin() + found);
                children.insert(children.begin() + i, std::move(moving));
                parent->renumberFrom(i);
                endMoveRows();
                continue;
            }
            std::unique_ptr<Node> fresh = i < users.size()
                ? makeUserNode(users.at(i), parent)
                : makeChannelNode(channels.at(i - users.size()), parent);
            // A user who moved here from another channel is still registered
            // there until that channel is synced: the new row takes over.
            beginInsertRows(parentIndex, i, i);
            Node *added = fresh.get();
            children.insert(children.begin() + i, std::move(fresh));
            parent->renumberFrom(i);
            registerSubtree(added);
            endInsertRows();
        }
    }

    // Rows and values now have the same length and order, so position is enough to pair them: with
    // 2 users, the channel at 1 is row 3.
    for (int i = 0; i < users.size(); ++i)
        updateUser(children[i].get(), users.at(i));
    for (int i = 0; i < channels.size(); ++i)
        updateChannel(children[users.size() + i].get(), channels.at(i));
}

void ServerTreeModel::updateChannel(Node *node, const ConnectedServerChannel &channel)
{
    // An equal copy lets the whole branch be skipped. The flag guards that: if a user is set
    // talking between snapshots and the next snapshot says not talking, it equals the old copy,
    // and without the flag the row would go on showing the user as talking.
    if (!node->audioChangedBelow && node->channel == channel)
        return;
    node->audioChangedBelow = false;
    syncChildren(node, channel.users, channel.children);
    node->channel = channel;
    refreshTexts(node);
}

void ServerTreeModel::updateUser(Node *node, const ConnectedServerUser &user)
{
    if (node->user == user)
        return;
    // Stored even when no text changes, so that user() gives the new fields; refreshTexts decides
    // whether views are told.
    node->user = user;
    refreshTexts(node);
}

void ServerTreeModel::refreshTexts(Node *node)
{
    QString text;
    QString accessible;
    bool bold = false;
    if (node->kind == NodeKind::user) {
        text = visualUserText(node->user);
        accessible = text;
        bold = node->user.isTalking;
    } else {
        text = visualChannelText(node->channel);
        accessible = accessibilityText(ServerTreeNode{node->channel});
        bold = node->channel.isCurrentChannel;
    }
    // Views are told only when something cached here differs. A new topic counts through the
    // accessible text, though the display text leaves it out.
    if (text == node->text && accessible == node->accessibleText && bold == node->bold)
        return;
    node->text = text;
    node->accessibleText = accessible;
    node->bold = bold;
    const QModelIndex index = indexOf(node);
    emit dataChanged(index, index);
}

bool ServerTreeModel::setUserAudioState(qint32 userID, bool isTalking, bool isMuted)
{
    Node *node = m_users.value(userID);
    if (!node || (node->user.isTalking == isTalking && node->user.isMuted == isMuted))
        return false;
    node->user.isTalking = isTalking;
    node->user.isMuted = isMuted;
    // The copies in the channels above still hold the old flags; marking them up to the root makes
    // the next apply() come down this path.
    for (Node *above = node->parent; above; above = above->parent)
        above->audioChangedBelow = true;
    refreshTexts(node);
    return true;
}

ServerTreeModel::Node *ServerTreeModel::nodeAt(const QModelIndex &index) const
{
    // Only this model's own indexes carry a Node pointer, so others are turned away before the
    // cast. An invalid index gives null, not the root; index() and rowCount() choose the root
    // themselves.
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<Node *>(index.internalPointer());
}

QModelIndex ServerTreeModel::indexOf(const Node *node) const
{
    // Qt expects an invalid index as the parent of top-level rows, so the root maps to one. A
    // failed hash lookup arrives as null and ends the same way.
    if (!node || node == m_root.get())
        return {};
    return createIndex(node->row, 0, const_cast<Node *>(node));
}

std::optional<ServerTreeNode> ServerTreeModel::node(const QModelIndex &index) const
{
    const Node *found = nodeAt(index);
    if (!found)
        return std::nullopt;
    if (found->kind == NodeKind::user)
        return ServerTreeNode{found->user};
    return ServerTreeNode{found->channel};
}

const ConnectedServerUser *ServerTreeModel::user(const QModelIndex &index) const
{
    const Node *found = nodeAt(index);
    // Points into the node, so it must not be kept beyond the row's removal or a reset.
    return found && found->kind == NodeKind::user ? &found->user : nullptr;
}

const ConnectedServerChannel *ServerTreeModel::channel(const QModelIndex &index) const
{
    const Node *found = nodeAt(index);
    return found && found->kind == NodeKind::channel ? &found->channel : nullptr;
}

QModelIndex ServerTreeModel::indexForChannel(qint32 channelID) const
{
    return indexOf(m_channels.value(channelID));
}

QModelIndex ServerTreeModel::indexForUser(qint32 userID) const
{
    return indexOf(m_users.value(userID));
}

QModelIndex ServerTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0 || (parent.isValid() && parent.model() != this))
        return {};
    const Node *owner = parent.isValid() ? nodeAt(parent) : m_root.get();
    if (!owner || row >= int(owner->children.size()))
        return {};
    return createIndex(row, 0, owner->children[row].get());
}

QModelIndex ServerTreeModel::parent(const QModelIndex &child) const
{
    const Node *node = nodeAt(child);
    if (!node)
        return {};
    return indexOf(node->parent);
}

int ServerTreeModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    const Node *owner = parent.isValid() ? nodeAt(parent) : m_root.get();
    return owner ? int(owner->children.size()) : 0;
}

int ServerTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

bool ServerTreeModel::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0;
}

QVariant ServerTreeModel::data(const QModelIndex &index, int role) const
{
    const Node *node = nodeAt(index);
    if (!node)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return node->text;
    case Qt::AccessibleTextRole:
    case Qt::ToolTipRole:
        return node->accessibleText;
    case Qt::FontRole:
        if (node->bold) {
            // Only the weight is set, so the delegate takes family and size from the view's font.
            QFont font;
            font.setBold(true);
            return font;
        }
        return {};
    case NodeKindRole:
        return int(node->kind);
    case NodeIDRole:
        return node->id;
    case TopicRole:
        return node->kind == NodeKind::channel ? node->channel.topic : QString();
    default:
        return {};
    }
}

Qt::ItemFlags ServerTreeModel::flags(const QModelIndex &index) const
{
    if (!nodeAt(index))
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
