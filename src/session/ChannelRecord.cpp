/*
 * Copies channel settings into the SDK's record and back. Both directions use the same four type
 * bits, written as numbers in typeBits and again in info, so a change to one must be made in the
 * other.
 */
#include "session/ChannelRecord.h"

#include "session/TeamTalkText.h"

quint32 ChannelRecord::typeBits(const ChannelProperties &properties)
{
    // Permanent together with no recording gives 0x1 | 0x20 = 0x21.
    return (properties.isPermanent ? 0x1u : 0u) | (properties.isSoloTransmit ? 0x2u : 0u)
        | (properties.isNoVoiceActivation ? 0x10u : 0u) | (properties.isNoRecording ? 0x20u : 0u);
}

void ChannelRecord::applyProperties(const ChannelProperties &properties, Channel &channel)
{
    TeamTalkText::assign(properties.name, channel.szName);
    TeamTalkText::assign(properties.topic, channel.szTopic);
    TeamTalkText::assign(properties.password, channel.szPassword);
    channel.nMaxUsers = properties.maxUsers;
    // Clearing the four bits first lets a setting be switched off: 0x7 with only solo transmit
    // chosen becomes 0x4 | 0x2 = 0x6.
    channel.uChannelType = (channel.uChannelType & ~propertyTypeBits) | typeBits(properties);
}

ChannelInfo ChannelRecord::info(const Channel &channel)
{
    ChannelInfo info;
    info.id = channel.nChannelID;
    info.parentID = channel.nParentID;
    info.name = TeamTalkText::read(channel.szName);
    info.topic = TeamTalkText::read(channel.szTopic);
    info.password = TeamTalkText::read(channel.szPassword);
    info.maxUsers = channel.nMaxUsers;
    info.isPermanent = channel.uChannelType & 0x1;
    info.isSoloTransmit = channel.uChannelType & 0x2;
    info.isNoVoiceActivation = channel.uChannelType & 0x10;
    info.isNoRecording = channel.uChannelType & 0x20;
    if (channel.audiocodec.nCodec == OPUS_CODEC) {
        const OpusCodec &opus = channel.audiocodec.opus;
        // Filled by position, so the order here must follow the members of OpusCodecSettings.
        info.opusCodec = OpusCodecSettings{opus.nChannels, opus.nSampleRate, opus.nBitRate, opus.nApplication};
    }
    return info;
}
