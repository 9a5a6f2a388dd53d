/*
 * Checks the C interface of the echo canceller: that it accepts whole 10 ms frames in several
 * rates and channel counts, refuses null arguments and takes a stream delay. The tests look at
 * return codes and at an untouched buffer, not at how much echo is removed. Each test owns its
 * handle through a smart pointer, so a failed assertion still destroys it.
 */
#include "audio/WebRtcAec.h"

#include "SyntheticAudio.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct HandleDeleter
{
    void operator()(WebRtcAecHandle *handle) const { webrtc_aec_destroy(handle); }
};
using Handle = std::unique_ptr<WebRtcAecHandle, HandleDeleter>;

struct FormatCase
{
    int sampleRate;
    int channels;
};

class WebRtcAecFormatTest : public testing::TestWithParam<FormatCase>
{
};

TEST_P(WebRtcAecFormatTest, ProcessesWholeFramesOfBothStreams)
{
    const auto [rate, channels] = GetParam();
    Handle handle(webrtc_aec_create(rate, channels));
    ASSERT_NE(handle, nullptr);
    // Samples per channel in 10 ms, rounded down: 48000 gives 480, and 22050 gives 220 rather than
    // 220.5. The buffers hold this times the channel count, while the calls are given the length
    // per channel.
    const int frameLength = rate / 100;
    auto render = SyntheticAudio::noise(frameLength * channels, 0.3, 1);
    auto capture = SyntheticAudio::noise(frameLength * channels, 0.3, 2);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(webrtc_aec_feed_render(handle.get(), render.data(), frameLength), 0);
        EXPECT_EQ(webrtc_aec_process_capture(handle.get(), capture.data(), frameLength), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, WebRtcAecFormatTest,
                         testing::Values(FormatCase{48000, 1}, FormatCase{48000, 2},
                                         FormatCase{44100, 1}, FormatCase{16000, 2},
                                         FormatCase{32000, 1}, FormatCase{22050, 1}));

TEST(WebRtcAecTest, MissingHandleOrBufferIsRefusedWithoutTouchingAnything)
{
    Handle handle(webrtc_aec_create(48000, 1));
    ASSERT_NE(handle, nullptr);
    // A constant, nonzero fill, so that a write by one of the refused calls shows up in the
    // comparison below.
    std::vector<int16_t> frame(480, 1234);
    EXPECT_EQ(webrtc_aec_feed_render(nullptr, frame.data(), 480), -1);
    EXPECT_EQ(webrtc_aec_process_capture(nullptr, frame.data(), 480), -1);
    EXPECT_EQ(webrtc_aec_feed_render(handle.get(), nullptr, 480), -1);
    EXPECT_EQ(webrtc_aec_process_capture(handle.get(), nullptr, 480), -1);
    EXPECT_EQ(frame, std::vector<int16_t>(480, 1234));
    // Neither call has a result to check; the test passes here if both return without crashing on
    // a null handle.
    webrtc_aec_set_stream_delay(nullptr, 80);
    webrtc_aec_destroy(nullptr);
}

TEST(WebRtcAecTest, DelaySetBeforeACaptureFrameDoesNotBreakProcessing)
{
    Handle handle(webrtc_aec_create(48000, 1));
    ASSERT_NE(handle, nullptr);
    std::vector<int16_t> frame = SyntheticAudio::noise(480, 0.2);
    webrtc_aec_set_stream_delay(handle.get(), 80);
    EXPECT_EQ(webrtc_aec_process_capture(handle.get(), frame.data(), 480), 0);
}

} // namespace
