#pragma once

#include "protocol/ChannelRecord.h"
#include "protocol/RemoteFileRecord.h"

#include <QList>

// A stored channel with its files (the files live under the data folder).
struct ServerChannelConfig
{
    protocol::ChannelRecord channel;
    QList<protocol::RemoteFileRecord> files;

    bool operator==(const ServerChannelConfig &) const = default;
};
