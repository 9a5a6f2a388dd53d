/*
 * Converts audio blocks to a fixed rate and channel count, appending to the caller's buffer.
 * process first remixes channels into m_remixed, then either copies that or feeds it to a speexdsp
 * filter. The filter is created on first need and kept between calls, so the blocks of one stream
 * must arrive in order and separate streams need separate objects.
 */
#include "voice/AudioResampler.h"

#include <speex/speex_resampler.h>

#include <algorithm>

namespace voice {

namespace {
// speexdsp's "desktop" quality: clean enough for music, cheap enough for voice.
constexpr int kQuality = SPEEX_RESAMPLER_QUALITY_DESKTOP;
// Bounds the rates so that frame arithmetic cannot overflow.
constexpr int kMaxRate = 768000;
} // namespace

// Out-of-range arguments are pulled into range, not refused: a rate of 0 becomes 1, and 6 channels
// become 2.
AudioResampler::AudioResampler(int outputRate, int outputChannels)
    : m_outputRate(std::clamp(outputRate, 1, kMaxRate)), m_outputChannels(std::clamp(outputChannels, 1, 2))
{
}

AudioResampler::~AudioResampler()
{
    if (m_state)
        speex_resampler_destroy(m_state);
}

void AudioResampler::reset()
{
    if (m_state)
        speex_resampler_destroy(m_state);
    m_state = nullptr;
    // Cleared along with the pointer, so the next block that needs a filter builds a new one.
    m_inputRate = 0;
}

void AudioResampler::remix(std::span<const std::int16_t> input, int inputChannels)
{
    const std::size_t frames = input.size() / std::size_t(inputChannels);
    m_remixed.resize(frames * std::size_t(m_outputChannels));
    for (std::size_t f = 0; f < frames; ++f) {
        const std::int16_t *in = input.data() + f * std::size_t(inputChannels);
        std::int16_t *out = m_remixed.data() + f * std::size_t(m_outputChannels);
        if (m_outputChannels == 1) {
            int sum = 0;
            for (int c = 0; c < inputChannels; ++c)
                sum += in[c];
            // The mean cannot leave the 16-bit range, and process caps the channels at 64, so the
            // sum stays within about 2.1 million. Samples 1000 and 2001 give 1500.
            out[0] = std::int16_t(sum / inputChannels);
        } else {
            // Mono is doubled; channels past the second are dropped, not mixed in.
            out[0] = in[0];
            out[1] = inputChannels >= 2 ? in[1] : in[0];
        }
    }
}

bool AudioResampler::process(std::span<const std::int16_t> input, int inputRate, int inputChannels,
                             std::vector<std::int16_t> &output)
{
    // The channel count is tested before the modulo, which would otherwise divide by zero.
    if (inputRate <= 0 || inputRate > kMaxRate || inputChannels <= 0 || inputChannels > 64
        || input.size() % std::size_t(inputChannels) != 0)
        return false;
    if (input.empty())
        return true;
    remix(input, inputChannels);
    const std::size_t frames = m_remixed.size() / std::size_t(m_outputChannels);
    if (inputRate == m_outputRate) {
        output.insert(output.end(), m_remixed.begin(), m_remixed.end());
        return true;
    }
    if (!m_state || inputRate != m_inputRate) {
        reset();
        int error = 0;
        m_state = speex_resampler_init(spx_uint32_t(m_outputChannels), spx_uint32_t(inputRate),
                                       spx_uint32_t(m_outputRate), kQuality, &error);
        // reset left the input rate at 0 and the state null, so a later call tries again.
        if (!m_state)
            return false;
        m_inputRate = inputRate;
        // Drops the filter's start-up delay so the output lines up with the input.
        speex_resampler_skip_zeros(m_state);
    }
    std::size_t consumed = 0;
    while (consumed < frames) {
        spx_uint32_t inFrames = spx_uint32_t(frames - consumed);
        // An estimate with 16 frames to spare: 480 frames from 48000 to 16000 Hz get room for 176.
        // The product needs 64 bits, as long blocks at high rates exceed 32.
        spx_uint32_t outFrames = spx_uint32_t(std::uint64_t(inFrames) * std::uint64_t(m_outputRate) / std::uint64_t(inputRate) + 16);
        const std::size_t start = output.size();
        output.resize(start + std::size_t(outFrames) * std::size_t(m_outputChannels));
        speex_resampler_process_interleaved_int(m_state, m_remixed.data() + consumed * std::size_t(m_outputChannels),
                                                &inFrames, output.data() + start, &outFrames);
        // The call replaced both counts with the frames actually read and written, so the unused
        // room is cut off.
        output.resize(start + std::size_t(outFrames) * std::size_t(m_outputChannels));
        // No progress in either direction would otherwise loop forever.
        if (inFrames == 0 && outFrames == 0)
            break;
        consumed += inFrames;
    }
    return true;
}

} // namespace voice
