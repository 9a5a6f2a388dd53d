#include "audio/EchoCanceller.h"

#include "EchoMeasurement.h"
#include "SpeechEchoScene.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>

// The shipped canceller on speech through a reverberant room (espeak-ng
// voices): the local talker must survive double talk while the echo goes.
class EchoDoubleTalkTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (SpeechEchoScene::speechAvailable())
            scene = SpeechEchoScene::make();
    }
    static void TearDownTestSuite() { scene.reset(); }

    void SetUp() override
    {
        if (!SpeechEchoScene::speechAvailable())
            GTEST_SKIP() << "espeak-ng is not installed";
        ASSERT_TRUE(scene) << "espeak-ng could not synthesise the voices";
    }

    static EchoMeasurement::Figures measureShipped()
    {
        constexpr int kRate = SpeechEchoScene::kRate;
        constexpr int kFrame = SpeechEchoScene::kFrame;
        const std::shared_ptr<EchoCanceller> canceller = EchoCanceller::create({kRate, 1});
        EXPECT_TRUE(canceller);
        if (!canceller)
            return {};
        return EchoMeasurement::measure(*scene, [canceller](const int16_t *far, const int16_t *mic, int16_t *out) {
            canceller->feedReference(far, kFrame, 1, kRate);
            const std::vector<int16_t> processed = canceller->processCapture(mic, kFrame);
            ASSERT_EQ(processed.size(), size_t(kFrame));
            std::memcpy(out, processed.data(), sizeof(int16_t) * kFrame);
        });
    }

    static inline std::optional<SpeechEchoScene> scene;
};

TEST_F(EchoDoubleTalkTest, TheLocalTalkerKeepsItsLevelAndRisesAboveTheEchoWhileTheEchoAloneIsRemoved)
{
    const EchoMeasurement::Figures figures = measureShipped();
    EXPECT_GT(figures.nearKeptDb, -3.0) << "the talker is pulled down in double talk";
    // Enters 4 dB above the echo; the library's own tuning got about 6 dB
    // further, the shipped one about 13.
    EXPECT_GT(figures.snrOutDb, figures.snrInDb + 10.0) << "in " << figures.snrInDb << " dB, out " << figures.snrOutDb;
    EXPECT_GE(figures.erleDb, 30.0) << "echo alone, after convergence";
    EXPECT_GE(figures.erleAfterDoubleTalkDb, 30.0) << "echo alone after the double talk";
    EXPECT_GT(figures.nearAloneKeptDb, -1.5) << "the talker alone is left as it is";
}

TEST(EchoCancellerTuningTest, TheShippedTuningIsTakenAsItIsByTheLibrary)
{
    // Thresholds the library bends silently would not be the ones measured.
    const WebRtcAecTuning shipped = webrtc_aec_shipped_tuning();
    EXPECT_TRUE(webrtc_aec_tuning_is_valid(&shipped));
    const WebRtcAecTuning library = webrtc_aec_library_tuning();
    EXPECT_TRUE(webrtc_aec_tuning_is_valid(&library));
    EXPECT_FALSE(webrtc_aec_tuning_is_valid(nullptr));
}
