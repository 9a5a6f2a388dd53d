// A sound server that hangs while a session plays through it: the output
// closes and the session ends at once, and the session's pings and commands
// go on. On a sound server of this process's own, which a test hangs.
#include "SdkClient.h"
#include "TestServer.h"
#include "audio/PulseTestEnvironment.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using PulseTestEnvironment::HungSoundServer;
using PulseTestEnvironment::waitFor;

// What a close may take: a hop to the network thread, never a wait for the
// sound server, which a test holds hung far longer.
constexpr int kCloseBoundMs = 500;
// Longer than a ping takes to come round (3 s), shorter than the hang.
constexpr int kUserTimeoutSec = 5;
constexpr int kHangMs = 20000;

class SoundServerHangTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_sound = PulseTestEnvironment::processSoundServer(); }

    void SetUp() override
    {
        if (!s_sound)
            GTEST_SKIP() << "no sound server";
        ASSERT_TRUE(s_sound->isValid()) << s_sound->log().toStdString();
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        ASSERT_TRUE(alice->connectAndLogin(server.port(), QStringLiteral("alice"), QStringLiteral("alicepw")));
        ASSERT_TRUE(alice->join(QStringLiteral("/Lobby/")));
        INT32 input = 0;
        ASSERT_TRUE(TT_GetDefaultSoundDevices(&input, &output));
        ASSERT_TRUE(TT_InitSoundOutputDevice(alice->tt(), output));
    }

    // The streams the sound server plays, once it has as many as expected.
    static bool soundServerPlays(int streams)
    {
        return waitFor([&] {
            const QString listed = PulseTestEnvironment::pactl({QStringLiteral("list"), QStringLiteral("short"),
                                                                QStringLiteral("sink-inputs")});
            return listed.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size() == streams;
        });
    }

    static TextMessage textTo(const SdkClient &to, const char *text)
    {
        TextMessage message;
        std::memset(&message, 0, sizeof message);
        message.nMsgType = MSGTYPE_USER;
        message.nToUserID = to.myId();
        std::strncpy(message.szMessage, text, sizeof message.szMessage - 1);
        return message;
    }

    static inline PulseTestEnvironment::PrivateSoundServer *s_sound = nullptr;
    // In force from the start: a lowered one would give the old one's time.
    TestServer server{{}, kUserTimeoutSec};
    std::unique_ptr<SdkClient> alice = std::make_unique<SdkClient>();
    INT32 output = 0;
};

} // namespace

// The output closes at once while the sound server hangs; meanwhile commands
// are answered and text goes both ways, and pings keep the session alive
// past the server's user timeout. Once the sound server answers, the closed
// stream goes and the output opens again.
TEST_F(SoundServerHangTest, ClosingTheOutputHoldsNeitherCommandsNorPings)
{
    SdkClient bob;
    ASSERT_TRUE(bob.connectAndLogin(server.port(), QStringLiteral("bob"), QStringLiteral("bobpw")));
    ASSERT_TRUE(soundServerPlays(1));

    HungSoundServer hung(*s_sound, kHangMs);
    ASSERT_TRUE(hung.isHung());
    QElapsedTimer took;
    took.start();
    EXPECT_TRUE(TT_CloseSoundOutputDevice(alice->tt()));
    EXPECT_LT(took.elapsed(), kCloseBoundMs);

    const TextMessage toBob = textTo(bob, "to Bob");
    EXPECT_TRUE(alice->succeeds(TT_DoTextMessage(alice->tt(), &toBob)));
    EXPECT_TRUE(bob.waitFor(TT_EVENT_USER_TEXTMSG));
    const TextMessage toAlice = textTo(*alice, "to Alice");
    EXPECT_TRUE(bob.succeeds(TT_DoTextMessage(bob.tt(), &toAlice)));
    EXPECT_TRUE(alice->waitFor(TT_EVENT_USER_TEXTMSG));
    EXPECT_TRUE(alice->join(QStringLiteral("/Secret/"), QStringLiteral("pw")));
    // Nothing but pings from here on.
    QThread::msleep((kUserTimeoutSec + 2) * 1000);
    EXPECT_FALSE(alice->waitFor(TT_EVENT_CON_LOST, {}, 0)) << "pings stopped: the server dropped the session";
    EXPECT_TRUE(TT_GetFlags(alice->tt()) & TT_FLAG_AUTHORIZED);
    EXPECT_TRUE(alice->join(QStringLiteral("/Lobby/")));
    EXPECT_TRUE(hung.isHung()) << "the sound server answered meanwhile: nothing shown";

    hung.release();
    EXPECT_TRUE(soundServerPlays(0)) << "the closed stream stays";
    EXPECT_TRUE(TT_InitSoundOutputDevice(alice->tt(), output));
    EXPECT_TRUE(soundServerPlays(1));
    EXPECT_TRUE(TT_CloseSoundOutputDevice(alice->tt()));
}

// A session with an open output ends at once while the sound server hangs;
// its stream goes once the server answers.
TEST_F(SoundServerHangTest, EndingTheSessionDoesNotWaitForTheSoundServer)
{
    ASSERT_TRUE(soundServerPlays(1));
    HungSoundServer hung(*s_sound, kHangMs);
    ASSERT_TRUE(hung.isHung());
    QElapsedTimer took;
    took.start();
    alice.reset();
    EXPECT_LT(took.elapsed(), kCloseBoundMs);
    EXPECT_TRUE(hung.isHung());

    hung.release();
    EXPECT_TRUE(soundServerPlays(0)) << "the stream of the ended session stays";
}
