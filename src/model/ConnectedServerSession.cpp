/*
 * Searches the channel tree depth first and returns a copy of the first match, or none when the
 * list is empty or nothing matches.
 */
#include "model/ConnectedServerSession.h"

std::optional<ConnectedServerUser>
ConnectedServerSession::findUser(const QList<ConnectedServerChannel> &channels)
{
    for (const ConnectedServerChannel &channel : channels) {
        for (const ConnectedServerUser &user : channel.users) {
            if (user.isCurrentUser)
                return user;
        }
        // Returns only on a hit; an empty result lets the loop go on to the next sibling.
        if (auto found = findUser(channel.children))
            return found;
    }
    return std::nullopt;
}

std::optional<ConnectedServerChannel>
ConnectedServerSession::findChannel(qint32 id, const QList<ConnectedServerChannel> &channels)
{
    for (const ConnectedServerChannel &channel : channels) {
        if (channel.id == id)
            return channel;
        if (auto found = findChannel(id, channel.children))
            return found;
    }
    return std::nullopt;
}
