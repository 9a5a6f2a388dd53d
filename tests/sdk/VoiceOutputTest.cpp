// The voice engine's sound output as Qt 6.4 tears it down: the sink runs the
// engine's thread's events while it stops and while it is destroyed, and
// playback ticks land in that window. On a sound server of this process's
// own, which a test stops and starts again.
#include "client/VoiceEngine.h"
#include "audio/PulseTestEnvironment.h"

#include <QAudioSink>
#include <QMediaDevices>
#include <QPointer>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

using PulseTestEnvironment::runInsideAnEvent;
using PulseTestEnvironment::waitFor;

class VoiceOutputTest : public ::testing::Test
{
protected:
    // Before anything uses Qt Multimedia, which keeps the server it reached
    // first; hence one for the whole process (it ends with the process).
    static void SetUpTestSuite()
    {
        if (!s_server && PulseTestEnvironment::soundServerReachable())
            s_server = std::make_unique<PulseTestEnvironment::PrivateSoundServer>();
    }

    void SetUp() override
    {
        if (!s_server)
            GTEST_SKIP() << "no sound server";
        ASSERT_TRUE(s_server->isValid()) << s_server->log().toStdString();
        ASSERT_TRUE(peer.bind(QHostAddress::LocalHost, 0));
        VoiceEngine::Hooks hooks;
        hooks.snapshot = [this] {
            ++ticks; // once for every run of the playback clock that plays
            VoiceEngine::Snapshot snapshot;
            snapshot.myUserId = 1;
            return snapshot;
        };
        hooks.talkingChanged = [](qint32, bool) {};
        engine = std::make_unique<VoiceEngine>(queue, std::move(hooks));
        QObject::connect(engine.get(), &VoiceEngine::outputFailed, [this] { ++failures; });
        engine->startSession(QHostAddress::LocalHost, peer.localPort(),
                             *voice::VoicePacket::tokenFromHex(QStringLiteral("00112233445566778899aabbccddeeff")));
        // Mixed playback blocks keep the clock running with nobody talking.
        ASSERT_TRUE(engine->enableAudioBlocks(TT_MUXED_USERID, true));
        ASSERT_TRUE(waitFor([this] { return engine->isTicking(); }));
    }

    void TearDown() override
    {
        engine.reset();
        runDeferredDeletes();
    }

    // What an event loop does when it gets control back: a sink let go from
    // the test's own level (no loop runs there) goes only then.
    static void runDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // The sink opened last, once the engine's playback has reached it (a
    // sink that has been written to is active).
    QAudioSink *playingSink()
    {
        QAudioSink *playing = nullptr;
        waitFor([&] {
            const QList<QAudioSink *> sinks = engine->findChildren<QAudioSink *>();
            playing = !sinks.isEmpty() && sinks.back()->state() == QAudio::ActiveState ? sinks.back() : nullptr;
            return playing != nullptr;
        });
        return playing;
    }

    // Runs events until the playback clock has played again.
    bool waitForTicks(int count = 1)
    {
        const int before = ticks;
        return waitFor([&] { return ticks >= before + count; });
    }

    static inline std::unique_ptr<PulseTestEnvironment::PrivateSoundServer> s_server;
    QUdpSocket peer;
    MessageQueue queue;
    std::unique_ptr<VoiceEngine> engine;
    int ticks = 0;
    int failures = 0;
};

} // namespace

// Ticks that run inside the close find no output, and the closed sink is let
// go only after the close; the next output plays.
TEST_F(VoiceOutputTest, TicksRunWhileTheOutputClosesReachNoSinkAndTheSinkGoesLater)
{
    ASSERT_TRUE(engine->openOutput(QMediaDevices::defaultAudioOutput()));
    QPointer<QAudioSink> sink = playingSink();
    ASSERT_TRUE(sink) << "the engine's playback never reached the output";

    // As Qt 6.4's sink does while it stops and goes: the thread's events run,
    // the playback clock's among them.
    bool tickedWhileClosing = false;
    QStringList states;
    QObject::connect(sink, &QAudioSink::stateChanged, sink, [&](QAudio::State state) {
        states << QString::number(state);
        if (state == QAudio::StoppedState && !tickedWhileClosing)
            tickedWhileClosing = waitForTicks();
    });
    EXPECT_TRUE(engine->closeOutput());
    ASSERT_TRUE(tickedWhileClosing);
    EXPECT_EQ(engine->callsToStoppedOutput(), 0);
    // Corked before it stops: no drain Qt started can complete afterwards and
    // set the stopped sink back to Idle.
    EXPECT_EQ(states.join(QLatin1Char(' ')).toStdString(),
              QStringLiteral("%1 %2").arg(QAudio::SuspendedState).arg(QAudio::StoppedState).toStdString());
    EXPECT_TRUE(sink) << "deleted at once, inside the close";
    runDeferredDeletes();
    EXPECT_TRUE(sink.isNull());
    EXPECT_TRUE(waitForTicks(5)) << "the clock stopped with the output";
    EXPECT_EQ(engine->callsToStoppedOutput(), 0);
    EXPECT_EQ(failures, 0) << "a close is no failure";
    EXPECT_FALSE(engine->closeOutput());

    ASSERT_TRUE(engine->openOutput(QMediaDevices::defaultAudioOutput()));
    EXPECT_TRUE(playingSink()) << "a reopened output does not play";
    EXPECT_TRUE(engine->closeOutput());
}

// An engine that goes takes its sinks, the open one and one closed just
// before, with it while it is whole: they run the thread's events as they go.
TEST_F(VoiceOutputTest, AnEngineThatGoesLetsItsSinksGoBeforeItself)
{
    QStringList gone;
    const QObject witness; // goes first: nothing is noted after the test
    const auto noteWhenGone = [&](QObject *object, const char *name) {
        QObject::connect(object, &QObject::destroyed, &witness, [&gone, name] { gone << QString::fromLatin1(name); });
    };
    ASSERT_TRUE(engine->openOutput(QMediaDevices::defaultAudioOutput()));
    QAudioSink *closed = playingSink();
    ASSERT_TRUE(closed);
    noteWhenGone(closed, "closed");
    // Reopened inside an event, as the network thread runs every call: the
    // closed sink's delete waits there for the event loop, which never runs
    // again before the engine goes.
    runInsideAnEvent([this] { EXPECT_TRUE(engine->openOutput(QMediaDevices::defaultAudioOutput())); });
    const QList<QAudioSink *> sinks = engine->findChildren<QAudioSink *>();
    ASSERT_EQ(sinks.size(), 2);
    noteWhenGone(sinks.back(), "open");
    noteWhenGone(engine.get(), "engine");
    engine.reset();
    EXPECT_EQ(gone.join(QLatin1Char(' ')).toStdString(), "closed open engine");
}

// The output's device goes and the sound server ends its stream, which
// Qt 6.4 does not report: the output still closes, and once there is a device
// again a reopened output plays.
TEST_F(VoiceOutputTest, AnOutputWhoseDeviceWentStillClosesAndReopens)
{
    ASSERT_TRUE(engine->openOutput(QMediaDevices::defaultAudioOutput()));
    QPointer<QAudioSink> sink = playingSink();
    ASSERT_TRUE(sink);
    int exitCode = -1;
    const QStringList modules = PulseTestEnvironment::pactl({QStringLiteral("list"), QStringLiteral("short"),
                                                            QStringLiteral("modules")},
                                                           &exitCode)
                                    .split(QLatin1Char('\n'))
                                    .filter(QStringLiteral("sink_name=private_speaker"));
    ASSERT_EQ(modules.size(), 1);
    PulseTestEnvironment::pactl({QStringLiteral("unload-module"), modules.front().section(QLatin1Char('\t'), 0, 0)},
                                &exitCode);
    ASSERT_EQ(exitCode, 0);
    // A stream that no longer plays has no room to report.
    ASSERT_TRUE(waitFor([&] { return sink->bytesFree() < 0; })) << "the stream did not end";

    EXPECT_TRUE(engine->closeOutput());
    PulseTestEnvironment::pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                 QStringLiteral("sink_name=private_speaker"),
                                 QStringLiteral("sink_properties=device.description=PrivateSpeaker")},
                                &exitCode);
    ASSERT_EQ(exitCode, 0);
    EXPECT_TRUE(waitFor([&] { return engine->openOutput(QMediaDevices::defaultAudioOutput()); }));
    EXPECT_TRUE(playingSink()) << "a reopened output does not play";
    EXPECT_EQ(engine->callsToStoppedOutput(), 0);
}

// The sound server goes away under a playing output: the sink stops with an
// error, the engine reports the failure and lets the sink go without calling
// it again, and once the server is back a reopened output plays.
TEST_F(VoiceOutputTest, AnOutputThatStopsWithAnErrorIsLetGoAndAReopenedOutputPlays)
{
    ASSERT_TRUE(engine->openOutput(QMediaDevices::defaultAudioOutput()));
    QPointer<QAudioSink> sink = playingSink();
    ASSERT_TRUE(sink);

    s_server->stop();
    ASSERT_TRUE(waitFor([&] { return failures > 0; })) << "no failure reported";
    EXPECT_EQ(failures, 1);
    EXPECT_TRUE(waitForTicks(5)) << "the clock stopped with the output";
    EXPECT_EQ(engine->callsToStoppedOutput(), 0);
    EXPECT_TRUE(waitFor([&] {
        runDeferredDeletes();
        return sink.isNull();
    })) << "the failed sink was kept";
    EXPECT_FALSE(engine->closeOutput()) << "nothing open after the failure";

    ASSERT_TRUE(s_server->start()) << s_server->log().toStdString();
    // Qt reconnects to the server a few seconds after it lost it.
    EXPECT_TRUE(waitFor([&] { return engine->openOutput(QMediaDevices::defaultAudioOutput()); }, 30000));
    EXPECT_TRUE(playingSink()) << "a reopened output does not play";
    EXPECT_EQ(engine->callsToStoppedOutput(), 0);
    EXPECT_EQ(failures, 1);
}
