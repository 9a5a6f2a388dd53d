#pragma once

#include <cstdint>

// A plain C layer over WebRTC audio processing (AEC3 echo cancellation followed
// by moderate noise suppression). It hides the library's classes behind an
// opaque handle. Both streams are 10 ms frames of interleaved signed 16-bit
// samples, processed in place in the caller's buffer.
extern "C" {

typedef struct WebRtcAecHandle WebRtcAecHandle;

// The echo canceller's tuning: the parts of AEC3's configuration that decide
// how much echo is removed against how much of the local talker is kept. A
// block is 4 ms. webrtc_aec_shipped_tuning() is what the application runs.
typedef struct WebRtcAecSuppressorMask
{
    float enrTransparent; // echo-to-nearend ratio under which nothing is suppressed
    float enrSuppress;    // and above which the band is suppressed fully
    float emrTransparent; // echo-to-masker ratio under which nothing is suppressed
} WebRtcAecSuppressorMask;

typedef struct WebRtcAecSuppressorTuning
{
    WebRtcAecSuppressorMask lowBands;
    WebRtcAecSuppressorMask highBands;
    float maxIncreaseFactor;
    float maxDecreaseFactorLowBands;
} WebRtcAecSuppressorTuning;

typedef struct WebRtcAecTuning
{
    int32_t refinedFilterBlocks; // the linear filter that models the room
    int32_t coarseFilterBlocks;  // its fast-adapting shadow
    // The linear filter's echo reduction the suppressor may count on, as a
    // power ratio (low and high bands).
    float maxErleLowBands;
    float maxErleHighBands;
    // The echo path's assumed tail (0…1) normally and while the near end dominates.
    float echoTailNormal;
    float echoTailNearend;
    int32_t boundedErl;
    int32_t linearAndStableEchoPath; // trust the linear filter: no clock drift, no distortion
    // When the local talker counts as dominant, and for how long.
    float nearendEnrThreshold;
    float nearendEnrExitThreshold;
    float nearendSnrThreshold;
    int32_t nearendHoldBlocks;
    int32_t nearendTriggerBlocks;
    WebRtcAecSuppressorTuning normalTuning;  // echo present
    WebRtcAecSuppressorTuning nearendTuning; // the local talker dominates
    int32_t noiseSuppression;             // moderate noise suppression after the canceller
    int32_t noiseAnalysisOnLinearOutput;  // the noise estimate sees the linear filter's output
} WebRtcAecTuning;

// The library's own AEC3 defaults, and the tuning the application ships.
WebRtcAecTuning webrtc_aec_library_tuning(void);
WebRtcAecTuning webrtc_aec_shipped_tuning(void);
// Whether the library takes the tuning as it is (it would otherwise bend it
// into its ranges).
int webrtc_aec_tuning_is_valid(const WebRtcAecTuning *tuning);

// Null when the handle cannot be allocated or the library cannot create the processor.
WebRtcAecHandle *webrtc_aec_create(int32_t sampleRate, int32_t channels);
// The same with another tuning; null tuning means the shipped one.
WebRtcAecHandle *webrtc_aec_create_tuned(int32_t sampleRate, int32_t channels, const WebRtcAecTuning *tuning);
// Null is allowed.
void webrtc_aec_destroy(WebRtcAecHandle *handle);
// The far end (what the speakers play). framesPerChannel is not used: the
// stream configuration stored at creation decides. -1 without handle or buffer.
int webrtc_aec_feed_render(WebRtcAecHandle *handle, int16_t *frame, int32_t framesPerChannel);
// The near end (the microphone), replaced in place. -1 without handle or buffer.
int webrtc_aec_process_capture(WebRtcAecHandle *handle, int16_t *frame, int32_t framesPerChannel);
// Lasts only until the next capture frame, which resets the delay to 0 ms.
void webrtc_aec_set_stream_delay(WebRtcAecHandle *handle, int32_t delayMs);
}
