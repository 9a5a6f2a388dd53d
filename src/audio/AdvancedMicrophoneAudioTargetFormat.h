#pragma once

#include <QtGlobal>

// What the consumer asks of the microphone. While a run is active the engine
// records the capture rate in sampleRate.
struct AdvancedMicrophoneAudioTargetFormat
{
    double sampleRate = 48000.0; // only a fallback when the device reports no rate
    int channels = 1;            // 1 mono, 2 stereo
    qint32 txIntervalMSec = 20;  // chunk length, capped at 40 ms

    bool operator==(const AdvancedMicrophoneAudioTargetFormat &) const = default;
};
