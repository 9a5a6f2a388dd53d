// CPU time per second of conference voice at the channel settings the client
// creates (48 kHz mono, 64 kbit/s, 40 ms frames): every talker's frames
// encoded, decoded and mixed; and the receiving side alone (jitter buffers,
// decoding and mixing in 10 ms ticks), which is what each listener pays.
#include "voice/OpusVoiceDecoder.h"
#include "voice/OpusVoiceEncoder.h"
#include "voice/VoiceMixer.h"
#include "voice/VoiceReceiver.h"
#include "voice/VoiceTransmitter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace {

// A voice-like signal: a few harmonics under a slow swell, different per talker.
std::vector<std::int16_t> voiceLike(int talker, int sampleRate)
{
    std::vector<std::int16_t> out(static_cast<std::size_t>(sampleRate));
    for (int i = 0; i < sampleRate; ++i) {
        const double time = double(i) / sampleRate;
        // Fundamentals lie 10 Hz apart, from 120 Hz for talker 0 to 310 Hz for talker 19, so the
        // mix is not one signal added to itself.
        const double f0 = 120.0 + 10 * talker;
        double v = 0;
        for (int h = 1; h <= 5; ++h)
            v += std::sin(2 * std::numbers::pi * f0 * h * time) / h;
        // The harmonics sum to at most 1 + 1/2 + 1/3 + 1/4 + 1/5, about 2.28, and the swell runs
        // from 0.2 to 1, so the peak stays below 11420 and fits 16 bits.
        out[std::size_t(i)] = std::int16_t(5000 * v * (0.6 + 0.4 * std::sin(2 * std::numbers::pi * 3 * time)));
    }
    return out;
}

void BM_EncodeDecodeMixOneSecond(benchmark::State &state)
{
    const int talkers = int(state.range(0));
    const voice::OpusVoiceSettings settings;
    std::vector<std::unique_ptr<voice::OpusVoiceEncoder>> encoders;
    std::vector<std::unique_ptr<voice::OpusVoiceDecoder>> decoders;
    // Opus carries state from frame to frame, so each talker needs an encoder and a decoder of its
    // own.
    for (int t = 0; t < talkers; ++t) {
        encoders.push_back(voice::OpusVoiceEncoder::create(settings));
        decoders.push_back(voice::OpusVoiceDecoder::create(settings.sampleRate, settings.channels));
    }
    const int frameSamples = encoders.front()->frameSamples();
    // At 40 ms this is 25 frames of 1920 samples, exactly the 48000 that voiceLike makes; the last
    // subspan starts at 46080.
    const int framesPerSecond = 1000 / settings.effectiveFrameMSec();
    std::vector<std::vector<std::int16_t>> input;
    for (int t = 0; t < talkers; ++t)
        input.push_back(voiceLike(t, settings.sampleRate));
    voice::VoiceMixer mixer(2);
    std::vector<voice::OpusVoiceDecoder::Frame> decoded(static_cast<std::size_t>(talkers));
    std::vector<voice::VoiceMixer::UserFrame> frames(static_cast<std::size_t>(talkers));
    for (auto _ : state) {
        for (int f = 0; f < framesPerSecond; ++f) {
            for (int t = 0; t < talkers; ++t) {
                const auto frame = std::span(input[std::size_t(t)]).subspan(std::size_t(f * frameSamples), std::size_t(frameSamples));
                const auto packet = encoders[std::size_t(t)]->encode(frame);
                decoded[std::size_t(t)] = decoders[std::size_t(t)]->decode(*packet, frameSamples);
                frames[std::size_t(t)] = {t + 1, decoded[std::size_t(t)].samples, 1};
            }
            // Mixing runs once per frame period, after the talkers' frames are decoded;
            // DoNotOptimize keeps the unused result from being optimised away.
            benchmark::DoNotOptimize(mixer.mix(frameSamples, frames));
        }
    }
    state.SetLabel(std::to_string(talkers) + " talkers, 1 s of voice per iteration");
}

void BM_ReceiveOneSecond(benchmark::State &state)
{
    const int talkers = int(state.range(0));
    const voice::OpusVoiceSettings settings;
    std::vector<voice::VoicePacket> packets;
    // Packets are made ahead of the timed loop, so encoding is not measured.
    for (int t = 0; t < talkers; ++t) {
        auto transmitter = voice::VoiceTransmitter::create(settings, {}, 1, 1);
        auto datagrams = transmitter->insert(voiceLike(t, settings.sampleRate), settings.sampleRate, 1);
        for (const QByteArray &d : datagrams) {
            auto packet = *voice::VoicePacket::parse(d);
            // The transmitters all use channel 1 and stream 1, so the sender id is what tells the
            // talkers apart.
            packet.senderUserId = t + 1;
            packets.push_back(packet);
        }
    }
    voice::JitterBuffer::Config config;
    // A talker's whole second, up to 25 frames, is received before the first tick and has to fit
    // in the buffer at once.
    config.maxFrames = 100;
    for (auto _ : state) {
        // The same stream id and sequence numbers come again in each iteration, so each starts
        // with a fresh receiver.
        voice::VoiceReceiver receiver(48000, 2, config);
        for (const auto &packet : packets)
            receiver.receive(packet);
        // 100 ticks of 480 samples are 48000, one second at 48 kHz.
        for (int tick = 0; tick < 100; ++tick)
            benchmark::DoNotOptimize(receiver.tick(480));
    }
    state.SetLabel(std::to_string(talkers) + " talkers, 1 s of voice per iteration");
}

} // namespace

BENCHMARK(BM_EncodeDecodeMixOneSecond)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiveOneSecond)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond);

// Supplies the main that runs the benchmarks registered in the files linked with it.
BENCHMARK_MAIN();
