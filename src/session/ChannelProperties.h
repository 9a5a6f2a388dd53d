#pragma once

#include "session/OpusCodecSettings.h"

#include <QString>
#include <optional>

// The settings with which a channel is created or updated.
struct ChannelProperties
{
    QString name;
    QString topic;
    QString password;
    qint32 maxUsers = 0;
    bool isPermanent = false;
    bool isSoloTransmit = false;
    bool isNoVoiceActivation = false;
    bool isNoRecording = false;
    // None: creation copies the parent's codec, an update keeps the channel's.
    std::optional<OpusCodecSettings> opusCodec;

    bool operator==(const ChannelProperties &) const = default;
};
