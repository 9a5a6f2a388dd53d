// Voice in an encrypted session: sealed with the key the login handed out over
// TLS, and only what authenticates is relayed or moves a session's address.
#include "SdkClient.h"
#include "TestServer.h"
#include "VoiceTestSupport.h"

#include "protocol/Message.h"
#include "voice/OpusVoiceEncoder.h"
#include "voice/VoiceCipher.h"
#include "voice/VoicePacket.h"

#include <QDeadlineTimer>
#include <QNetworkDatagram>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <gtest/gtest.h>

namespace {

using namespace voicetest;
using voice::VoiceCipher;
using voice::VoicePacket;

// The CA path is exported before either client connects, because both connections have to verify
// the server's own certificate. An ASSERT that fails in SetUp keeps the test body from running, so
// each test may assume that both users are in the Lobby.
class EncryptedVoiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(TestServer::makeTlsCertificate(dir.path(), &tls, &error)) << error.toStdString();
        server = std::make_unique<TestServer>(tls);
        ASSERT_TRUE(server->start(&error)) << error.toStdString();
        qputenv("QUILLMERE_SDK_CA_FILE", tls.certificatePath.toLocal8Bit());
        for (auto [client, name, password] : {std::tuple{&alice, "alice", "alicepw"}, std::tuple{&bob, "bob", "bobpw"}}) {
            ASSERT_EQ(client->connect(server->port(), true), TT_EVENT_CON_SUCCESS);
            ASSERT_TRUE(client->login(name, password));
            ASSERT_TRUE(client->join(QStringLiteral("/Lobby/")));
        }
        // Only Alice talks through the SDK, so only she needs an input; the virtual device spares
        // the test real sound hardware.
        ASSERT_TRUE(TT_InitSoundInputDevice(alice.tt(), TT_SOUNDDEVICE_ID_VIRTUAL));
    }
    // The variable belongs to the whole process, so it is removed before a later test can pick up
    // a path in a deleted folder.
    void TearDown() override { qunsetenv("QUILLMERE_SDK_CA_FILE"); }

    // The peak of what Bob hears of what `send` sends (under a second of voice:
    // the SDK holds that much of the mixed playback until it is fetched).
    int bobHearsOf(const std::function<void()> &send, std::optional<int> enough = std::nullopt)
    {
        // Playback that was waiting before the call is fetched and dropped, so the peak comes from
        // `send` alone. Listening starts only after `send` returns, which is why the voice must
        // fit in what the SDK holds: 30 packets of 20 ms are 600 ms.
        Collector heard{bob.tt(), TT_MUXED_USERID};
        TT_EnableAudioBlockEvent(bob.tt(), TT_MUXED_USERID, STREAMTYPE_VOICE, TRUE);
        heard.poll();
        heard.samples.clear();
        send();
        return heard.listen(std::chrono::milliseconds(600), enough);
    }

    // Members are destroyed in reverse order: the clients go first, then the server, and the
    // folder with the certificate last.
    QTemporaryDir dir;
    TestServer::Tls tls;
    std::unique_ptr<TestServer> server;
    SdkClient alice;
    SdkClient bob;
};

// A session of our own over TLS: its voice token, key and UDP port.
struct RawSession
{
    QSslSocket control;
    VoicePacket::SessionToken token{};
    QByteArray key;
    quint16 udpPort = 0;

    // Lines with another name are thrown away, so calls must follow the order in which the server
    // sends its replies. Lines after the match stay in the socket for the next call. Nothing
    // suitable within about 10 s gives nullopt.
    std::optional<protocol::Message> readLine(const char *name)
    {
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            while (control.canReadLine()) {
                auto m = protocol::Message::parse(control.readLine().trimmed());
                if (m && m->name() == name)
                    return m;
            }
            control.waitForReadyRead(100);
        }
        return std::nullopt;
    }
    // Each step waits for its reply before the next is sent. An "ok" is matched by name and not by
    // id, so the one for the login has to be consumed before the join goes out; otherwise it would
    // pass for the join's.
    bool open(quint16 port, const QString &certificate, qint32 channelId)
    {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        // This replaces the default authorities, so the handshake succeeds only with a certificate
        // that the given file vouches for.
        config.setCaCertificates(QSslCertificate::fromPath(certificate));
        control.setSslConfiguration(config);
        control.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        if (!control.waitForEncrypted(10000))
            return false;
        const auto welcome = readLine("welcome");
        if (!welcome)
            return false;
        udpPort = quint16(welcome->integer("udpPort"));
        control.write(protocol::Message("login").setInteger("id", 1).setString("username", "").setString("password", "")
                          .serialize());
        const auto loggedIn = readLine("loggedIn");
        if (!loggedIn || !readLine("ok"))
            return false;
        // The token is optional because the hex may not parse. It is checked together with the
        // join's answer and stored only once both are good.
        const auto t = VoicePacket::tokenFromHex(loggedIn->string("sessionToken"));
        key = QByteArray::fromHex(loggedIn->string("voiceKey").toLatin1());
        control.write(protocol::Message("join").setInteger("id", 2).setInteger("channelId", channelId).serialize());
        if (!t || !readLine("ok"))
            return false;
        token = *t;
        return true;
    }
};

// A datagram already queued is returned at once; nullopt means that none came within the timeout.
std::optional<QByteArray> nextDatagram(QUdpSocket &socket, int timeoutMs = 5000)
{
    if (!socket.hasPendingDatagrams() && !socket.waitForReadyRead(timeoutMs))
        return std::nullopt;
    return socket.receiveDatagram().data();
}

} // namespace

TEST_F(EncryptedVoiceTest, VoiceIsSealedEndToEnd)
{
    Collector heard{bob.tt(), TT_MUXED_USERID};
    runTone(alice.tt(), {&heard});
    expectTone(heard, kToneRms);

    // What a listener receives of it is sealed, and opens with its own key only.
    RawSession listener;
    ASSERT_TRUE(listener.open(server->port(), tls.certificatePath, TT_GetMyChannelID(bob.tt())));
    ASSERT_EQ(listener.key.size(), VoiceCipher::kKeySize);
    // One cipher serves both ways here: created for the client's side, it seals what we send and
    // opens what the server sends back.
    auto cipher = VoiceCipher::create(listener.key, VoiceCipher::Direction::ClientToServer);
    ASSERT_TRUE(cipher);
    QUdpSocket udp;
    ASSERT_TRUE(udp.bind(QHostAddress::LocalHost, 0));
    // The keepalive tells the server which UDP address belongs to this session. Waiting for the
    // answer makes sure that the address is known before Alice starts to talk.
    udp.writeDatagram(cipher->seal(VoicePacket::makeKeepalive(listener.token)), QHostAddress::LocalHost,
                      listener.udpPort);
    const auto answer = nextDatagram(udp);
    ASSERT_TRUE(answer);
    ASSERT_TRUE(cipher->open(*answer)) << "the server's keepalive is sealed for us";

    // Alice talks on a thread of her own so that this one can take the datagrams as they arrive.
    std::thread talker([&] { talk(alice.tt(), 48000, 1, 400); });
    int sealedVoice = 0;
    // The loop has no fixed count: it ends after 1.5 s without a datagram.
    while (const auto datagram = nextDatagram(udp, 1500)) {
        const auto packet = VoicePacket::parse(*datagram);
        ASSERT_TRUE(packet && packet->sealed);
        const auto opened = cipher->open(*datagram);
        ASSERT_TRUE(opened);
        // Keepalives and packets with an empty payload must open as well, but they do not count as
        // voice.
        sealedVoice += !opened->keepalive && !opened->payload.isEmpty();
    }
    talker.join();
    EXPECT_GT(sealedVoice, 5);
}

TEST_F(EncryptedVoiceTest, OnlyWhatAuthenticatesIsRelayedOrMovesTheSession)
{
    RawSession mallory;
    ASSERT_TRUE(mallory.open(server->port(), tls.certificatePath, TT_GetMyChannelID(bob.tt())));
    auto cipher = VoiceCipher::create(mallory.key, VoiceCipher::Direction::ClientToServer);
    ASSERT_TRUE(cipher);
    // The first keepalive ties the session to this socket. Its answer is awaited so that the
    // forgeries below try to move an address that is already settled.
    QUdpSocket home;
    ASSERT_TRUE(home.bind(QHostAddress::LocalHost, 0));
    home.writeDatagram(cipher->seal(VoicePacket::makeKeepalive(mallory.token)), QHostAddress::LocalHost,
                       mallory.udpPort);
    ASSERT_TRUE(nextDatagram(home));

    // Someone who saw the token tries to take the session elsewhere.
    QUdpSocket thief;
    ASSERT_TRUE(thief.bind(QHostAddress::LocalHost, 0));
    // A well-formed cipher under a random key: what it seals has the right shape and the right
    // token, and can fail only on authentication.
    auto stranger = VoiceCipher::create(VoiceCipher::randomKey(), VoiceCipher::Direction::ClientToServer);
    thief.writeDatagram(VoicePacket::makeKeepalive(mallory.token).serialize(), QHostAddress::LocalHost, mallory.udpPort);
    thief.writeDatagram(stranger->seal(VoicePacket::makeKeepalive(mallory.token)), QHostAddress::LocalHost,
                        mallory.udpPort);
    // Answers come in order: once home is answered again, the thief would have been too.
    home.writeDatagram(cipher->seal(VoicePacket::makeKeepalive(mallory.token)), QHostAddress::LocalHost,
                       mallory.udpPort);
    ASSERT_TRUE(nextDatagram(home));
    EXPECT_FALSE(thief.hasPendingDatagrams()) << "a forged keepalive moved the session";

    // Voice: unsealed or under another key it is dropped; sealed with the key it is heard.
    voice::OpusVoiceSettings settings;
    // 20 ms at 48000 Hz are 960 samples, which must agree with the tone's length and with
    // frameSamples below.
    settings.frameSizeMSec = 20;
    auto encoder = voice::OpusVoiceEncoder::create(settings);
    ASSERT_TRUE(encoder);
    const std::vector<std::int16_t> frame = tone::sine(kToneHz, 48000, 960, 1, kAmplitude);
    // The token, channel and audio are the same for each attempt; only the socket, the stream
    // number and `wrap`, which turns a packet into bytes, differ. The sequence starts again at 0
    // each time, hence a new stream number per attempt.
    const auto speak = [&](QUdpSocket &from, const std::function<QByteArray(const VoicePacket &)> &wrap,
                           std::uint32_t stream) {
        for (std::uint32_t seq = 0; seq < 30; ++seq) {
            VoicePacket p;
            p.sessionToken = mallory.token;
            p.channelId = TT_GetMyChannelID(bob.tt());
            p.streamId = stream;
            p.sequence = seq;
            p.sampleRate = 48000;
            p.channels = 1;
            p.frameSamples = 960;
            p.payload = encoder->encode(frame).value_or(QByteArray());
            p.endOfStream = seq == 29;
            from.writeDatagram(wrap(p), QHostAddress::LocalHost, mallory.udpPort);
            // Packets leave at the pace of live speech, one 20 ms frame every 20 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    EXPECT_LT(bobHearsOf([&] { speak(thief, [](const VoicePacket &p) { return p.serialize(); }, 1); }), 50)
        << "unsealed";
    EXPECT_LT(bobHearsOf([&] { speak(thief, [&](const VoicePacket &p) { return stranger->seal(p); }, 2); }), 50)
        << "another key";
    // This is also the control for the two silent cases: the same kind of packet is audible once
    // it is sealed with the session's key, so the peaks below 50 come from rejection and not from
    // a malformed packet. It also shows that the session still works from its home address.
    EXPECT_GT(bobHearsOf([&] { speak(home, [&](const VoicePacket &p) { return cipher->seal(p); }, 3); }, 2000), 2000)
        << "the session's own sealed voice";
}
