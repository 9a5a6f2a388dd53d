/*
 * Handles a channel together with its whole subtree by recursion, both for counting users and for
 * comparing.
 */
#include "model/ConnectedServerChannel.h"

int ConnectedServerChannel::totalUserCount() const
{
    int count = static_cast<int>(users.size());
    for (const ConnectedServerChannel &child : children)
        count += child.totalUserCount();
    return count;
}

bool ConnectedServerChannel::operator==(const ConnectedServerChannel &other) const
{
    // Comparing children calls this operator again for each pair, so the order of sub-channels and
    // users counts too.
    return id == other.id && parentID == other.parentID && name == other.name
        && topic == other.topic && isPasswordProtected == other.isPasswordProtected
        && isHidden == other.isHidden && isCurrentChannel == other.isCurrentChannel
        && pathComponents == other.pathComponents && children == other.children
        && users == other.users;
}
