#pragma once

#include "session/OpusCodecSettings.h"
#include "TeamTalkSdk.h"

#include <QString>
#include <optional>

// Builds the codec block a channel is created or updated with, and checks an
// Opus block before it goes to the server.
class ChannelCodecEditor
{
public:
    // Opus with the chosen four values and fixed encoder settings: complexity
    // 10, FEC on, DTX off, VBR on without constraint, 40 ms interval and frame.
    static AudioCodec forCreation(const OpusCodecSettings &settings);
    // The four chosen values written into the channel's codec. An Opus channel
    // keeps its other encoder settings; any other codec's block shares its
    // bytes with the Opus block, so those settings start from the creation
    // defaults instead of from foreign bytes.
    static AudioCodec forUpdate(const AudioCodec &current, const OpusCodecSettings &settings);
    // A localised text naming the first value Opus cannot encode with; none
    // for a valid Opus block or any other codec.
    static std::optional<QString> validationError(const AudioCodec &codec);
    // Frame durations Opus accepts, in whole milliseconds.
    static bool isValidFrameSize(qint32 milliseconds);
};
