/*
 * Keeps the channel tree between updates and rebuilds only what changed. Callers mark ids, then
 * update() fetches those records through the Source callbacks; applyChannel() and applyUser()
 * correct the tables and note in a Dirty what each change touches; addAncestors() adds the way
 * down from the top; buildLevel() and buildNode() reuse stored nodes elsewhere. A pending
 * invalidateAll(), or a new root id, own id or server name, leads to readAll() instead. The pieces
 * come from SessionTreeBuilder's helpers.
 */
#include "session/SessionTreeCache.h"

#include "session/SessionTreeBuilder.h"

#include <algorithm>

SessionTreeCache::SessionTreeCache() : m_collator(SessionTreeBuilder::makeCollator()) { }

// Takes effect at the next update(); until then the old tree and tables stay readable.
void SessionTreeCache::invalidateAll()
{
    m_readAll = true;
}

// Assigning a fresh object resets each field at once, the marks and the stored tree included.
void SessionTreeCache::clear()
{
    *this = SessionTreeCache();
}

// While a full read is pending a mark would add nothing, because that read fetches every user
// anyway.
void SessionTreeCache::markUserChanged(qint32 userID)
{
    if (!m_readAll)
        m_changedUsers.insert(userID);
}

void SessionTreeCache::markChannelChanged(qint32 channelID)
{
    if (!m_readAll)
        m_changedChannels.insert(channelID);
}

// Gives a copy of the record as last fetched; a change that is only marked does not show until
// update() has run.
std::optional<Channel> SessionTreeCache::channel(qint32 channelID) const
{
    const auto it = m_channels.constFind(channelID);
    if (it == m_channels.constEnd())
        return std::nullopt;
    return *it;
}

void SessionTreeCache::update(const Source &source)
{
    // Borrowed for this call only: placeUsers() asks it for operators during the build, and it is
    // reset before returning.
    m_source = &source;
    // These change every path or every row: nothing of the last tree can stay.
    if (m_readAll || source.rootChannelID != m_rootChannelID || source.ownUserID != m_ownUserID
        || source.serverName != m_serverName) {
        readAll(source);
    } else {
        Dirty dirty;
        // Both channels need new nodes: the one left loses its current-channel flag and the one
        // entered gains it.
        if (source.currentChannelID != m_currentChannelID) {
            dirty.nodes.insert(m_currentChannelID);
            dirty.nodes.insert(source.currentChannelID);
            m_currentChannelID = source.currentChannelID;
        }
        // The own user is fetched on each partial update, marked or not, so m_ownUser stays fresh.
        // If the row turns out equal, applyUser() marks nothing.
        if (source.ownUserID >= 1)
            m_changedUsers.insert(source.ownUserID);
        for (const qint32 id : std::as_const(m_changedChannels))
            applyChannel(id, source.channel ? source.channel(id) : std::nullopt, dirty);
        for (const qint32 id : std::as_const(m_changedUsers)) {
            const std::optional<User> user = source.user ? source.user(id) : std::nullopt;
            if (id == source.ownUserID)
                m_ownUser = user;
            applyUser(id, user, dirty);
        }
        // Only the own user's row shows this flag, so placing the users of that one channel again
        // is enough. This runs after the users are applied, so channelID is already the new
        // channel.
        if (source.voiceTransmissionEnabled != m_voiceTransmissionEnabled) {
            m_voiceTransmissionEnabled = source.voiceTransmissionEnabled;
            if (const auto own = m_users.constFind(m_ownUserID); own != m_users.constEnd())
                dirty.users.insert(own->channelID);
        }
        // With nothing dirty the previous m_rootChannels stays as it is.
        if (!dirty.nodes.isEmpty() || !dirty.users.isEmpty() || !dirty.childOrder.isEmpty()
            || !dirty.subtrees.isEmpty()) {
            addAncestors(dirty);
            m_rootChannels = buildLevel(0, {}, false, dirty);
        }
    }
    m_changedUsers.clear();
    m_changedChannels.clear();
    m_source = nullptr;
}

// Starts over from the full lists. update() must have set m_source first, because the build at the
// end asks it for operators.
void SessionTreeCache::readAll(const Source &source)
{
    m_channels.clear();
    m_channelNames.clear();
    m_childIDsByParent.clear();
    m_sortedChildIDs.clear();
    m_users.clear();
    m_userIDsByChannel.clear();
    m_displayNames.clear();
    m_subscriptions.clear();
    m_nodes.clear();
    m_readAll = false;
    // Set before any record is inserted: insertChannel() names the root channel from
    // m_rootChannelID and m_serverName.
    m_rootChannelID = source.rootChannelID;
    m_currentChannelID = source.currentChannelID;
    m_ownUserID = source.ownUserID;
    m_serverName = source.serverName;
    m_voiceTransmissionEnabled = source.voiceTransmissionEnabled;
    if (source.channels) {
        const QList<Channel> channels = source.channels();
        m_channels.reserve(channels.size());
        m_channelNames.reserve(channels.size());
        for (const Channel &channel : channels)
            insertChannel(channel);
    }
    if (source.users) {
        const QList<User> users = source.users();
        m_users.reserve(users.size());
        m_displayNames.reserve(users.size());
        m_subscriptions.reserve(users.size());
        for (const User &user : users)
            insertUser(user);
    }
    // Fetched by id rather than taken from the list; an own id below 1 means there is no own user.
    m_ownUser = source.ownUserID >= 1 && source.user ? source.user(source.ownUserID) : std::nullopt;
    // With rebuildAll true each reached node is built anew and each level sorted again, so an
    // empty Dirty is enough.
    m_rootChannels = buildLevel(0, {}, true, Dirty());
}

void SessionTreeCache::insertChannel(const Channel &channel)
{
    // Id 0 is the parent of the top level, never a channel.
    if (channel.nChannelID == 0)
        return;
    // A record listed twice counts once, as its later copy.
    if (const auto known = m_channels.constFind(channel.nChannelID); known != m_channels.constEnd())
        m_childIDsByParent[known->nParentID].removeOne(channel.nChannelID);
    m_channels.insert(channel.nChannelID, channel);
    m_channelNames.insert(channel.nChannelID, SessionTreeBuilder::treeName(channel, m_rootChannelID, m_serverName));
    m_childIDsByParent[channel.nParentID].append(channel.nChannelID);
}

// Stores the user without its placement. A user listed twice is first taken out of the channel of
// its earlier copy, so it appears in one channel only.
void SessionTreeCache::insertUser(const User &user)
{
    ConnectedServerUser entry = SessionTreeBuilder::makeUser(user);
    if (const auto known = m_users.constFind(entry.id); known != m_users.constEnd())
        m_userIDsByChannel[known->channelID].removeOne(entry.id);
    m_userIDsByChannel[entry.channelID].append(entry.id);
    m_displayNames.insert(entry.id, entry.nickname);
    m_subscriptions.insert(entry.id, entry.subscriptionStates);
    // Comes last because the lines above still read from entry, which is given away here.
    m_users.insert(entry.id, std::move(entry));
}

// Brings the tables in line with one fetched channel and notes what must be rebuilt. No record
// means the channel is gone; otherwise it is new, moved, renamed or changed in place.
void SessionTreeCache::applyChannel(qint32 channelID, const std::optional<Channel> &channel, Dirty &dirty)
{
    if (channelID == 0)
        return;
    const auto old = m_channels.find(channelID);
    if (!channel) {
        if (old != m_channels.end()) {
            // Marking the parent's order makes its list of children be taken afresh, without this
            // id.
            dirty.childOrder.insert(old->nParentID);
            m_childIDsByParent[old->nParentID].removeOne(channelID);
            m_channels.erase(old);
            m_channelNames.remove(channelID);
            m_nodes.remove(channelID);
        }
        return;
    }
    const QString name = SessionTreeBuilder::treeName(*channel, m_rootChannelID, m_serverName);
    if (old == m_channels.end()) {
        insertChannel(*channel);
        dirty.childOrder.insert(channel->nParentID);
        // Sub-channels seen before their parent come into the tree with it.
        dirty.subtrees.insert(channelID);
        return;
    }
    // Tested while *old still holds the former parent. A move reorders both parents' lists, and
    // the whole subtree is rebuilt because the path of every channel and user in it changes.
    if (old->nParentID != channel->nParentID) {
        m_childIDsByParent[old->nParentID].removeOne(channelID);
        m_childIDsByParent[channel->nParentID].append(channelID);
        dirty.childOrder.insert(old->nParentID);
        dirty.childOrder.insert(channel->nParentID);
        dirty.subtrees.insert(channelID);
    } else if (m_channelNames.value(channelID) != name) {
        // A new name can change the place among the siblings and is part of every path below.
        dirty.childOrder.insert(channel->nParentID);
        dirty.subtrees.insert(channelID);
    }
    // Operators live in the channel: its users are placed again.
    dirty.nodes.insert(channelID);
    dirty.users.insert(channelID);
    *old = *channel;
    m_channelNames.insert(channelID, name);
}

// Counterpart of applyChannel() for one user. It touches only users' rows, so channels are marked
// in dirty.users and not in dirty.nodes.
void SessionTreeCache::applyUser(qint32 userID, const std::optional<User> &user, Dirty &dirty)
{
    const auto old = m_users.find(userID);
    // A record that carries another id counts as no record, and the user is removed.
    if (!user || user->nUserID != userID) {
        if (old != m_users.end()) {
            dirty.users.insert(old->channelID);
            m_userIDsByChannel[old->channelID].removeOne(userID);
            m_users.erase(old);
            m_displayNames.remove(userID);
            m_subscriptions.remove(userID);
        }
        return;
    }
    ConnectedServerUser entry = SessionTreeBuilder::makeUser(*user);
    if (old != m_users.end()) {
        // An unchanged row costs no rebuild. Operator rights are not part of this comparison; they
        // are asked for again when the channel is marked.
        if (*old == entry)
            return;
        // The former and the new channel are both marked. If the user stayed, they are the same
        // id, and removing before appending keeps it listed once.
        dirty.users.insert(old->channelID);
        m_userIDsByChannel[old->channelID].removeOne(userID);
    }
    dirty.users.insert(entry.channelID);
    m_userIDsByChannel[entry.channelID].append(userID);
    m_displayNames.insert(userID, entry.nickname);
    m_subscriptions.insert(userID, entry.subscriptionStates);
    m_users.insert(userID, std::move(entry));
}

// Fills onPath with each dirty channel and all its known ancestors, since buildNode() returns the
// stored node for anything not on it and would never get down to the change. With 5 under 2 under
// 1 at the top, a change in 5 gives 5, 2 and 1.
void SessionTreeCache::addAncestors(Dirty &dirty) const
{
    for (const QSet<qint32> *set : {&dirty.nodes, &dirty.users, &dirty.childOrder, &dirty.subtrees}) {
        for (qint32 id : *set) {
            // Stops at the top, at an unknown parent, or where a walk has been
            // before (which also ends a cycle of parents).
            while (id != 0 && !dirty.onPath.contains(id)) {
                dirty.onPath.insert(id);
                const auto it = m_channels.constFind(id);
                if (it == m_channels.constEnd())
                    break;
                id = it->nParentID;
            }
        }
    }
}

QList<ConnectedServerChannel> SessionTreeCache::buildLevel(qint32 parentID, const QList<QString> &path,
                                                           bool rebuildAll, const Dirty &dirty)
{
    // A copy: building the children adds to the table it comes from.
    const QList<qint32> ids = sortedChildren(parentID, rebuildAll || dirty.childOrder.contains(parentID));
    QList<ConnectedServerChannel> result;
    result.reserve(ids.size());
    for (const qint32 id : ids)
        result.append(buildNode(id, path, rebuildAll, dirty));
    return result;
}

// Returns the stored node when nothing at or below it changed, refreshes the dirty parts when
// something did, and builds all of it when it is new, its subtree is dirty or the caller rebuilds
// everything.
ConnectedServerChannel SessionTreeCache::buildNode(qint32 channelID, const QList<QString> &path, bool rebuildAll,
                                                   const Dirty &dirty)
{
    // Valid only until the table changes, so it is read before the recursion below, which inserts
    // nodes.
    const auto previous = m_nodes.constFind(channelID);
    const bool whole = rebuildAll || previous == m_nodes.constEnd() || dirty.subtrees.contains(channelID);
    if (!whole && !dirty.onPath.contains(channelID))
        return *previous;

    ConnectedServerChannel node;
    if (whole || dirty.nodes.contains(channelID)) {
        node = SessionTreeBuilder::makeChannel(m_channels.value(channelID), m_channelNames.value(channelID),
                                               m_currentChannelID, path);
        // A refreshed channel record does not by itself touch the rows, so the previous ones are
        // carried over.
        node.users = whole ? QList<ConnectedServerUser>() : previous->users;
    } else {
        node = *previous;
    }
    // Rows carry the channel's path, so a whole rebuild places them again as well.
    if (whole || dirty.users.contains(channelID))
        node.users = placeUsers(channelID, node.pathComponents);
    // Passing whole as rebuildAll carries a changed path to all descendants, including those not
    // marked themselves.
    node.children = buildLevel(channelID, node.pathComponents, whole, dirty);
    // Stored only after users and children are filled in, so that a later update can reuse it
    // complete.
    m_nodes.insert(channelID, node);
    return node;
}

QList<ConnectedServerUser> SessionTreeCache::placeUsers(qint32 channelID, const QList<QString> &path)
{
    QList<qint32> ids = m_userIDsByChannel.value(channelID);
    std::sort(ids.begin(), ids.end(), [this](qint32 a, qint32 b) {
        return SessionTreeBuilder::isOrderedBefore(m_collator, m_displayNames.value(a), a, m_displayNames.value(b), b);
    });
    QList<ConnectedServerUser> users;
    users.reserve(ids.size());
    for (const qint32 id : std::as_const(ids)) {
        // A copy: the stored entry must stay unplaced, because applyUser() compares it with a
        // fresh, unplaced one to detect changes.
        ConnectedServerUser user = m_users.value(id);
        const bool isOperator = m_source->isChannelOperator && m_source->isChannelOperator(id, channelID);
        SessionTreeBuilder::place(user, m_ownUserID, m_voiceTransmissionEnabled, isOperator, path);
        users.append(std::move(user));
    }
    return users;
}

// Keeps each parent's sorted ids so that a level is sorted again only when asked for or when it
// has no entry yet.
QList<qint32> SessionTreeCache::sortedChildren(qint32 parentID, bool resort)
{
    // Must be tested before the subscript below, which would create the entry.
    if (!m_sortedChildIDs.contains(parentID))
        resort = true;
    QList<qint32> &ids = m_sortedChildIDs[parentID];
    if (resort) {
        // For a channel without children value() gives an empty list and adds nothing to that
        // table.
        ids = m_childIDsByParent.value(parentID);
        std::sort(ids.begin(), ids.end(), [this](qint32 a, qint32 b) {
            return SessionTreeBuilder::isOrderedBefore(m_collator, m_channelNames.value(a), a,
                                                       m_channelNames.value(b), b);
        });
    }
    return ids;
}
