#pragma once

// Talking into an SDK instance and listening to what arrives, for the voice
// tests: a tone inserted in real time, the audio blocks one client receives,
// and the judgement whether the tone came through.
#include "TeamTalkSdk.h"
#include "sdk/voice/ToneAnalysis.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

namespace voicetest {

inline constexpr double kToneHz = 440.0;
inline constexpr double kAmplitude = 8000.0;
inline constexpr int kToneMs = 1200;

// Inserts a tone in real time, 10 ms blocks at a rate that is not the codec's.
inline void talk(TTInstance *tt, int rate = 44100, int channels = 1, int ms = kToneMs)
{
    const int frames = rate / 100;
    // In 64 bits: a minute or more of talk overflows an int.
    const int samples = int(std::int64_t(rate) * ms / 1000);
    const std::vector<std::int16_t> tone = tone::sine(kToneHz, rate, samples, channels, kAmplitude);
    auto next = std::chrono::steady_clock::now();
    for (std::size_t offset = 0; offset + std::size_t(frames * channels) <= tone.size();
         offset += std::size_t(frames * channels)) {
        AudioBlock block{};
        block.nStreamID = 1;
        block.nSampleRate = rate;
        block.nChannels = channels;
        block.lpRawAudio = const_cast<std::int16_t *>(tone.data() + offset);
        block.nSamples = frames;
        TT_InsertAudioBlock(tt, &block);
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
    }
    TT_InsertAudioBlock(tt, nullptr);
}

// The audio blocks of one user id as one client receives them.
struct Collector
{
    Collector() = default;
    Collector(TTInstance *instance, INT32 user) : tt(instance), userId(user) {}

    TTInstance *tt = nullptr;
    INT32 userId = TT_MUXED_USERID;
    std::vector<std::int16_t> samples;
    int channels = 0;
    int sampleRate = 0;
    // Of the last runTone: how much of the talker's voice this client dropped
    // because it came too late to be played, in 20 ms windows.
    int lateWindows = 0;

    void poll()
    {
        while (AudioBlock *block = TT_AcquireUserAudioBlock(tt, STREAMTYPE_VOICE, userId)) {
            const auto *data = static_cast<const std::int16_t *>(block->lpRawAudio);
            samples.insert(samples.end(), data, data + std::size_t(block->nSamples) * std::size_t(block->nChannels));
            channels = block->nChannels;
            sampleRate = block->nSampleRate;
            TT_ReleaseUserAudioBlock(tt, block);
        }
    }
    // Collects for `window`; voice that must be heard is waited for instead
    // until its peak passes `enough` (up to 15 s), as on a busy machine it comes
    // late. Silence is listened to for the fixed time. Returns the peak.
    int listen(std::chrono::milliseconds window, std::optional<int> enough = std::nullopt)
    {
        const auto end = std::chrono::steady_clock::now() + (enough ? std::chrono::milliseconds(15000) : window);
        int loudest = peak();
        std::size_t counted = samples.size();
        while (std::chrono::steady_clock::now() < end && !(enough && loudest > *enough)) {
            poll();
            for (; counted < samples.size(); ++counted)
                loudest = std::max(loudest, std::abs(int(samples[counted])));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return loudest;
    }
    int peak() const
    {
        int peak = 0;
        for (std::int16_t s : samples)
            peak = std::max(peak, std::abs(int(s)));
        return peak;
    }
    // One channel of everything collected.
    std::vector<double> signal(int channel = 0) const
    {
        return tone::channel(samples, std::max(channels, 1), channel);
    }
};

// The length of voice one packet of the talker's channel holds.
inline int frameMsOf(TTInstance *talker)
{
    Channel channel{};
    if (!TT_GetChannel(talker, TT_GetMyChannelID(talker), &channel) || channel.audiocodec.nCodec != OPUS_CODEC)
        return 20;
    const OpusCodec &opus = channel.audiocodec.opus;
    return opus.nFrameSizeMSec > 0 ? opus.nFrameSizeMSec : opus.nTxIntervalMSec > 0 ? opus.nTxIntervalMSec : 20;
}

// The talker's packets the collector's client has counted late so far.
inline INT64 latePackets(const Collector &collector, INT32 talkerId)
{
    UserStatistics statistics{};
    return TT_GetUserStatistics(collector.tt, talkerId, &statistics) ? statistics.nVoicePacketsLate : 0;
}

// One talker and any number of collectors, all running until the tone and its
// tail are through: the tail is counted from the talker's last block, however
// late a busy machine let the talker get to it.
inline void runTone(TTInstance *talker, std::vector<Collector *> collectors, int rate = 44100, int channels = 1)
{
    const INT32 talkerId = TT_GetMyUserID(talker);
    std::vector<INT64> lateBefore;
    for (Collector *c : collectors) {
        TT_EnableAudioBlockEvent(c->tt, c->userId, STREAMTYPE_VOICE, TRUE);
        c->poll();
        c->samples.clear();
        lateBefore.push_back(latePackets(*c, talkerId));
    }
    constexpr auto kTail = std::chrono::milliseconds(800);
    std::atomic<bool> talked = false;
    std::thread thread([&] {
        talk(talker, rate, channels);
        talked = true;
    });
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kToneMs) + kTail;
    bool tailStarted = false;
    for (;;) {
        for (Collector *c : collectors)
            c->poll();
        const auto now = std::chrono::steady_clock::now();
        if (!tailStarted && talked) {
            tailStarted = true;
            end = std::max(end, now + kTail);
        }
        if (tailStarted && now >= end)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    thread.join();
    const int frameMs = frameMsOf(talker);
    for (std::size_t i = 0; i < collectors.size(); ++i) {
        Collector *c = collectors[i];
        c->poll();
        c->lateWindows = int((latePackets(*c, talkerId) - lateBefore[i]) * frameMs / 20);
    }
}

// On a busy machine the talker, the server or the listener stalls now and
// then; the listener runs dry and then drops what comes late beyond its jitter
// delay, a window for every 20 ms the stall outlasts that delay. Such windows
// count as heard, up to 0.4 s of them, as long a stall as the sanitizer build
// shows under load. A listener that drops more of the talker than that has not
// heard the talker.
inline constexpr int kExcusedLateWindows = 20;
// Windows that may be missing besides: the tone's edges, which fall across
// windows, and the concealed edges of a stall.
inline constexpr int kSpoiltWindows = 4;

// The tone arrived at its pitch and level for all its length but what stalls
// cost (lateWindows: what the listener dropped late). A few windows spoilt by
// late or lost packets in other ways fall out of the medians.
inline void expectTone(const std::vector<double> &x, int rate, double level, int lateWindows = 0)
{
    const tone::Windows w = tone::windows(x, rate, kToneHz, level * 0.3);
    constexpr int kToneWindows = kToneMs / 20;
    ASSERT_GT(w.voiced, 0) << "none of the tone was heard";
    ASSERT_GE(w.voiced + std::min(lateWindows, kExcusedLateWindows), kToneWindows - kSpoiltWindows)
        << "part of the tone is missing: " << w.voiced << " of " << kToneWindows << " windows heard, " << lateWindows
        << " dropped late, of which at most " << kExcusedLateWindows << " are excused";
    EXPECT_LE(w.voiced, kToneWindows + 10) << "more sound than was sent";
    EXPECT_NEAR(w.medianFrequency, kToneHz, kToneHz * 0.03);
    EXPECT_GT(w.medianShare, 0.8);
    EXPECT_NEAR(w.medianRms, level, level * 0.15);
}

// What one collector heard of the tone, on one of its channels.
inline void expectTone(const Collector &heard, double level, int channel = 0)
{
    expectTone(heard.signal(channel), heard.sampleRate, level, heard.lateWindows);
}

inline const double kToneRms = kAmplitude / std::sqrt(2.0);

// The samples of a mono 48 kHz WAV file as the recordings write it (44-byte header).
inline Collector waveSamples(const QString &path)
{
    Collector recorded;
    recorded.channels = 1;
    recorded.sampleRate = 48000;
    QFile wave(path);
    if (!wave.open(QIODevice::ReadOnly))
        return recorded;
    const QByteArray bytes = wave.readAll();
    if (bytes.size() <= 44 || !bytes.startsWith("RIFF") || bytes.mid(22, 2) != QByteArray("\x01\x00", 2)
        || bytes.mid(24, 4) != QByteArray("\x80\xbb\x00\x00", 4))
        return recorded;
    recorded.samples.resize(std::size_t(bytes.size() - 44) / 2);
    std::memcpy(recorded.samples.data(), bytes.constData() + 44, recorded.samples.size() * 2);
    return recorded;
}

} // namespace voicetest
