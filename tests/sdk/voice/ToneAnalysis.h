#pragma once

// Synthetic tones and the measurements the voice tests make on them.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

namespace tone {

// Interleaved frames of a sine on every channel.
inline std::vector<std::int16_t> sine(double frequency, int sampleRate, int frames, int channels = 1,
                                      double amplitude = 10000.0)
{
    std::vector<std::int16_t> out(std::size_t(frames) * std::size_t(channels));
    for (int f = 0; f < frames; ++f) {
        const auto v = std::int16_t(std::lround(amplitude * std::sin(2 * std::numbers::pi * frequency * f / sampleRate)));
        for (int c = 0; c < channels; ++c)
            out[std::size_t(f) * std::size_t(channels) + std::size_t(c)] = v;
    }
    return out;
}

// One channel out of interleaved samples, from frame `skip` on.
inline std::vector<double> channel(std::span<const std::int16_t> samples, int channels, int index, std::size_t skip = 0)
{
    std::vector<double> out;
    for (std::size_t i = skip * std::size_t(channels) + std::size_t(index); i < samples.size(); i += std::size_t(channels))
        out.push_back(samples[i]);
    return out;
}

inline double rms(const std::vector<double> &x)
{
    double sum = 0;
    for (double v : x)
        sum += v * v;
    return x.empty() ? 0 : std::sqrt(sum / double(x.size()));
}

// Frequency from the rising zero crossings between the first and the last one.
inline double zeroCrossingFrequency(const std::vector<double> &x, int sampleRate)
{
    long first = -1, last = -1, count = 0;
    for (std::size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            if (first < 0)
                first = long(i);
            last = long(i);
            ++count;
        }
    }
    if (count < 2)
        return 0;
    return double(count - 1) * sampleRate / double(last - first);
}

// Share of the signal's power found at one frequency (Goertzel), 0 to about 1.
inline double powerShareAt(const std::vector<double> &x, double frequency, int sampleRate)
{
    if (x.empty())
        return 0;
    const double w = 2 * std::numbers::pi * frequency / sampleRate;
    const double coefficient = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (double v : x) {
        const double s0 = v + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    const double n = double(x.size());
    const double total = rms(x) * rms(x) * n;
    // A pure sine of N samples gives power N² A² / 4 and total N A² / 2.
    return total > 0 ? power * 2 / (n * total) : 0;
}

// A received tone measured window by window, so that a few windows spoilt by
// late or lost packets (concealed, or missing from the record) do not decide
// the outcome, while a wrong pitch, a wrong level or a tone mostly missing do.
struct Windows
{
    int voiced = 0;           // windows whose level is above the floor
    double medianRms = 0;     // of the voiced windows
    double medianFrequency = 0;
    double medianShare = 0;   // of the power at the expected frequency
};

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

inline Windows windows(const std::vector<double> &x, int sampleRate, double frequency, double floorRms,
                       int windowMs = 20)
{
    Windows w;
    const std::size_t size = std::size_t(sampleRate) * std::size_t(windowMs) / 1000;
    std::vector<double> levels, frequencies, shares;
    for (std::size_t start = 0; size > 0 && start + size <= x.size(); start += size) {
        const std::vector<double> window(x.begin() + std::ptrdiff_t(start), x.begin() + std::ptrdiff_t(start + size));
        const double level = rms(window);
        if (level < floorRms)
            continue;
        levels.push_back(level);
        frequencies.push_back(zeroCrossingFrequency(window, sampleRate));
        shares.push_back(powerShareAt(window, frequency, sampleRate));
    }
    w.voiced = int(levels.size());
    w.medianRms = median(levels);
    w.medianFrequency = median(frequencies);
    w.medianShare = median(shares);
    return w;
}

} // namespace tone
