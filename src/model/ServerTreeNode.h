#pragma once

#include "model/ConnectedServerChannel.h"
#include "model/ConnectedServerUser.h"

#include <variant>

// One row of the channel tree: a channel or a user.
struct ServerTreeNode
{
    std::variant<ConnectedServerChannel, ConnectedServerUser> value;

    bool operator==(const ServerTreeNode &) const = default;

    const ConnectedServerChannel *channel() const { return std::get_if<ConnectedServerChannel>(&value); }
    const ConnectedServerUser *user() const { return std::get_if<ConnectedServerUser>(&value); }
};
