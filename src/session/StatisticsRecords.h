#pragma once

#include "session/ClientStatisticsData.h"
#include "session/ServerStatisticsData.h"
#include "session/UserStatisticsData.h"
#include "TeamTalkSdk.h"

// The SDK's statistics records as the session's own values.
class StatisticsRecords
{
public:
    static ServerStatisticsData read(const ServerStatistics &record);
    static ClientStatisticsData read(const ClientStatistics &record);
    static UserStatisticsData read(const UserStatistics &record);
};
