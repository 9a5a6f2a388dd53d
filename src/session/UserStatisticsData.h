#pragma once

#include <QtGlobal>

// Packets received from one other user and those lost on the way.
struct UserStatisticsData
{
    qint64 nVoicePacketsRecv = 0;
    qint64 nVoicePacketsLost = 0;
    qint64 nVoicePacketsLate = 0;
    qint64 nMediaFileAudioPacketsRecv = 0;
    qint64 nMediaFileAudioPacketsLost = 0;

    bool operator==(const UserStatisticsData &) const = default;
};
