/*
 * Plays a scene through a processor frame by frame, then works out from the collected output how
 * much echo went and how much of the local talker stayed. Everything after the run rests on one
 * alignment: the lag is found where the talker speaks alone, and the echo figures and both
 * projections read the output shifted by it. The processor's steady filtering is learnt from that
 * same stretch and applied to the clean talker, and the projections then look for this filtered
 * copy in the output. They sum spectra by band in short tiles, so a gain that changes over time is
 * followed.
 */
#include "EchoMeasurement.h"

#include "Fft.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace {

// Counts the calling thread's CPU time, not the wall clock: time spent waiting, or work done on
// other threads, does not show.
double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double energy(const int16_t *samples, int begin, int end)
{
    double sum = 0;
    for (int i = begin; i < end; ++i)
        sum += double(samples[i]) * samples[i];
    return sum;
}

// The floor keeps the logarithm finite: a ratio of 0 gives -120 dB, a ratio of 1000 gives 30 dB.
double decibels(double ratio)
{
    return 10 * std::log10(std::max(ratio, 1e-12));
}

// The lag (0 … maxLag samples) at which output best matches reference; output
// is read up to maxLag samples past end.
int bestLag(const int16_t *output, const int16_t *reference, int begin, int end, int maxLag)
{
    const size_t length = size_t(end - begin);
    // Padding to this size keeps the circular correlation from wrapping: at the largest lag the
    // last output sample needed is length + maxLag - 1, still below n.
    const size_t n = Fft::sizeFor(length + size_t(maxLag) + 1);
    std::vector<std::complex<double>> a(n), b(n);
    for (size_t i = 0; i < length; ++i)
        b[i] = reference[size_t(begin) + i];
    for (size_t i = 0; i < length + size_t(maxLag); ++i)
        a[i] = output[size_t(begin) + i];
    Fft::transform(a);
    Fft::transform(b);
    for (size_t k = 0; k < n; ++k)
        a[k] *= std::conj(b[k]);
    Fft::transform(a, true);
    // Only a strictly larger value moves the lag, so the earliest of equal peaks wins and a silent
    // output gives 0.
    int lag = 0;
    for (int candidate = 1; candidate <= maxLag; ++candidate)
        if (a[size_t(candidate)].real() > a[size_t(lag)].real())
            lag = candidate;
    return lag;
}

} // namespace

namespace {

// Half-overlapping frames, and tiles of four of them: one tile spans 512 + 3 * 256 = 1280 samples.
constexpr int kSize = 512;
constexpr int kHop = 256;
constexpr int kBandBins = 8;
constexpr int kTileFrames = 4;

// Hann-windowed spectra of both signals, frame by frame over [begin, end).
template<typename Visit>
void analyse(const int16_t *output, const int16_t *reference, int begin, int end, Visit visit)
{
    // Dividing by kSize, not kSize - 1, makes windows one hop apart add up to exactly 1, so
    // samples inside the stretch weigh evenly.
    static const std::vector<double> window = [] {
        std::vector<double> w(kSize);
        for (int i = 0; i < kSize; ++i)
            w[size_t(i)] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / kSize);
        return w;
    }();
    std::vector<std::complex<double>> y(kSize), s(kSize);
    // A tail shorter than kSize is left out, and a stretch shorter than that is never visited.
    for (int start = begin; start + kSize <= end; start += kHop) {
        for (int i = 0; i < kSize; ++i) {
            y[size_t(i)] = window[size_t(i)] * output[start + i];
            s[size_t(i)] = window[size_t(i)] * reference[start + i];
        }
        Fft::transform(y);
        Fft::transform(s);
        visit(y, s);
    }
}

} // namespace

// Estimates the filter as the averaged cross spectrum over the reference's power, turns it into an
// impulse response and runs the whole reference through it, not just the stretch it was learnt
// from.
std::vector<int16_t> EchoMeasurement::steadilyFiltered(const int16_t *output, const std::vector<int16_t> &reference,
                                                       int begin, int end)
{
    // Fine bins (6 Hz): a high-pass filter turns fast near its corner.
    constexpr size_t kLong = 8192;
    constexpr int kLead = 256;  // the response may start a little early
    constexpr int kTaps = 2048; // and is over well within 40 ms
    std::vector<std::complex<double>> cross(kLong), y(kLong), s(kLong);
    std::vector<double> power(kLong);
    for (int start = begin; start + int(kLong) <= end; start += int(kLong) / 2) {
        for (size_t i = 0; i < kLong; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / kLong);
            y[i] = w * output[size_t(start) + i];
            s[i] = w * reference[size_t(start) + i];
        }
        Fft::transform(y);
        Fft::transform(s);
        for (size_t k = 0; k < kLong; ++k) {
            // Summed over many windows, whatever in the output is unrelated to the reference tends
            // to cancel, while the fixed filter adds up in phase.
            cross[k] += y[k] * std::conj(s[k]);
            power[k] += std::norm(s[k]);
        }
    }
    // Bins more than 60 dB below the strongest are pulled towards zero instead of being blown up
    // by the division; the small constant covers a silent reference.
    const double floor = 1e-6 * *std::max_element(power.begin(), power.end()) + 1e-12;
    for (size_t k = 0; k < kLong; ++k)
        cross[k] /= power[k] + floor;
    Fft::transform(cross, true);
    std::vector<double> taps(kTaps);
    // Negative times sit at the end of the inverse transform: tap 0 reads index 7936, which is
    // time -256, and tap 256 reads time 0.
    for (int i = 0; i < kTaps; ++i)
        taps[size_t(i)] = cross[(size_t(i) + kLong - kLead) % kLong].real();
    const std::vector<double> filtered =
        Fft::convolve(std::vector<double>(reference.begin(), reference.end()), taps);
    std::vector<int16_t> out(reference.size(), 0);
    // Reading kLead samples ahead undoes the shift put into the taps. The last 256 samples have
    // nothing to read and stay zero.
    for (size_t i = 0; i + kLead < filtered.size(); ++i)
        out[i] = int16_t(std::lround(std::clamp(filtered[i + kLead], -32768.0, 32767.0)));
    return out;
}

// For each band of a tile, |cross|² / reference power is the output energy that one complex gain
// on heard explains. If the output is heard at half amplitude and the power is P, cross is P / 2,
// kept is P / 4 and rest is 0.
EchoMeasurement::Projection EchoMeasurement::project(const int16_t *output, const int16_t *heard,
                                                     const int16_t *original, int begin, int end)
{
    Projection projection;
    constexpr int kBands = kSize / 2 / kBandBins;
    // A complex gain per tile: a suppressor's band gain, and the phase of any
    // delay left over from the alignment.
    std::vector<std::complex<double>> cross(kBands);
    std::vector<double> referencePower(kBands), outputPower(kBands);
    int framesInTile = 0;
    const auto closeTile = [&] {
        for (int band = 0; band < kBands; ++band) {
            const double den = referencePower[size_t(band)];
            // At most twice the reference's level: silence does not divide.
            const double kept = den > 0 ? std::min(std::norm(cross[size_t(band)]) / den, 4 * den) : 0.0;
            projection.kept += kept;
            // Rounding can leave kept a hair above the output power; the rest must not turn
            // negative.
            projection.rest += std::max(0.0, outputPower[size_t(band)] - kept);
        }
        std::fill(cross.begin(), cross.end(), std::complex<double>());
        std::fill(referencePower.begin(), referencePower.end(), 0.0);
        std::fill(outputPower.begin(), outputPower.end(), 0.0);
        framesInTile = 0;
    };
    analyse(output, heard, begin, end, [&](const auto &y, const auto &s) {
        for (int bin = 0; bin < kSize / 2; ++bin) {
            const int band = bin / kBandBins;
            cross[size_t(band)] += y[size_t(bin)] * std::conj(s[size_t(bin)]);
            referencePower[size_t(band)] += std::norm(s[size_t(bin)]);
            outputPower[size_t(band)] += std::norm(y[size_t(bin)]);
        }
        if (++framesInTile == kTileFrames)
            closeTile();
    });
    // The original's energy on the same scale.
    analyse(original, original, begin, end, [&](const auto &, const auto &s) {
        for (int bin = 0; bin < kSize / 2; ++bin)
            projection.reference += std::norm(s[size_t(bin)]);
    });
    // A frame count that is no multiple of four leaves a shorter last tile, which still has to be
    // counted.
    if (framesInTile > 0)
        closeTile();
    return projection;
}

EchoMeasurement::Figures EchoMeasurement::measure(const SpeechEchoScene &scene, const Processor &processor)
{
    constexpr int kFrame = SpeechEchoScene::kFrame;
    Figures figures;
    const int frames = scene.frames();
    figures.output.assign(size_t(frames) * kFrame, 0);
    std::vector<int16_t> far(kFrame), mic(kFrame);
    double cpu = 0;
    for (int frame = 0; frame < frames; ++frame) {
        const size_t offset = size_t(frame) * kFrame;
        // The processor may write into its inputs: it gets copies.
        std::copy_n(scene.farEnd.begin() + std::ptrdiff_t(offset), kFrame, far.begin());
        std::copy_n(scene.microphone.begin() + std::ptrdiff_t(offset), kFrame, mic.begin());
        // The clock is read right around the call, so copying the frames is not charged to the
        // processor.
        const double before = threadCpuSeconds();
        processor(far.data(), mic.data(), figures.output.data() + offset);
        cpu += threadCpuSeconds() - before;
    }
    figures.cpuMicrosecondsPerFrame = cpu * 1e6 / frames;

    const auto &nearOnly = scene.nearOnly;
    const int maxLag = SpeechEchoScene::kRate / 10;
    // The search ends maxLag early because bestLag reads that far past its end; otherwise it would
    // take in output from after the talker's solo stretch.
    const int lag = bestLag(figures.output.data(), scene.nearEnd.data(), nearOnly.begin, nearOnly.end - maxLag, maxLag);
    figures.delayMs = lag * 1000.0 / SpeechEchoScene::kRate;
    std::vector<int16_t> aligned(figures.output.size(), 0);
    // Moves the output earlier by the lag, so the scene's stretches fit it; the last lag samples
    // stay zero.
    std::copy(figures.output.begin() + lag, figures.output.end(), aligned.begin());

    const auto erle = [&](const SpeechEchoScene::Stretch &stretch) {
        return decibels(energy(scene.microphone.data(), stretch.begin, stretch.end)
                        / std::max(energy(aligned.data(), stretch.begin, stretch.end), 1.0));
    };
    figures.erleDb = erle(scene.echoAlone);
    figures.erleAfterDoubleTalkDb = erle(scene.echoAfterDoubleTalk);

    // The processor's steady filtering of the local talker, learnt while it
    // talks alone, is not counted against it.
    const std::vector<int16_t> heard = steadilyFiltered(aligned.data(), scene.nearEnd, nearOnly.begin, nearOnly.end);
    const auto &dt = scene.doubleTalk;
    const Projection doubleTalk = project(aligned.data(), heard.data(), scene.nearEnd.data(), dt.begin, dt.end);
    figures.nearKeptDb = decibels(doubleTalk.kept / doubleTalk.reference);
    figures.snrOutDb = decibels(doubleTalk.kept / std::max(doubleTalk.rest, 1.0));
    double interference = 0;
    for (int i = dt.begin; i < dt.end; ++i) {
        // Taking the clean talker away from the microphone sample by sample leaves the echo and
        // the noise.
        const double other = double(scene.microphone[size_t(i)]) - scene.nearEnd[size_t(i)];
        interference += other * other;
    }
    figures.snrInDb = decibels(energy(scene.nearEnd.data(), dt.begin, dt.end) / std::max(interference, 1.0));
    const Projection alone = project(aligned.data(), heard.data(), scene.nearEnd.data(), nearOnly.begin, nearOnly.end);
    figures.nearAloneKeptDb = decibels(alone.kept / alone.reference);
    figures.nearAloneSnrDb = decibels(alone.kept / std::max(alone.rest, 1.0));
    return figures;
}
