/*
 * Feeds single blocks of samples through the mixer and compares its outputs exactly. Per-user
 * volume, mute and stereo choice shape both the playback and the conference mix, while master
 * volume and mute act on playback alone. The users' own blocks come out converted to the output's
 * channel count but untouched by volume or mute. Settings are made before mix is called, and most
 * checks sit in one table.
 */
#include "voice/VoiceMixer.h"

#include <gtest/gtest.h>

#include <functional>

using voice::VoiceMixer;

namespace {

using Samples = std::vector<std::int16_t>;

// With two channels the samples are interleaved, left before right.
struct Talker
{
    std::int32_t userId;
    Samples samples; // one frame
    int channels;
};

struct MixCase
{
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits or underscores.
    const char *name;
    int outputChannels;
    std::vector<Talker> talkers;
    std::function<void(VoiceMixer &)> configure;
    Samples playback;   // first frame
    Samples conference; // first frame
};

class VoiceMixerTableTest : public testing::TestWithParam<MixCase>
{
};

// For cases that keep the defaults. An empty std::function in its place would throw when the test
// calls configure.
auto nothing = [](VoiceMixer &) {};

} // namespace

TEST_P(VoiceMixerTableTest, MixesTheFirstFrame)
{
    const MixCase &c = GetParam();
    VoiceMixer mixer(c.outputChannels);
    c.configure(mixer);
    std::vector<VoiceMixer::UserFrame> frames;
    for (const Talker &t : c.talkers)
        frames.push_back({t.userId, t.samples, t.channels});
    // The first argument counts samples per channel, so a stereo mixer returns two values here.
    const auto result = mixer.mix(1, frames);
    EXPECT_EQ(result.playback, c.playback);
    EXPECT_EQ(result.conference, c.conference);
}

// Volumes are in thousandths: 500 turns 1000 into 500, and 99999 is held at 32000, turning 10 into
// 320. Sums are clipped to 16 bits last. Two talkers at 30000 add up to 60000: at master volume
// 500 playback gets 30000 unclipped, while the conference mix, which ignores the master, is cut to
// 32767. Stereo going to mono is averaged, (1000 + 200) / 2 = 600, unless one side is picked.
INSTANTIATE_TEST_SUITE_P(
    Table, VoiceMixerTableTest,
    testing::Values(
        MixCase{"unity", 1, {{1, {1000}, 1}}, nothing, {1000}, {1000}},
        MixCase{"twoUsersAdd", 1, {{1, {1000}, 1}, {2, {-300}, 1}}, nothing, {700}, {700}},
        MixCase{"halfVolume", 1, {{1, {1000}, 1}}, [](VoiceMixer &m) { m.setUserVolume(1, 500); }, {500}, {500}},
        MixCase{"volumeZero", 1, {{1, {1000}, 1}}, [](VoiceMixer &m) { m.setUserVolume(1, 0); }, {0}, {0}},
        MixCase{"volumeClampedAt32000", 1, {{1, {10}, 1}}, [](VoiceMixer &m) { m.setUserVolume(1, 99999); }, {320}, {320}},
        MixCase{"userMute", 1, {{1, {1000}, 1}, {2, {200}, 1}}, [](VoiceMixer &m) { m.setUserMute(1, true); }, {200}, {200}},
        MixCase{"saturatesHigh", 1, {{1, {30000}, 1}, {2, {30000}, 1}}, nothing, {32767}, {32767}},
        MixCase{"saturatesLow", 1, {{1, {-30000}, 1}}, [](VoiceMixer &m) { m.setUserVolume(1, 2000); }, {-32768}, {-32768}},
        MixCase{"masterVolume", 1, {{1, {1000}, 1}}, [](VoiceMixer &m) { m.setMasterVolume(250); }, {250}, {1000}},
        MixCase{"masterAttenuatesBeforeClipping", 1, {{1, {30000}, 1}, {2, {30000}, 1}},
                [](VoiceMixer &m) { m.setMasterVolume(500); }, {30000}, {32767}},
        MixCase{"masterMute", 1, {{1, {1000}, 1}}, [](VoiceMixer &m) { m.setMasterMute(true); }, {0}, {1000}},
        MixCase{"monoToStereo", 2, {{1, {1000}, 1}}, nothing, {1000, 1000}, {1000, 1000}},
        MixCase{"stereoLeftOnly", 2, {{1, {1000}, 1}}, [](VoiceMixer &m) { m.setUserStereo(1, true, false); },
                {1000, 0}, {1000, 0}},
        MixCase{"stereoRightOnlyOfStereo", 2, {{1, {1000, -400}, 2}},
                [](VoiceMixer &m) { m.setUserStereo(1, false, true); }, {0, -400}, {0, -400}},
        MixCase{"stereoNeither", 2, {{1, {1000}, 1}}, [](VoiceMixer &m) { m.setUserStereo(1, false, false); },
                {0, 0}, {0, 0}},
        MixCase{"stereoToMono", 1, {{1, {1000, 200}, 2}}, nothing, {600}, {600}},
        MixCase{"stereoToMonoLeftOnly", 1, {{1, {1000, 200}, 2}},
                [](VoiceMixer &m) { m.setUserStereo(1, true, false); }, {1000}, {1000}},
        MixCase{"settingsStayWithTheirUser", 2, {{1, {1000}, 1}, {2, {100}, 1}},
                [](VoiceMixer &m) {
                    // User 1 doubles to 2000 on both sides and user 2 adds its 100 on the right
                    // alone, giving 2000 and 2100.
                    m.setUserVolume(1, 2000);
                    m.setUserStereo(2, false, true);
                },
                {2000, 2100}, {2000, 2100}}),
    [](const testing::TestParamInfo<MixCase> &info) { return std::string(info.param.name); });

TEST(VoiceMixerTest, HandsOutEachUsersBlockBeforeVolumeAndPadsShortFrames)
{
    VoiceMixer mixer(2);
    mixer.setUserVolume(1, 0);
    mixer.setUserMute(2, true);
    // Both are shorter than the four samples per channel asked for: the mono one lacks one and the
    // stereo one three. Silence fills the rest.
    const Samples one{100, 200, 300};
    const Samples two{-5, 6};
    const std::vector<VoiceMixer::UserFrame> frames{{1, one, 1}, {2, two, 2}};
    const auto result = mixer.mix(4, frames);
    ASSERT_EQ(result.users.size(), 2u);
    EXPECT_EQ(result.users[0].userId, 1);
    EXPECT_EQ(result.users[0].samples, (Samples{100, 100, 200, 200, 300, 300, 0, 0}));
    EXPECT_EQ(result.users[1].samples, (Samples{-5, 6, 0, 0, 0, 0, 0, 0}));
    // Volume 0 and mute silence the mix even though both users' blocks above still hold their
    // samples.
    EXPECT_EQ(result.playback, Samples(8, 0));
}

TEST(VoiceMixerTest, ForgettingAUserRestoresTheDefaults)
{
    VoiceMixer mixer(1);
    mixer.setUserVolume(4, 20);
    mixer.setUserMute(4, true);
    mixer.forgetUser(4);
    EXPECT_EQ(mixer.userVolume(4), VoiceMixer::kUnityVolume);
    EXPECT_FALSE(mixer.isUserMuted(4));
    // A negative master volume is raised to 0 instead of being refused.
    mixer.setMasterVolume(-5);
    EXPECT_EQ(mixer.masterVolume(), 0);
}
