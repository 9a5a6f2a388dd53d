/*
 * Removes echo from captured audio by passing it through the WebRTC canceller in 10 ms frames,
 * with played audio as the reference. processCapture collects samples, cleans each whole frame and
 * returns it; feedReference brings playback to the configured rate and channel count and feeds it
 * to the same handle. Both keep an incomplete frame for their next call. m_renderMutex covers the
 * reference buffers, the clock and the source times but not the capture buffers, so processCapture
 * must not run on two threads at once.
 */
#include "audio/EchoCanceller.h"

#include "sound/AudioLogger.h"
#include "audio/WebRtcAec.h"

#include <QDateTime>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// At 48000 Hz mono a frame is 480 samples, so the capture buffer holds 3840.
constexpr int kAccumulatorFrames = 8;
// How long a speaker-tap block keeps the conference playback out.
constexpr auto kSpeakerTapHold = std::chrono::milliseconds(500);
constexpr double kDiagnosticIntervalSeconds = 5.0;

} // namespace

std::shared_ptr<EchoCanceller> EchoCanceller::create(const Configuration &configuration)
{
    return create(configuration, webrtc_aec_shipped_tuning());
}

std::shared_ptr<EchoCanceller> EchoCanceller::create(const Configuration &configuration, const WebRtcAecTuning &tuning)
{
    // A rate under 100 Hz or no channel gives empty frames, which the framing
    // loops cannot consume.
    if (configuration.sampleRate / 100 < 1 || configuration.channels < 1)
        return nullptr;
    // The new object takes over the handle and its destructor frees it. A null result means there
    // is no canceller, so callers must check for it.
    WebRtcAecHandle *handle = webrtc_aec_create_tuned(configuration.sampleRate, configuration.channels, &tuning);
    if (!handle)
        return nullptr;
    return std::shared_ptr<EchoCanceller>(new EchoCanceller(configuration, handle));
}

// m_frameSize counts interleaved samples: 48000 Hz stereo gives 960. The render limit is two
// seconds, here 192000 samples. Members are initialised in the order of their declaration, so
// m_frameSize has to be declared before the buffers sized from it.
EchoCanceller::EchoCanceller(const Configuration &configuration, WebRtcAecHandle *handle)
    : m_config(configuration)
    , m_frameSize(configuration.channels * (configuration.sampleRate / 100))
    , m_aec(handle)
    , m_renderAccumulatorMaxSamples(configuration.sampleRate * configuration.channels * 2)
    , m_captureAccumulator(static_cast<size_t>(kAccumulatorFrames * m_frameSize), 0)
    , m_frameBuffer(static_cast<size_t>(m_frameSize), 0)
{
    m_renderAccumulator.reserve(static_cast<size_t>(m_renderAccumulatorMaxSamples + m_frameSize));
}

EchoCanceller::~EchoCanceller()
{
    webrtc_aec_destroy(m_aec);
}

// Here count is the number of interleaved samples across all channels. The result holds whole
// frames and may be empty or longer than the input, depending on what earlier calls left behind.
std::vector<int16_t> EchoCanceller::processCapture(const int16_t *samples, int count)
{
    std::vector<int16_t> output;
    if (!samples || count <= 0)
        return output;
    // The integer division rounds down to whole frames: 300 held and 300 new samples with a frame
    // of 480 reserve 480.
    output.reserve(static_cast<size_t>((m_captureWriteIndex + count) / m_frameSize * m_frameSize));
    const int capacity = static_cast<int>(m_captureAccumulator.size());
    const int framesPerChannel = m_config.sampleRate / 100;
    int offset = 0;
    while (offset < count) {
        // After the inner loop fewer than one frame is held, so each slice
        // makes room for at least seven frames.
        const int take = std::min(capacity - m_captureWriteIndex, count - offset);
        std::memcpy(m_captureAccumulator.data() + m_captureWriteIndex, samples + offset,
                    static_cast<size_t>(take) * sizeof(int16_t));
        m_captureWriteIndex += take;
        offset += take;
        while (m_captureWriteIndex >= m_frameSize) {
            std::memcpy(m_frameBuffer.data(), m_captureAccumulator.data(),
                        static_cast<size_t>(m_frameSize) * sizeof(int16_t));
            // The frame is processed in place, which is why a copy is passed and the same buffer
            // is then appended to the output.
            webrtc_aec_process_capture(m_aec, m_frameBuffer.data(), framesPerChannel);
            ++m_captureFramesProcessed;
            output.insert(output.end(), m_frameBuffer.begin(), m_frameBuffer.end());
            m_captureWriteIndex -= m_frameSize;
            // Moves the remainder to the front. The ranges overlap when more than one frame
            // remains, so memcpy would not do.
            std::memmove(m_captureAccumulator.data(), m_captureAccumulator.data() + m_frameSize,
                         static_cast<size_t>(m_captureWriteIndex) * sizeof(int16_t));
        }
    }
    return output;
}

void EchoCanceller::setClock(Clock clock)
{
    // acceptsSource calls the clock under this lock, so it cannot be replaced in the middle of a
    // call.
    std::lock_guard lock(m_renderMutex);
    m_clock = std::move(clock);
}

// Decides which source may supply the reference, so that two streams of playback are not appended
// one after the other. Speaker-tap blocks pass and renew the hold; another source must wait until
// it has run out. After a tap block at 1000 ms, one at 1500 ms is refused and one at 1501 ms
// accepted. The caller holds m_renderMutex.
bool EchoCanceller::acceptsSource(ReferenceSource source)
{
    const auto now = m_clock();
    if (source == ReferenceSource::speakerTap) {
        m_lastSpeakerTapBlock = now;
        m_hasSpeakerTapBlock = true;
        return true;
    }
    return !m_hasSpeakerTapBlock || now - m_lastSpeakerTapBlock > kSpeakerTapHold;
}

// Unlike in processCapture, count is the number of samples per channel, so the block holds count
// times channels values. Refused blocks are dropped, not queued.
void EchoCanceller::feedReference(const int16_t *samples, int count, int channels,
                                  int sampleRate, ReferenceSource source)
{
    if (!samples || count <= 0 || channels <= 0)
        return;
    std::lock_guard lock(m_renderMutex);
    if (!acceptsSource(source))
        return;

    const int targetChannels = m_config.channels;
    const int16_t *block = samples;
    if (channels != targetChannels) {
        const size_t needed = static_cast<size_t>(count) * static_cast<size_t>(targetChannels);
        if (m_channelBuffer.size() < needed)
            m_channelBuffer.assign(needed, 0);
        for (int frame = 0; frame < count; ++frame) {
            const int16_t *in = samples + static_cast<size_t>(frame) * static_cast<size_t>(channels);
            int16_t *out = m_channelBuffer.data() + static_cast<size_t>(frame) * static_cast<size_t>(targetChannels);
            if (targetChannels == 1) {
                int sum = 0;
                for (int c = 0; c < channels; ++c)
                    sum += in[c];
                // The sum is an int, so adding channels does not overflow 16 bits, and the average
                // is cut towards zero: 100 and -103 give -1.
                out[0] = static_cast<int16_t>(sum / channels);
            } else {
                // Missing channels repeat the last input channel, and input channels beyond the
                // target are dropped.
                for (int c = 0; c < targetChannels; ++c)
                    out[c] = in[std::min(c, channels - 1)];
            }
        }
        block = m_channelBuffer.data();
    }

    // A rate of zero or less means the block is already at the configured rate.
    const int referenceRate = sampleRate > 0 ? sampleRate : m_config.sampleRate;
    if (referenceRate == m_config.sampleRate) {
        m_renderAccumulator.insert(m_renderAccumulator.end(), block,
                                   block + static_cast<size_t>(count) * static_cast<size_t>(targetChannels));
    } else {
        const int outFrames = resampleBlock(block, count, targetChannels, referenceRate,
                                            m_config.sampleRate, m_resampleBuffer);
        // m_resampleBuffer may still be longer from an earlier block, so just the part written now
        // is appended.
        const size_t needed = static_cast<size_t>(outFrames) * static_cast<size_t>(targetChannels);
        m_renderAccumulator.insert(m_renderAccumulator.end(), m_resampleBuffer.begin(),
                                   m_resampleBuffer.begin() + static_cast<std::ptrdiff_t>(needed));
    }

    // Drops the oldest samples when a block exceeds the limit. The limit and everything appended
    // are whole multiples of the channel count, so the channels stay aligned.
    const auto held = static_cast<int>(m_renderAccumulator.size());
    if (held > m_renderAccumulatorMaxSamples)
        m_renderAccumulator.erase(m_renderAccumulator.begin(),
                                  m_renderAccumulator.begin() + (held - m_renderAccumulatorMaxSamples));

    const int framesPerChannel = m_config.sampleRate / 100;
    // Frames are counted off and erased together after the loop, so the remainder is moved once
    // rather than once per frame.
    size_t consumed = 0;
    while (m_renderAccumulator.size() - consumed >= static_cast<size_t>(m_frameSize)) {
        webrtc_aec_feed_render(m_aec, m_renderAccumulator.data() + consumed, framesPerChannel);
        ++m_referenceFramesFed;
        consumed += static_cast<size_t>(m_frameSize);
    }
    m_renderAccumulator.erase(m_renderAccumulator.begin(),
                              m_renderAccumulator.begin() + static_cast<std::ptrdiff_t>(consumed));

    logDiagnosticsIfNeeded(referenceRate, channels);
}

// Linear interpolation within one block, with no state carried to the next. Returns the frames
// written per channel; out may be larger than that.
int EchoCanceller::resampleBlock(const int16_t *samples, int count, int channels, int fromRate,
                                 int toRate, std::vector<int16_t> &out)
{
    if (!samples || count <= 0 || channels <= 0 || fromRate <= 0 || toRate <= 0)
        return 0;
    const double ratio = static_cast<double>(toRate) / fromRate;
    // The fraction is dropped: 100 frames from 48000 to 44100 Hz give 91.875, so 91.
    const int outFrames = static_cast<int>(count * ratio);
    const size_t needed = static_cast<size_t>(outFrames) * static_cast<size_t>(channels);
    if (out.size() < needed)
        out.assign(needed, 0);
    for (int i = 0; i < outFrames; ++i) {
        // From 24000 to 48000 Hz, output 3 sits at position 1.5, halfway between inputs 1 and 2.
        // Past the last input both indices stop at count - 1, so that sample is repeated instead
        // of reading beyond the block.
        const double position = i / ratio;
        const int base = std::min(static_cast<int>(position), count - 1);
        const double fraction = position - base;
        const int next = std::min(base + 1, count - 1);
        for (int c = 0; c < channels; ++c) {
            const double s0 = samples[static_cast<size_t>(base) * channels + c];
            const double s1 = samples[static_cast<size_t>(next) * channels + c];
            const double value = std::trunc(s0 + fraction * (s1 - s0));
            out[static_cast<size_t>(i) * channels + c] =
                static_cast<int16_t>(std::clamp(value, -32768.0, 32767.0));
        }
    }
    return outFrames;
}

// Called at the end of feedReference with m_renderMutex held, which also protects
// m_lastDiagnosticTime. Capture without accepted reference blocks therefore logs nothing.
void EchoCanceller::logDiagnosticsIfNeeded(int refRate, int refChannels)
{
    const double now = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    if (now - m_lastDiagnosticTime < kDiagnosticIntervalSeconds)
        return;
    m_lastDiagnosticTime = now;
    // The counters are not reset here, so each line shows running totals. They are loaded
    // atomically because processCapture advances its own without the lock.
    AudioLogger::log(QString::asprintf("AEC diag: config=%dHz/%dch, ref=%dHz/%dch, refFrames=%lld, capFrames=%lld",
                                       m_config.sampleRate, m_config.channels, refRate,
                                       refChannels, static_cast<long long>(m_referenceFramesFed.load()),
                                       static_cast<long long>(m_captureFramesProcessed.load())));
}
