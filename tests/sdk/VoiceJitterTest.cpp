// Voice end to end over jittery paths: a talker speaks in spurts, as people
// do, and two listeners hear it through the in-process server, each over a
// relay of its own; one path is jittery for a while, the other never is.
#include "SdkClient.h"
#include "TestServer.h"
#include "UdpJitterRelay.h"
#include "sdk/voice/ToneAnalysis.h"
#include "support/TcpRelay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// When a listener began to hear each spurt of one talker: the first loud block
// after a silence.
struct Listener
{
    Listener(TTInstance *instance, INT32 talker) : tt(instance), talkerId(talker) {}

    TTInstance *tt;
    INT32 talkerId;
    std::vector<Clock::time_point> starts;
    Clock::time_point lastLoud{};

    void poll()
    {
        while (AudioBlock *block = TT_AcquireUserAudioBlock(tt, STREAMTYPE_VOICE, talkerId)) {
            const auto *s = static_cast<const std::int16_t *>(block->lpRawAudio);
            bool loud = false;
            for (int i = 0; i < block->nSamples * block->nChannels && !loud; ++i)
                loud = std::abs(int(s[i])) > 1000;
            TT_ReleaseUserAudioBlock(tt, block);
            if (!loud)
                continue;
            const auto now = Clock::now();
            if (starts.empty() || now - lastLoud > std::chrono::milliseconds(300))
                starts.push_back(now);
            lastLoud = now;
        }
    }
    // For each spurt, from its first block inserted to the start heard; -1: not heard.
    std::vector<double> delaysMs(const std::vector<Clock::time_point> &spoken) const
    {
        std::vector<double> delays;
        for (std::size_t i = 0; i < spoken.size(); ++i) {
            const Clock::time_point until = i + 1 < spoken.size() ? spoken[i + 1] : Clock::time_point::max();
            double delay = -1;
            for (const Clock::time_point &start : starts) {
                if (start >= spoken[i] && start < until) {
                    delay = std::chrono::duration<double, std::milli>(start - spoken[i]).count();
                    break;
                }
            }
            delays.push_back(delay);
        }
        return delays;
    }
};

void insert(TTInstance *tt, const std::vector<std::int16_t> &samples, std::size_t offset, int frames)
{
    AudioBlock block{};
    block.nStreamID = 1;
    block.nSampleRate = 48000;
    block.nChannels = 1;
    block.lpRawAudio = const_cast<std::int16_t *>(samples.data() + offset);
    block.nSamples = frames;
    TT_InsertAudioBlock(tt, &block);
}

// Of the spurts from `from` on that both listeners were heard to start, how
// much later the first began to hear each than the second: the median, as a
// stall of the busy machine delays both listeners of a spurt alike, and a few
// spurts either way leave it where it is.
std::vector<double> later(const std::vector<double> &first, const std::vector<double> &second, std::size_t from)
{
    std::vector<double> later;
    for (std::size_t i = from; i < first.size() && i < second.size(); ++i)
        if (first[i] >= 0 && second[i] >= 0)
            later.push_back(first[i] - second[i]);
    std::sort(later.begin(), later.end());
    return later;
}

double median(const std::vector<double> &sorted)
{
    const std::size_t middle = sorted.size() / 2;
    return sorted.empty() ? 0 : sorted.size() % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

std::string list(const std::vector<double> &values)
{
    std::string text;
    for (double v : values)
        text += std::to_string(int(v)) + " ";
    return text;
}

} // namespace

// The talker's spurts of 1-2 s reach one listener over a path that holds 30 %
// of the packets 20-60 ms for the first spurts, calm after them, and another
// listener over a path that was never jittery. Once calm, the first listener
// starts to hear a spurt no more than 15 ms later than the second, on a busy
// machine too.
TEST(VoiceJitterTest, TalkAfterJitterStartsAsSoonAsOnAPathThatWasNeverJittery)
{
    constexpr int kJitterySpurts = 6;
    constexpr int kCalmSpurts = 30;
    TestServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    SdkClient talker;
    ASSERT_TRUE(talker.connectAndLogin(server.port(), QStringLiteral("alice"), QStringLiteral("alicepw"),
                                       QStringLiteral("Alice")));
    ASSERT_TRUE(talker.join(QStringLiteral("/Lobby/")));
    ASSERT_TRUE(TT_InitSoundInputDevice(talker.tt(), TT_SOUNDDEVICE_ID_VIRTUAL));

    // Each listener connects to an address of its own, where its relays are.
    UdpJitterRelay jitteryPath(QHostAddress(QStringLiteral("127.0.0.2")), server.udpPort());
    UdpJitterRelay calmPath(QHostAddress(QStringLiteral("127.0.0.3")), server.udpPort());
    ASSERT_TRUE(jitteryPath.isListening() && calmPath.isListening());
    TcpRelay jitteryLink(server.port(), QHostAddress(QStringLiteral("127.0.0.2")));
    TcpRelay calmLink(server.port(), QHostAddress(QStringLiteral("127.0.0.3")));
    SdkClient bob;
    SdkClient admin;
    ASSERT_EQ(bob.connect(jitteryLink.port(), false, "127.0.0.2"), TT_EVENT_CON_SUCCESS);
    ASSERT_TRUE(bob.login(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob")));
    ASSERT_EQ(admin.connect(calmLink.port(), false, "127.0.0.3"), TT_EVENT_CON_SUCCESS);
    ASSERT_TRUE(admin.login(QStringLiteral("admin"), QStringLiteral("adminpw"), QStringLiteral("Admin")));
    ASSERT_TRUE(bob.join(QStringLiteral("/Lobby/")));
    ASSERT_TRUE(admin.join(QStringLiteral("/Lobby/")));
    Listener afterJitter{bob.tt(), talker.myId()};
    Listener neverJittery{admin.tt(), talker.myId()};
    for (Listener *l : {&afterJitter, &neverJittery})
        ASSERT_TRUE(TT_EnableAudioBlockEvent(l->tt, l->talkerId, STREAMTYPE_VOICE, TRUE));

    jitteryPath.setJitter(30, 20, 60);
    std::vector<Clock::time_point> spoken(kJitterySpurts + kCalmSpurts);
    std::atomic<bool> done = false;
    std::thread speaking([&] {
        std::mt19937 random(11);
        const std::vector<std::int16_t> voice = tone::sine(440, 48000, 48000 * 2, 1, 8000);
        for (int spurt = 0; spurt < kJitterySpurts + kCalmSpurts; ++spurt) {
            if (spurt == kJitterySpurts)
                jitteryPath.setJitter(0);
            const int blocks = 100 + int(random() % 101); // 10 ms each
            auto next = Clock::now();
            spoken[std::size_t(spurt)] = next;
            for (int b = 0; b < blocks; ++b) {
                insert(talker.tt(), voice, std::size_t(b) * 480, 480);
                next += std::chrono::milliseconds(10);
                std::this_thread::sleep_until(next);
            }
            TT_InsertAudioBlock(talker.tt(), nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(600 + int(random() % 401)));
        }
        done = true;
    });
    while (!done) {
        afterJitter.poll();
        neverJittery.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    speaking.join();

    const std::vector<double> jittered = afterJitter.delaysMs(spoken);
    const std::vector<double> calm = neverJittery.delaysMs(spoken);
    // A spurt that began while a stall still held the last one's end back
    // (-1) has no start of its own.
    const std::vector<double> calmLater = later(jittered, calm, kJitterySpurts);
    ASSERT_GE(calmLater.size(), std::size_t(kCalmSpurts * 3 / 4))
        << "spurts not heard to start; after jitter: " << list(jittered) << "; never jittery: " << list(calm);
    // The figures of a run, in the XML report.
    RecordProperty("afterJitterMs", list(jittered));
    RecordProperty("neverJitteryMs", list(calm));
    RecordProperty("calmLaterMedianMs", std::to_string(median(calmLater)));
    EXPECT_LE(median(calmLater), 15) << "each spurt, from its first block to its start heard, in ms; after jitter: "
                                     << list(jittered) << "; never jittery: " << list(calm);
}
