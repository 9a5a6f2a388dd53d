#pragma once

#include "model/TeamTalkGender.h"

#include <QString>
#include <optional>

// Per-connection overrides of what the saved server and the preferences say.
struct TeamTalkConnectOptions
{
    // Trimmed; empty counts as absent.
    std::optional<QString> nicknameOverride;
    // Absent: the preferences' default status message.
    std::optional<QString> statusMessage;
    // Absent: the preferences' default gender.
    std::optional<TeamTalkGender> genderOverride;
    std::optional<QString> initialChannelPath;
    QString initialChannelPassword;
    // When on, the channel last used on this server is the only fallback
    // after the initial path.
    bool preferJoinLastChannelFromServer = false;

    bool operator==(const TeamTalkConnectOptions &) const = default;
};
