#pragma once

#include "session/ChannelInfo.h"
#include "session/ChannelProperties.h"
#include "TeamTalkSdk.h"

// Between the SDK's channel record and the settings the channel dialog edits.
// The codec is left to ChannelCodecEditor.
class ChannelRecord
{
public:
    // The four channel-type bits the properties carry.
    static constexpr quint32 propertyTypeBits = 0x1 | 0x2 | 0x10 | 0x20;

    static quint32 typeBits(const ChannelProperties &properties);
    // Writes name, topic, password, user limit and the four type bits; every
    // other type bit of the record is kept.
    static void applyProperties(const ChannelProperties &properties, Channel &channel);
    static ChannelInfo info(const Channel &channel);
};
