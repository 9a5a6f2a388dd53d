#pragma once

#include <cstdint>

// A plain C layer over WebRTC audio processing (AEC3 echo cancellation followed
// by moderate noise suppression). It hides the library's classes behind an
// opaque handle. Both streams are 10 ms frames of interleaved signed 16-bit
// samples, processed in place in the caller's buffer.
extern "C" {

typedef struct WebRtcAecHandle WebRtcAecHandle;

// Null when the handle cannot be allocated or the library cannot create the processor.
WebRtcAecHandle *webrtc_aec_create(int32_t sampleRate, int32_t channels);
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
