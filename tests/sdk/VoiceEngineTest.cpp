// The voice engine's timers: an idle session only keeps its UDP link alive;
// the playback clock runs while there is voice to play or blocks to hand out.
#include "client/VoiceEngine.h"
#include "voice/VoiceTransmitter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

namespace {

// Processes this thread's events between checks, as its timers and sockets get their turn only
// then; a plain sleep would hold them up. The condition is looked at before the deadline, so one
// that comes true during the last round still counts.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A bare UDP socket plays the server, so a test sees every datagram the engine sends and chooses
// what comes back. A test calls receive() before sendToEngine(), because only a received datagram
// tells where the engine is.
class VoiceEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Bound before the session starts, since startSession needs the port the system picked.
        ASSERT_TRUE(server.bind(QHostAddress::LocalHost, 0));
        VoiceEngine::Hooks hooks;
        hooks.snapshot = [] {
            VoiceEngine::Snapshot snapshot;
            // The engine's own user is 1, so the voice the tests send as users 2 and 3 comes from
            // others.
            snapshot.myUserId = 1;
            return snapshot;
        };
        hooks.talkingChanged = [](qint32, bool) {};
        engine = std::make_unique<VoiceEngine>(queue, std::move(hooks));
        engine->startSession(QHostAddress::LocalHost, server.localPort(), token);
    }

    // The next datagram from the engine; the server answers to where it came from.
    std::optional<voice::VoicePacket> receive()
    {
        // Empty both when nothing arrives in time and when the datagram does not parse, so
        // ASSERT_TRUE(receive()) covers the two.
        if (!waitUntil([&] { return server.hasPendingDatagrams(); }))
            return std::nullopt;
        const QNetworkDatagram datagram = server.receiveDatagram();
        client = datagram.senderAddress();
        clientPort = quint16(datagram.senderPort());
        return voice::VoicePacket::parse(datagram.data());
    }

    void sendToEngine(const QByteArray &datagram) { server.writeDatagram(datagram, client, clientPort); }

    // The engine's session and the packets made by the tests share this one token.
    const voice::VoicePacket::SessionToken token =
        *voice::VoicePacket::tokenFromHex(QStringLiteral("00112233445566778899aabbccddeeff"));
    QUdpSocket server;
    QHostAddress client;
    quint16 clientPort = 0;
    MessageQueue queue;
    // Declared last and so destroyed first, while the queue and the socket still exist.
    std::unique_ptr<VoiceEngine> engine;
};

} // namespace

TEST_F(VoiceEngineTest, AnIdleSessionRunsNoPlaybackClockAndKeepsItsLinkAliveSlowly)
{
    const auto first = receive();
    ASSERT_TRUE(first && first->keepalive);
    EXPECT_FALSE(engine->isTicking());
    // Unanswered keepalives repeat quickly, then ever more slowly.
    EXPECT_LE(engine->keepaliveIntervalMs(), 250);
    // The interval is read again only after a second keepalive has come, as it grows with the
    // repeats and not with the first one.
    ASSERT_TRUE(receive());
    EXPECT_GT(engine->keepaliveIntervalMs(), 250);

    sendToEngine(voice::VoicePacket::makeKeepalive(token).serialize());
    // An answer moves the interval straight to 10 s, and the clock must stay off, since a
    // keepalive is no voice.
    ASSERT_TRUE(waitUntil([&] { return engine->keepaliveIntervalMs() == 10000; }));
    EXPECT_FALSE(engine->isTicking());
}

TEST_F(VoiceEngineTest, ThePlaybackClockRunsWhileVoiceArrivesAndStopsAfterIt)
{
    // Besides checking the link, this learns the address that the voice is sent to below.
    ASSERT_TRUE(receive());
    ASSERT_FALSE(engine->isTicking());

    voice::OpusVoiceSettings settings;
    auto transmitter = voice::VoiceTransmitter::create(settings, token, 3, 1);
    ASSERT_TRUE(transmitter);
    // 4800 samples at 48000 Hz are 100 ms of a 440 Hz tone, short enough for the clock to stop
    // again well within the wait.
    std::vector<std::int16_t> tone(4800);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = std::int16_t(8000 * std::sin(2 * std::numbers::pi * 440 * double(i) / 48000));
    std::vector<QByteArray> datagrams = transmitter->insert(tone, 48000, 1);
    // finish() may hand over further packets, and these belong to the stream too.
    for (const QByteArray &d : transmitter->finish())
        datagrams.push_back(d);
    for (const QByteArray &d : datagrams) {
        voice::VoicePacket packet = *voice::VoicePacket::parse(d);
        // The transmitter's packets are turned into those of user 2 by setting the sender and
        // serializing again, so they reach the engine as another user's voice.
        packet.senderUserId = 2;
        sendToEngine(packet.serialize());
    }
    // The start has to be seen first: the clock is also off before any voice arrives, so the
    // second wait alone would pass at once.
    ASSERT_TRUE(waitUntil([&] { return engine->isTicking(); }));
    ASSERT_TRUE(waitUntil([&] { return !engine->isTicking(); })) << "the clock kept running after the voice";
    EXPECT_GT(engine->userStatistics(2).received, 0);
}

TEST_F(VoiceEngineTest, MixedPlaybackBlocksKeepTheClockRunningUntilSwitchedOff)
{
    ASSERT_TRUE(receive());
    ASSERT_FALSE(engine->isTicking());
    // No voice is sent in this test, so the request for blocks is the only thing that can run the
    // clock.
    ASSERT_TRUE(engine->enableAudioBlocks(TT_MUXED_USERID, true));
    ASSERT_TRUE(waitUntil([&] { return engine->isTicking(); }));
    ASSERT_TRUE(engine->enableAudioBlocks(TT_MUXED_USERID, false));
    EXPECT_TRUE(waitUntil([&] { return !engine->isTicking(); }));
}

TEST_F(VoiceEngineTest, AUsersJitterDelaysSetBeforeTheFirstPacketHoldForTheStream)
{
    struct Case
    {
        qint32 userId;
        voice::JitterBuffer::Delays delays; // as the client asks on a join
    };
    // The two users differ in whether the buffer adapts, so settings that leaked from one to the
    // other would show.
    const Case cases[] = {{2, {0, true, 1000}}, {3, {0, false, 0}}};
    ASSERT_TRUE(receive());
    // Set while neither user has a stream, so the values must be kept until the first packet
    // creates it.
    for (const Case &c : cases)
        engine->setUserJitterDelays(c.userId, c.delays);

    voice::OpusVoiceSettings settings;
    auto transmitter = voice::VoiceTransmitter::create(settings, token, 3, 1);
    ASSERT_TRUE(transmitter);
    std::vector<QByteArray> datagrams = transmitter->insert(std::vector<std::int16_t>(4800, 1000), 48000, 1);
    ASSERT_FALSE(datagrams.empty());
    // The expected configuration depends on the frame size and sample rate of the stream, so both
    // are read from a real packet and not assumed.
    const voice::VoicePacket first = *voice::VoicePacket::parse(datagrams.front());
    for (const Case &c : cases) {
        for (const QByteArray &d : datagrams) {
            voice::VoicePacket packet = *voice::VoicePacket::parse(d);
            packet.senderUserId = c.userId;
            sendToEngine(packet.serialize());
        }
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.userId);
        // The stream's configuration is compared only once a packet of that user has been counted.
        ASSERT_TRUE(waitUntil([&] { return engine->userStatistics(c.userId).received > 0; }));
        EXPECT_EQ(engine->userJitterConfig(c.userId),
                  voice::JitterBuffer::withDelays({}, c.delays, first.frameSamples, int(first.sampleRate)));
    }
    // These check the outcome directly; the comparison above takes its expected value from
    // withDelays and would not notice a mistake made there.
    EXPECT_TRUE(engine->userJitterConfig(2).adaptive);
    EXPECT_FALSE(engine->userJitterConfig(3).adaptive);
    EXPECT_EQ(engine->userJitterConfig(3), voice::JitterBuffer::Config{}) << "not adaptive plays as it always did";

    // A change reaches the stream already there.
    engine->setUserJitterDelays(3, {0, true, 1000});
    EXPECT_TRUE(engine->userJitterConfig(3).adaptive);
}
