/*
 * Generates repeatable test signals and measures them, for tests and benchmarks that need no
 * recordings. Noise and echo are 16-bit samples, and tones are floats at the given amplitude. An
 * echo is built from a far-end signal, and the energy of two such buffers can then be compared to
 * see how much a canceller removed. The functions share no state, so the same arguments give the
 * same signal on every call.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

// Test signals: a deterministic noise source, tones and a simple room echo.
namespace SyntheticAudio {

inline std::vector<int16_t> noise(int samples, double amplitude, unsigned seed = 7)
{
    std::mt19937 generator(seed);
    // The amplitude is treated as three standard deviations: 0.3 gives a deviation of about 3277,
    // so nearly all samples stay within 9830. The clamp catches the rare ones beyond the 16-bit
    // range.
    std::normal_distribution<double> distribution(0.0, amplitude * 32767.0 / 3.0);
    std::vector<int16_t> out(static_cast<size_t>(samples));
    for (auto &sample : out)
        sample = static_cast<int16_t>(std::clamp(distribution(generator), -32768.0, 32767.0));
    return out;
}

inline std::vector<float> toneFloat(int frames, double frequency, int sampleRate, double amplitude)
{
    std::vector<float> out(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        out[static_cast<size_t>(i)] = static_cast<float>(
            amplitude * std::sin(2.0 * std::numbers::pi * frequency * i / sampleRate));
    return out;
}

// The far end heard again after delaySamples, through a short decaying tail.
inline std::vector<int16_t> roomEcho(const std::vector<int16_t> &farEnd, int delaySamples, double gain)
{
    static constexpr double taps[] = {1.0, 0.0, 0.45, 0.0, -0.25, 0.12, 0.0, 0.06};
    std::vector<int16_t> out(farEnd.size(), 0);
    for (size_t i = 0; i < farEnd.size(); ++i) {
        double value = 0;
        for (size_t t = 0; t < std::size(taps); ++t) {
            // Signed, because the first samples reach back before the start of the far end and
            // those taps must be skipped. Taps are 24 samples apart, so the last one lies 7 * 24 =
            // 168 samples after the first.
            const long source = static_cast<long>(i) - delaySamples - static_cast<long>(t) * 24;
            if (source >= 0)
                value += taps[t] * farEnd[static_cast<size_t>(source)];
        }
        out[i] = static_cast<int16_t>(std::clamp(value * gain, -32768.0, 32767.0));
    }
    return out;
}

inline double energy(const int16_t *samples, size_t count)
{
    double sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return sum;
}

// Power of one frequency (Goertzel), normalised by the sample count.
inline double tonePower(const int16_t *samples, size_t count, double frequency, int sampleRate)
{
    const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * frequency / sampleRate);
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i < count; ++i) {
        const double s0 = samples[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // Dividing by the count squared makes the result independent of length: a sine of amplitude A
    // over whole periods gives about A * A / 4. The count must not be zero.
    return (s1 * s1 + s2 * s2 - coefficient * s1 * s2) / (static_cast<double>(count) * count);
}

} // namespace SyntheticAudio
