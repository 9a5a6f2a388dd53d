#pragma once

#include "audio/AdvancedMicrophoneAudioChunk.h"
#include "audio/AdvancedMicrophoneAudioConfiguration.h"

#include <QAudioFormat>

#include <cstdint>
#include <optional>
#include <vector>

class EchoCanceller;

// The fixed chain every captured block goes through on the capture thread:
// channel selection by preset, input gain, adaptation to the target channel
// count, 16-bit conversion, echo cancellation, one chunk. It never resamples.
// Owns the working buffers, which only grow.
class CaptureProcessingChain
{
public:
    struct ResolvedSelection
    {
        enum class Kind { singleChannel, stereoPair, monoMix };
        Kind kind = Kind::singleChannel;
        int first = 0;  // channel indices from 0
        int second = 0;
        bool operator==(const ResolvedSelection &) const = default;
    };

    static ResolvedSelection resolvedSelection(const InputChannelPreset &preset, int availableChannels,
                                               int physicalChannels);
    static void applyInputGainInPlace(float *samples, int count, double gainDB);
    static int16_t toInt16(float sample);
    // Interleaved samples of the given format to interleaved float. False for
    // formats other than float, 16-bit and 32-bit integer, or missing data.
    static bool copySamplesToInterleavedBuffer(const void *data, QAudioFormat::SampleFormat format,
                                               int frameCount, int availableChannels, float *output);

    // One block of frameCount × availableChannels interleaved floats. None
    // when the block yields no samples, or the canceller is still collecting
    // a whole 10 ms frame.
    std::optional<AdvancedMicrophoneAudioChunk> process(const float *interleaved, int frameCount,
                                                        int availableChannels,
                                                        const AdvancedMicrophoneAudioConfiguration &configuration,
                                                        qint32 streamID, EchoCanceller *echoCanceller);

private:
    std::vector<float> m_selectedBuffer;
    std::vector<float> m_adaptedBuffer;
    std::vector<int16_t> m_int16Buffer;
};
