#pragma once

#include "session/OpusCodecSettings.h"

#include <QString>
#include <optional>

// A channel read back for editing.
struct ChannelInfo
{
    qint32 id = 0;
    qint32 parentID = 0;
    QString name;
    QString topic;
    QString password;
    qint32 maxUsers = 0;
    bool isPermanent = false;
    bool isSoloTransmit = false;
    bool isNoVoiceActivation = false;
    bool isNoRecording = false;
    // Only for an Opus channel.
    std::optional<OpusCodecSettings> opusCodec;

    bool operator==(const ChannelInfo &) const = default;
};
