#pragma once

#include <QString>

#include <optional>

namespace voice {

// A channel's Opus parameter block, in the SDK's field order.
struct OpusVoiceSettings
{
    static constexpr int kApplicationVoip = 2048;
    static constexpr int kApplicationAudio = 2049;

    int sampleRate = 48000;
    int channels = 1;
    int application = kApplicationVoip;
    int complexity = 10;
    bool fec = true;
    bool dtx = false;
    int bitrate = 64000;
    bool vbr = true;
    bool vbrConstraint = false;
    int txIntervalMSec = 40;
    int frameSizeMSec = 40;

    // The frame length actually coded: the frame size, else the transmission
    // interval, else 20 ms (a block copied from another codec may hold zeros).
    int effectiveFrameMSec() const;
    int frameSamples() const { return sampleRate / 1000 * effectiveFrameMSec(); }

    // Why these settings cannot be coded, or none when they can.
    std::optional<QString> validationError() const;

    // Whether frameSamples per channel at sampleRate is a duration that an Opus
    // packet can hold (2.5 to 120 ms) at a rate Opus codes.
    static bool isValidFrame(int sampleRate, int frameSamples);
    static bool isValidSampleRate(int sampleRate);

    bool operator==(const OpusVoiceSettings &) const = default;
};

} // namespace voice
