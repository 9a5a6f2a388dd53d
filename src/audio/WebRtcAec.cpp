/*
 * Wraps WebRTC's audio processing module behind a small C interface, with each handle holding one
 * processor. A tuning is translated twice when a handle is created: into the echo canceller's own
 * configuration, given to its factory, and into the module's configuration, applied once the
 * processor exists. After that the far end goes in through the render call and the microphone
 * through the capture call, both reworking the caller's frame in place. Tunings start from the
 * library's defaults and can be checked before use.
 */
#include "audio/WebRtcAec.h"

#include <api/audio/echo_canceller3_config.h>
#include <api/audio/echo_canceller3_factory.h>
#include <modules/audio_processing/include/audio_processing.h>
#include <rtc_base/logging.h>

#include <mutex>
#include <new>

struct WebRtcAecHandle
{
    rtc::scoped_refptr<webrtc::AudioProcessing> processor;
    webrtc::StreamConfig streamConfig;
    int32_t channels = 0;
};

namespace {

void silenceLibraryLogging()
{
    // The library writes its informational lines to stderr otherwise.
    static std::once_flag once;
    // The log level is process-wide, so setting it once is enough, even if several threads create
    // handles together.
    std::call_once(once, [] { rtc::LogMessage::LogToDebug(rtc::LS_NONE); });
}

using Aec3Config = webrtc::EchoCanceller3Config;

// The braces fill the structs by position, so the order here must follow their declarations.
// toLibrary is the reverse mapping.
WebRtcAecSuppressorTuning fromLibrary(const Aec3Config::Suppressor::Tuning &tuning)
{
    const auto mask = [](const Aec3Config::Suppressor::MaskingThresholds &m) {
        return WebRtcAecSuppressorMask{m.enr_transparent, m.enr_suppress, m.emr_transparent};
    };
    return {mask(tuning.mask_lf), mask(tuning.mask_hf), tuning.max_inc_factor, tuning.max_dec_factor_lf};
}

Aec3Config::Suppressor::Tuning toLibrary(const WebRtcAecSuppressorTuning &tuning)
{
    const auto mask = [](const WebRtcAecSuppressorMask &m) {
        return Aec3Config::Suppressor::MaskingThresholds(m.enrTransparent, m.enrSuppress, m.emrTransparent);
    };
    return Aec3Config::Suppressor::Tuning(mask(tuning.lowBands), mask(tuning.highBands), tuning.maxIncreaseFactor,
                                          tuning.maxDecreaseFactorLowBands);
}

Aec3Config toLibrary(const WebRtcAecTuning &tuning)
{
    // Starts from the library's defaults, so whatever the tuning does not cover keeps them.
    Aec3Config config;
    config.filter.refined.length_blocks = static_cast<size_t>(tuning.refinedFilterBlocks);
    config.filter.coarse.length_blocks = static_cast<size_t>(tuning.coarseFilterBlocks);
    config.erle.max_l = tuning.maxErleLowBands;
    config.erle.max_h = tuning.maxErleHighBands;
    config.ep_strength.default_len = tuning.echoTailNormal;
    config.ep_strength.nearend_len = tuning.echoTailNearend;
    config.ep_strength.bounded_erl = tuning.boundedErl != 0;
    config.echo_removal_control.linear_and_stable_echo_path = tuning.linearAndStableEchoPath != 0;
    auto &nearend = config.suppressor.dominant_nearend_detection;
    nearend.enr_threshold = tuning.nearendEnrThreshold;
    nearend.enr_exit_threshold = tuning.nearendEnrExitThreshold;
    nearend.snr_threshold = tuning.nearendSnrThreshold;
    nearend.hold_duration = tuning.nearendHoldBlocks;
    nearend.trigger_threshold = tuning.nearendTriggerBlocks;
    config.suppressor.normal_tuning = toLibrary(tuning.normalTuning);
    config.suppressor.nearend_tuning = toLibrary(tuning.nearendTuning);
    // The canceller must export its linear output for the noise suppressor to analyse it.
    // makeConfig derives its two matching switches from the same field, so the three agree.
    config.filter.export_linear_aec_output = tuning.noiseAnalysisOnLinearOutput != 0;
    return config;
}

webrtc::AudioProcessing::Config makeConfig(int32_t channels, const WebRtcAecTuning &tuning)
{
    using Config = webrtc::AudioProcessing::Config;
    Config config;
    const bool multiChannel = channels > 1;

    config.pipeline.maximum_internal_processing_rate = 48000;
    // With a single channel both paths stay mono; from two channels on, render and capture are
    // processed per channel instead of being mixed down.
    config.pipeline.multi_channel_render = multiChannel;
    config.pipeline.multi_channel_capture = multiChannel;

    config.pre_amplifier.enabled = false;
    config.pre_amplifier.fixed_gain_factor = 1.0f;

    config.capture_level_adjustment.enabled = false;
    config.capture_level_adjustment.pre_gain_factor = 1.0f;
    config.capture_level_adjustment.post_gain_factor = 1.0f;
    config.capture_level_adjustment.analog_mic_gain_emulation.enabled = false;
    config.capture_level_adjustment.analog_mic_gain_emulation.initial_level = 255;

    // Off as a stage of its own, yet the filter still runs because enforce_high_pass_filtering
    // below asks for it on the canceller's behalf.
    config.high_pass_filter.enabled = false;
    config.high_pass_filter.apply_in_full_band = true;

    config.echo_canceller.enabled = true;
    config.echo_canceller.mobile_mode = false;
    config.echo_canceller.export_linear_aec_output = tuning.noiseAnalysisOnLinearOutput != 0;
    config.echo_canceller.enforce_high_pass_filtering = true;

    config.noise_suppression.enabled = tuning.noiseSuppression != 0;
    config.noise_suppression.level = Config::NoiseSuppression::kModerate;
    config.noise_suppression.analyze_linear_aec_output_when_available = tuning.noiseAnalysisOnLinearOutput != 0;

    config.transient_suppression.enabled = false;

    auto &agc1 = config.gain_controller1;
    agc1.enabled = false;
    agc1.mode = Config::GainController1::kAdaptiveAnalog;
    agc1.target_level_dbfs = 3;
    agc1.compression_gain_db = 9;
    agc1.enable_limiter = true;
    auto &analog = agc1.analog_gain_controller;
    // Has no effect while agc1 itself is off; the same holds for the other parameters of this
    // block.
    analog.enabled = true;
    analog.startup_min_volume = 0;
    analog.clipped_level_min = 70;
    analog.enable_digital_adaptive = true;
    analog.clipped_level_step = 15;
    analog.clipped_ratio_threshold = 0.1f;
    analog.clipped_wait_frames = 300;
    auto &predictor = analog.clipping_predictor;
    predictor.enabled = false;
    predictor.mode = Config::GainController1::AnalogGainController::ClippingPredictor::
        kClippingEventPrediction;
    predictor.window_length = 5;
    predictor.reference_window_length = 5;
    predictor.reference_window_delay = 5;
    predictor.clipping_threshold = -1.0f;
    predictor.crest_factor_margin = 3.0f;
    predictor.use_predicted_step = true;

    auto &agc2 = config.gain_controller2;
    agc2.enabled = false;
    agc2.adaptive_digital.enabled = false;
    agc2.adaptive_digital.headroom_db = 5.0f;
    agc2.adaptive_digital.max_gain_db = 50.0f;
    agc2.adaptive_digital.initial_gain_db = 15.0f;
    agc2.adaptive_digital.max_gain_change_db_per_second = 6.0f;
    agc2.adaptive_digital.max_output_noise_level_dbfs = -50.0f;
    agc2.fixed_digital.gain_db = 0.0f;
    return config;
}

} // namespace

extern "C" {

// Reads a default-constructed configuration, so the canceller's values follow the library that is
// linked in.
WebRtcAecTuning webrtc_aec_library_tuning(void)
{
    const Aec3Config config;
    WebRtcAecTuning tuning{};
    tuning.refinedFilterBlocks = static_cast<int32_t>(config.filter.refined.length_blocks);
    tuning.coarseFilterBlocks = static_cast<int32_t>(config.filter.coarse.length_blocks);
    tuning.maxErleLowBands = config.erle.max_l;
    tuning.maxErleHighBands = config.erle.max_h;
    tuning.echoTailNormal = config.ep_strength.default_len;
    tuning.echoTailNearend = config.ep_strength.nearend_len;
    tuning.boundedErl = config.ep_strength.bounded_erl ? 1 : 0;
    tuning.linearAndStableEchoPath = config.echo_removal_control.linear_and_stable_echo_path ? 1 : 0;
    const auto &nearend = config.suppressor.dominant_nearend_detection;
    tuning.nearendEnrThreshold = nearend.enr_threshold;
    tuning.nearendEnrExitThreshold = nearend.enr_exit_threshold;
    tuning.nearendSnrThreshold = nearend.snr_threshold;
    tuning.nearendHoldBlocks = nearend.hold_duration;
    tuning.nearendTriggerBlocks = nearend.trigger_threshold;
    tuning.normalTuning = fromLibrary(config.suppressor.normal_tuning);
    tuning.nearendTuning = fromLibrary(config.suppressor.nearend_tuning);
    // Noise suppression belongs to the module, not to the canceller's configuration, so this
    // default is set by hand.
    tuning.noiseSuppression = 1;
    tuning.noiseAnalysisOnLinearOutput = 0;
    return tuning;
}

WebRtcAecTuning webrtc_aec_shipped_tuning(void)
{
    // The library's defaults lose the local talker in double talk: its
    // suppressor, counting on at most 6 dB from a 52 ms linear filter, treats
    // the reverberant residual as echo and pulls the talker down with it. A
    // longer filter models the room's tail, the suppressor may count on what it
    // removes, and while the talker dominates its gains stay open and recover
    // fast. Echo alone still loses over 30 dB (audio_echo_speech_benchmark).
    WebRtcAecTuning tuning = webrtc_aec_library_tuning();
    // Blocks last 4 ms: 60 of them cover 240 ms of echo path, and the 40 of the coarse filter
    // cover 160 ms.
    tuning.refinedFilterBlocks = 60;
    tuning.coarseFilterBlocks = 40;
    // A power ratio: 32 is about 15 dB, where 4 would be about 6 dB.
    tuning.maxErleLowBands = 32;
    tuning.maxErleHighBands = 32;
    tuning.echoTailNormal = 0.3f;
    tuning.echoTailNearend = 0.3f;
    // In field order: the echo-to-nearend ratio up to which a band passes untouched, the ratio at
    // which suppression is full, and the echo-to-masker ratio below which echo counts as masked.
    // Between the first two the gain falls linearly: here a ratio of 2.5 gives (3 - 2.5) / (3 - 2)
    // = 0.5, before other limits apply.
    tuning.nearendTuning.lowBands = {2.0f, 3.0f, 0.3f};
    tuning.nearendTuning.highBands = {0.3f, 0.6f, 0.3f};
    // Lets a band's gain grow up to eightfold from one block to the next, which is the fast
    // recovery named above.
    tuning.nearendTuning.maxIncreaseFactor = 8.0f;
    return tuning;
}

int webrtc_aec_tuning_is_valid(const WebRtcAecTuning *tuning)
{
    if (!tuning)
        return 0;
    // Validate clamps out-of-range values in place and returns true only if it had nothing to
    // change. It works on this local copy, so the caller's tuning stays as it was.
    Aec3Config config = toLibrary(*tuning);
    return Aec3Config::Validate(&config) ? 1 : 0;
}

WebRtcAecHandle *webrtc_aec_create(int32_t sampleRate, int32_t channels)
{
    return webrtc_aec_create_tuned(sampleRate, channels, nullptr);
}

WebRtcAecHandle *webrtc_aec_create_tuned(int32_t sampleRate, int32_t channels, const WebRtcAecTuning *tuning)
{
    silenceLibraryLogging();
    // A null tuning selects the shipped one, which is what webrtc_aec_create relies on. The values
    // are copied, so the caller need not keep the struct.
    const WebRtcAecTuning chosen = tuning ? *tuning : webrtc_aec_shipped_tuning();
    // A failed allocation returns null instead of throwing through the C interface.
    auto *handle = new (std::nothrow) WebRtcAecHandle;
    if (!handle)
        return nullptr;
    // Fixes the frame at 10 ms: 48000 Hz gives 480 samples per channel, so a stereo frame holds
    // 960 interleaved values.
    handle->streamConfig = webrtc::StreamConfig(sampleRate, static_cast<size_t>(channels));
    handle->channels = channels;
    handle->processor = webrtc::AudioProcessingBuilder()
                            .SetEchoControlFactory(std::make_unique<webrtc::EchoCanceller3Factory>(toLibrary(chosen)))
                            .Create();
    if (!handle->processor) {
        delete handle;
        return nullptr;
    }
    handle->processor->ApplyConfig(makeConfig(channels, chosen));
    return handle;
}

void webrtc_aec_destroy(WebRtcAecHandle *handle)
{
    if (!handle)
        return;
    handle->processor = nullptr;
    delete handle;
}

// The length argument is ignored: the size comes from the handle's stream configuration, so the
// buffer must hold a full 10 ms frame. A null handle or frame gives -1; otherwise the library's
// own code is returned, 0 for success.
int webrtc_aec_feed_render(WebRtcAecHandle *handle, int16_t *frame, int32_t)
{
    if (!handle || !handle->processor || !frame)
        return -1;
    return handle->processor->ProcessReverseStream(frame, handle->streamConfig,
                                                   handle->streamConfig, frame);
}

// Follows the same rules for frame size and result as webrtc_aec_feed_render. Source and
// destination are one buffer, so a caller that still needs the raw microphone samples must copy
// them first.
int webrtc_aec_process_capture(WebRtcAecHandle *handle, int16_t *frame, int32_t)
{
    if (!handle || !handle->processor || !frame)
        return -1;
    handle->processor->set_stream_delay_ms(0);
    return handle->processor->ProcessStream(frame, handle->streamConfig, handle->streamConfig,
                                            frame);
}

void webrtc_aec_set_stream_delay(WebRtcAecHandle *handle, int32_t delayMs)
{
    if (!handle || !handle->processor)
        return;
    handle->processor->set_stream_delay_ms(delayMs);
}
}
