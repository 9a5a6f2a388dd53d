#pragma once

#include <cstdint>
#include <span>
#include <vector>

struct SpeexResamplerState_;

namespace voice {

// Converts 16-bit interleaved blocks of any rate and channel count to one
// output rate and channel count, keeping the filter state between blocks so
// that a stream cut into blocks of any length resamples without seams.
class AudioResampler
{
public:
    AudioResampler(int outputRate, int outputChannels);
    ~AudioResampler();
    AudioResampler(const AudioResampler &) = delete;
    AudioResampler &operator=(const AudioResampler &) = delete;

    int outputRate() const { return m_outputRate; }
    int outputChannels() const { return m_outputChannels; }

    // Appends the converted block to output. A change of input rate starts a
    // new filter. Returns false (appending nothing) for a rate or channel
    // count of 0 or less, or samples not a whole number of frames.
    bool process(std::span<const std::int16_t> input, int inputRate, int inputChannels,
                 std::vector<std::int16_t> &output);
    // Forgets the filter state, as at the start of a new stream.
    void reset();

private:
    void remix(std::span<const std::int16_t> input, int inputChannels);

    int m_outputRate;
    int m_outputChannels;
    int m_inputRate = 0;
    SpeexResamplerState_ *m_state = nullptr;
    std::vector<std::int16_t> m_remixed;
};

} // namespace voice
