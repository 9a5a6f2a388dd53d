#pragma once

#include <QString>

// A file of the current channel.
struct ChannelFile
{
    qint32 id = 0;
    qint32 channelID = 0;
    QString name;
    qint64 size = 0;
    // The uploader's user name.
    QString uploader;

    bool operator==(const ChannelFile &) const = default;

    // "1023 o", "1.0 Ko", "5120.0 Mo": always with a decimal point, whatever
    // the locale.
    QString formattedSize() const;
};
