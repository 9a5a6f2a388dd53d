#pragma once

#include <QtGlobal>

#include <cstdint>
#include <vector>

// One block of captured 16-bit voice.
struct AdvancedMicrophoneAudioChunk
{
    qint32 streamID = 0;   // the capture run, ≥ 1
    qint32 sampleRate = 0; // the capture rate
    qint32 channels = 0;
    qint32 sampleCount = 0; // frames
    std::vector<int16_t> samples; // interleaved, sampleCount × channels

    bool operator==(const AdvancedMicrophoneAudioChunk &) const = default;
};
