#pragma once

#include "session/ServerPropertiesData.h"
#include "TeamTalkSdk.h"

// Between the SDK's server-properties record and the sheet's values.
class ServerPropertiesRecord
{
public:
    static ServerPropertiesData read(const ServerProperties &record);
    // Writes the editable fields; the rest of the record is kept as read.
    static void write(const ServerPropertiesData &data, ServerProperties &record);
};
