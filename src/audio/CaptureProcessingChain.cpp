/*
 * Turns one block of interleaved float samples into a 16-bit chunk in the target channel count.
 * process picks the channels, applies gain, adapts the channel count, converts and then runs the
 * echo canceller if there is one; the static helpers do the separate steps and keep no state. The
 * working buffers are members reused from block to block, so one object must not process two
 * blocks at the same time.
 */
#include "audio/CaptureProcessingChain.h"

#include "audio/EchoCanceller.h"

#include <algorithm>
#include <cmath>

namespace {

// Growing discards the old contents, and a buffer that is already large enough keeps samples of
// earlier blocks past the needed length. Callers therefore write each element they use and carry
// their own count instead of asking the vector for its size.
template<typename T>
T *grown(std::vector<T> &buffer, size_t needed)
{
    if (buffer.size() < needed)
        buffer.assign(needed, T{});
    return buffer.data();
}

} // namespace

CaptureProcessingChain::ResolvedSelection CaptureProcessingChain::resolvedSelection(
    const InputChannelPreset &preset, int availableChannels, int physicalChannels)
{
    // Preset channels count from 1 and indices from 0. With 2 channels available, channel 2 gives
    // index 1, channel 5 is pulled back to index 1 and channel 0 is raised to index 0, so a preset
    // made for a larger device still reads inside the frame.
    const auto clamp = [&](int channel) {
        return std::min(std::max(channel - 1, 0), std::max(availableChannels - 1, 0));
    };
    using Kind = ResolvedSelection::Kind;
    switch (preset.kind()) {
    case InputChannelPreset::Kind::mono:
        return {Kind::singleChannel, clamp(preset.first()), 0};
    case InputChannelPreset::Kind::stereoPair:
        return {Kind::stereoPair, clamp(preset.first()), clamp(preset.second())};
    case InputChannelPreset::Kind::monoMix:
        return {Kind::monoMix, clamp(preset.first()), clamp(preset.second())};
    case InputChannelPreset::Kind::automatic:
        break;
    }
    if (physicalChannels > 1)
        return {Kind::stereoPair, 0, 1};
    return {Kind::singleChannel, 0, 0};
}

void CaptureProcessingChain::applyInputGainInPlace(float *samples, int count, double gainDB)
{
    if (count < 1 || gainDB == 0.0)
        return;
    // Decibels of amplitude become a factor: 20 dB gives 10 and -20 dB gives 0.1. Nothing is
    // limited here, so samples may pass full scale until toInt16 clips them.
    const auto linear = static_cast<float>(std::pow(10.0, gainDB / 20.0));
    for (int i = 0; i < count; ++i)
        samples[i] *= linear;
}

int16_t CaptureProcessingChain::toInt16(float sample)
{
    // NaN compares false with both limits, so it is tested explicitly; otherwise it would reach
    // lround, which has no defined result for it.
    if (std::isnan(sample) || sample >= 1.0f)
        return 32767;
    if (sample <= -1.0f)
        return -32768;
    // Rounds to nearest, halves away from zero: 0.5 becomes 16383.5 and then 16384.
    return static_cast<int16_t>(std::lround(static_cast<double>(sample) * 32767.0));
}

bool CaptureProcessingChain::copySamplesToInterleavedBuffer(const void *data, QAudioFormat::SampleFormat format,
                                                            int frameCount, int availableChannels, float *output)
{
    if (!data)
        return false;
    // Negative counts become zero, so such a call copies nothing yet still returns true for a
    // supported format. The output must have room for this many floats.
    const size_t count = static_cast<size_t>(std::max(frameCount, 0)) * static_cast<size_t>(std::max(availableChannels, 0));
    switch (format) {
    case QAudioFormat::Float:
        std::copy_n(static_cast<const float *>(data), count, output);
        return true;
    case QAudioFormat::Int16: {
        // The divisor matches the factor in toInt16, so a sample that is neither amplified nor
        // mixed comes back unchanged. -32768 lands just below -1 and is clipped back to -32768.
        const auto *in = static_cast<const int16_t *>(data);
        for (size_t i = 0; i < count; ++i)
            output[i] = static_cast<float>(in[i] / 32767.0);
        return true;
    }
    case QAudioFormat::Int32: {
        const auto *in = static_cast<const int32_t *>(data);
        for (size_t i = 0; i < count; ++i)
            output[i] = static_cast<float>(in[i] * (1.0 / 2147483648.0));
        return true;
    }
    default:
        return false;
    }
}

std::optional<AdvancedMicrophoneAudioChunk> CaptureProcessingChain::process(
    const float *interleaved, int frameCount, int availableChannels,
    const AdvancedMicrophoneAudioConfiguration &configuration, qint32 streamID, EchoCanceller *echoCanceller)
{
    if (!interleaved || frameCount < 1 || availableChannels < 1)
        return std::nullopt;
    using Kind = ResolvedSelection::Kind;
    const ResolvedSelection selection =
        resolvedSelection(configuration.preset, availableChannels, configuration.device.inputChannels);
    const int selectedChannels = selection.kind == Kind::stereoPair ? 2 : 1;
    const size_t frames = static_cast<size_t>(frameCount);
    const size_t stride = static_cast<size_t>(availableChannels);

    float *selected = grown(m_selectedBuffer, frames * static_cast<size_t>(selectedChannels));
    for (size_t i = 0; i < frames; ++i) {
        const float *frame = interleaved + i * stride;
        switch (selection.kind) {
        case Kind::singleChannel:
            selected[i] = frame[selection.first];
            break;
        case Kind::stereoPair:
            selected[2 * i] = frame[selection.first];
            selected[2 * i + 1] = frame[selection.second];
            break;
        case Kind::monoMix:
            // Halving the sum keeps two full-scale channels within full scale.
            selected[i] = (frame[selection.first] + frame[selection.second]) * 0.5f;
            break;
        }
    }
    applyInputGainInPlace(selected, frameCount * selectedChannels, configuration.inputGainDB);

    const int target = configuration.targetFormat.channels;
    // Target counts below 2, zero and negative included, are treated as mono.
    const int outputChannels = target >= 2 ? target : 1;
    const float *source = selected;
    if (outputChannels != selectedChannels) {
        float *adapted = grown(m_adaptedBuffer, frames * static_cast<size_t>(outputChannels));
        for (size_t i = 0; i < frames; ++i) {
            // Mono output differs from the selection only when a pair was selected, so reading two
            // samples per frame stays in range.
            if (outputChannels == 1) {
                adapted[i] = (selected[2 * i] + selected[2 * i + 1]) * 0.5f;
            } else {
                // Extra channels beyond a pair repeat the last selected one.
                for (int c = 0; c < outputChannels; ++c)
                    adapted[i * static_cast<size_t>(outputChannels) + static_cast<size_t>(c)] =
                        selected[i * static_cast<size_t>(selectedChannels) + static_cast<size_t>(std::min(c, selectedChannels - 1))];
            }
        }
        source = adapted;
    }

    const int count = frameCount * outputChannels;
    int16_t *converted = grown(m_int16Buffer, static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        converted[i] = toInt16(source[i]);

    std::vector<int16_t> samples;
    // The canceller cuts its input by its own rate and channel count, so both must match the
    // interleaved samples produced here.
    if (echoCanceller) {
        samples = echoCanceller->processCapture(converted, count);
        // The samples are not lost: the canceller holds them for a later block. At 48000 Hz mono,
        // a first block of 300 samples returns none and a second one of 300 returns 480.
        if (samples.empty())
            return std::nullopt;
    } else {
        samples.assign(converted, converted + count);
    }

    AdvancedMicrophoneAudioChunk chunk;
    chunk.streamID = streamID;
    chunk.sampleRate = static_cast<qint32>(std::lround(configuration.targetFormat.sampleRate));
    chunk.channels = outputChannels;
    // Counts samples per channel, so 960 stereo values give 480. It is taken from the canceller's
    // output, which can be shorter or longer than the block that came in.
    chunk.sampleCount = static_cast<qint32>(samples.size() / static_cast<size_t>(outputChannels));
    chunk.samples = std::move(samples);
    return chunk;
}
