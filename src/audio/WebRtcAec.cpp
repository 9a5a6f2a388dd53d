#include "audio/WebRtcAec.h"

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
    std::call_once(once, [] { rtc::LogMessage::LogToDebug(rtc::LS_NONE); });
}

webrtc::AudioProcessing::Config makeConfig(int32_t channels)
{
    using Config = webrtc::AudioProcessing::Config;
    Config config;
    const bool multiChannel = channels > 1;

    config.pipeline.maximum_internal_processing_rate = 48000;
    config.pipeline.multi_channel_render = multiChannel;
    config.pipeline.multi_channel_capture = multiChannel;

    config.pre_amplifier.enabled = false;
    config.pre_amplifier.fixed_gain_factor = 1.0f;

    config.capture_level_adjustment.enabled = false;
    config.capture_level_adjustment.pre_gain_factor = 1.0f;
    config.capture_level_adjustment.post_gain_factor = 1.0f;
    config.capture_level_adjustment.analog_mic_gain_emulation.enabled = false;
    config.capture_level_adjustment.analog_mic_gain_emulation.initial_level = 255;

    config.high_pass_filter.enabled = false;
    config.high_pass_filter.apply_in_full_band = true;

    config.echo_canceller.enabled = true;
    config.echo_canceller.mobile_mode = false;
    config.echo_canceller.export_linear_aec_output = false;
    config.echo_canceller.enforce_high_pass_filtering = true;

    config.noise_suppression.enabled = true;
    config.noise_suppression.level = Config::NoiseSuppression::kModerate;
    config.noise_suppression.analyze_linear_aec_output_when_available = false;

    config.transient_suppression.enabled = false;

    auto &agc1 = config.gain_controller1;
    agc1.enabled = false;
    agc1.mode = Config::GainController1::kAdaptiveAnalog;
    agc1.target_level_dbfs = 3;
    agc1.compression_gain_db = 9;
    agc1.enable_limiter = true;
    auto &analog = agc1.analog_gain_controller;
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

WebRtcAecHandle *webrtc_aec_create(int32_t sampleRate, int32_t channels)
{
    silenceLibraryLogging();
    auto *handle = new (std::nothrow) WebRtcAecHandle;
    if (!handle)
        return nullptr;
    handle->streamConfig = webrtc::StreamConfig(sampleRate, static_cast<size_t>(channels));
    handle->channels = channels;
    handle->processor = webrtc::AudioProcessingBuilder().Create();
    if (!handle->processor) {
        delete handle;
        return nullptr;
    }
    handle->processor->ApplyConfig(makeConfig(channels));
    return handle;
}

void webrtc_aec_destroy(WebRtcAecHandle *handle)
{
    if (!handle)
        return;
    handle->processor = nullptr;
    delete handle;
}

int webrtc_aec_feed_render(WebRtcAecHandle *handle, int16_t *frame, int32_t)
{
    if (!handle || !handle->processor || !frame)
        return -1;
    return handle->processor->ProcessReverseStream(frame, handle->streamConfig,
                                                   handle->streamConfig, frame);
}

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
