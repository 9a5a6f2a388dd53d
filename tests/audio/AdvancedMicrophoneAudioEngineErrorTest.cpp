/*
 * Checks the message that AdvancedMicrophoneAudioEngineError gives for its codes, by running a
 * table of codes and texts through localizedDescription().
 */
#include "audio/AdvancedMicrophoneAudioEngineError.h"

#include "QtTestPrinters.h"

#include <gtest/gtest.h>

namespace {

TEST(AdvancedMicrophoneAudioEngineErrorTest, EachCaseHasItsText)
{
    using Code = AdvancedMicrophoneAudioEngineError::Code;
    // The table is written by hand, so a new code needs its own row. Some codes share a text, such
    // as queueStartFailed and engineStartFailed, so a message alone does not identify its code.
    const std::pair<Code, const char *> cases[] = {
        {Code::deviceUnavailable, "The selected input device is not available."},
        {Code::playbackRoutingUnavailable, "The speaker output cannot be captured for echo cancellation."},
        {Code::playbackEngineStartFailed, "The speaker output cannot be captured for echo cancellation."},
        {Code::queueCreationFailed, "The microphone capture could not be created."},
        {Code::queueStartFailed, "The microphone capture could not be started."},
        {Code::queueBufferAllocationFailed, "The microphone capture buffers could not be allocated."},
        {Code::engineStartFailed, "The microphone capture could not be started."},
    };
    for (const auto &[code, text] : cases)
        EXPECT_EQ(AdvancedMicrophoneAudioEngineError(code).localizedDescription(), QString::fromUtf8(text));
}

} // namespace
