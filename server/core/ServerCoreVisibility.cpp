// Who sees what: hidden channels (and what is in them) reach only those with
// the right to see them and those inside them; IP addresses only those who
// may ban.
#include "core/ServerCore.h"

#include "protocol/Protocol.h"

using namespace protocol;

// Null both for a channel that does not exist and for one out of sight, so callers cannot tell the
// client the difference by accident.
ServerCore::Channel *ServerCore::visibleChannel(const Session &session, qint32 channelId)
{
    return canSee(session, channelId) ? channelById(channelId) : nullptr;
}

bool ServerCore::seesHiddenChannels(const Session &viewer) const
{
    return hasRight(viewer, UserRight::ViewHiddenChannels);
}

// A channel counts as within itself. If 3 lies in 2 and 2 in 1, then 3 is within 2, but 2 is not
// within 3. Channel 0, being nowhere, is within nothing.
bool ServerCore::isWithin(qint32 channelId, qint32 ancestorId) const
{
    for (int guard = 0; channelId != 0 && guard < 1000; ++guard) {
        if (channelId == ancestorId)
            return true;
        const auto it = m_channels.find(channelId);
        if (it == m_channels.end())
            return false;
        channelId = it->second.record.parentId;
    }
    return false;
}

// Being in no channel, 0, is visible to all. If hidden 6 lies in hidden 5, a viewer in 5 sees 5
// but not 6, and one in 6 sees both. A visible channel below a hidden one is as hidden as its
// parent.
bool ServerCore::canSee(const Session &viewer, qint32 channelId) const
{
    if (channelId == 0 || seesHiddenChannels(viewer))
        return true;
    // Every hidden channel on the way up must hold the viewer.
    for (qint32 id = channelId, guard = 0; id != 0 && guard < 1000; ++guard) {
        const auto it = m_channels.find(id);
        if (it == m_channels.end())
            return false;
        if ((it->second.record.channelType & ChannelType::Hidden) && !isWithin(viewer.user.channelId, id))
            return false;
        id = it->second.record.parentId;
    }
    return true;
}

// Compares what the viewer may see now with what he has been told of, and sends the difference.
// Call it after anything that may change either his place or what is hidden.
void ServerCore::syncChannelView(Session &viewer)
{
    if (!viewer.loggedIn)
        return;
    const QList<qint32> order = channelsParentsFirst();
    QList<qint32> appeared, vanished;
    for (const qint32 id : order) {
        const bool visible = canSee(viewer, id);
        if (visible && !viewer.knownChannels.contains(id))
            appeared.append(id);
        else if (!visible && viewer.knownChannels.contains(id))
            vanished.prepend(id); // children first
    }
    if (appeared.isEmpty() && vanished.isEmpty())
        return;
    Connection *c = viewer.connection;
    // First the new channels, parents before children, so that the user updates that follow can
    // name them.
    for (const qint32 id : appeared) {
        const Channel &channel = m_channels.at(id);
        viewer.knownChannels.insert(id);
        c->send(channelFor(channel, viewer).toMessage(Event::ChannelAdded));
        for (const RemoteFileRecord &f : channel.files)
            c->send(f.toMessage(Event::FileAdded));
    }
    // Users of channels that came into or went out of view change place.
    for (const Session *other : std::as_const(m_users)) {
        // userFor() gives the real channel if it is now in view and 0 if it is not, so the same
        // event serves both directions.
        const qint32 at = other->user.channelId;
        if (other != &viewer && at != 0 && (appeared.contains(at) || vanished.contains(at)))
            c->send(userFor(*other, viewer).toMessage(Event::UserUpdated));
    }
    // Last, when the client has already moved everybody out of these channels. They still exist on
    // the server and have only gone out of his view.
    for (const qint32 id : vanished) {
        viewer.knownChannels.remove(id);
        c->send(channelFor(m_channels.at(id), viewer).toMessage(Event::ChannelRemoved));
    }
}

void ServerCore::syncEveryChannelView()
{
    bool anyHidden = false;
    for (const auto &[id, channel] : m_channels)
        anyHidden = anyHidden || (channel.record.channelType & ChannelType::Hidden);
    // With nothing hidden, a viewer who knows as many channels as there are has nothing to catch
    // up on. When the last hidden channel has just been opened, the counts differ for those who
    // did not know it and they are synced.
    for (Session *s : std::as_const(m_users)) {
        // Without hidden channels everyone knows every channel already.
        if (!anyHidden && s->knownChannels.size() == qsizetype(m_channels.size()))
            continue;
        syncChannelView(*s);
    }
}

void ServerCore::sendFileEvent(const char *event, const RemoteFileRecord &file)
{
    // Goes by the channels the client has been told of. Someone to whom the channel appears later
    // gets its files from syncChannelView().
    for (Session *s : std::as_const(m_users))
        if (s->knownChannels.contains(file.channelId))
            s->connection->send(file.toMessage(event));
}
