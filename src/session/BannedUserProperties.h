#pragma once

#include <QString>

// A ban as the bans window shows and adds it.
struct BannedUserProperties
{
    QString ipAddress;
    QString channelPath;
    QString banTime;
    QString nickname;
    QString username;
    // 0x1 channel, 0x2 IP address, 0x4 user name.
    quint32 banTypes = 0;
    QString owner;

    bool operator==(const BannedUserProperties &) const = default;

    // The set ban types as localised words, IP, user name, channel, joined
    // with ", "; empty with no known bit.
    QString displayBanType() const;
};
