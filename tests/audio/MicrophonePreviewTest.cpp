/*
 * Runs the microphone preview against a live sound server, from a virtual microphone to what the
 * default output plays, and checks its set-up rules and playback buffer without one. The fixture
 * loads one private microphone for the suite and resolves it to a device before each test; with no
 * server these tests are skipped. Most of them start a controller and look at its state after a
 * start, a restart, a failure or a stop. Those about sinks going away depend on when this thread
 * runs its posted events. One test goes through the settings store, with a fake in place of the
 * connection's audio control.
 */
#include "audio/AdvancedMicrophonePreviewController.h"
#include "audio/AdvancedMicrophoneSettingsStore.h"
#include "audio/InputAudioDeviceResolver.h"
#include "audio/PreviewPlaybackBuffer.h"
#include "audio/SpeakerTapCapture.h"
#include "platform/UserDefaults.h"
#include "settings/AppPreferencesStore.h"
#include "sound/SoundPlayer.h"
#include "FakeAudioDeviceControl.h"
#include "settings/TemporaryPreferences.h"
#include "PulseTestEnvironment.h"
#include "SyntheticAudio.h"

#include <QAudioSink>
#include <QMediaDevices>
#include <QPointer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using PulseTestEnvironment::runInsideAnEvent;
using PulseTestEnvironment::waitFor;

// What the default output plays, read from the null sink's monitor.
class SpeakerRecorder
{
public:
    // The returned handler points back at this recorder, so the recorder has to outlive the
    // capture that calls it; tests declare it first.
    SpeakerTapCapture::AudioDataHandler handler()
    {
        return [this](const int16_t *samples, int frames, int channels, int) {
            std::lock_guard lock(m_mutex);
            // Keeps the first channel of each frame, so the tone check works on plain mono
            // samples.
            for (int i = 0; i < frames; ++i)
                m_samples.push_back(samples[i * channels]);
        };
    }
    // Hands out a copy made under the lock, so a test can poll while the capture keeps adding
    // samples.
    std::vector<int16_t> samples() const
    {
        std::lock_guard lock(m_mutex);
        return m_samples;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<int16_t> m_samples;
};

// The loudest stretch of what was heard holds the tone, well above other frequencies.
bool heardTone(const std::vector<int16_t> &heard, double frequency, int sampleRate)
{
    // The first sample above 3000 marks the tone's onset and skips the silence recorded before it.
    const auto first = std::find_if(heard.begin(), heard.end(), [](int16_t s) { return std::abs(s) > 3000; });
    // With nothing loud enough first is the end and the distance 0, so this also keeps the end
    // from being dereferenced below. The 9600 samples cover the 960 + 4800 that are read.
    if (heard.end() - first < 9600)
        return false;
    // Steps over the first 960 samples, 20 ms at 48 kHz, so the onset itself is not measured.
    const int16_t *start = &*first + 960;
    const double atTone = SyntheticAudio::tonePower(start, 4800, frequency, sampleRate);
    // For 750 Hz these are 375, 1125 and 2250 Hz. The tone must have at least 50 times the power
    // of each, about 17 dB, so noise or a distorted tone does not pass.
    for (const double other : {frequency / 2, frequency * 1.5, frequency * 3}) {
        if (atTone < 50 * SyntheticAudio::tonePower(start, 4800, other, sampleRate))
            return false;
    }
    return true;
}

class MicrophonePreviewTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The pointer stays null without a server, which SetUp takes as a reason to skip; a
        // microphone that was made but did not load fails the test instead.
        if (PulseTestEnvironment::soundServerReachable())
            s_microphone = std::make_unique<PulseTestEnvironment::PrivateMicrophone>();
    }
    // Lets the microphone go when the suite ends rather than with the statics at program exit.
    static void TearDownTestSuite() { s_microphone.reset(); }

    void SetUp() override
    {
        if (!s_microphone)
            GTEST_SKIP() << "no sound server";
        ASSERT_TRUE(s_microphone->isValid()) << "the suite's own microphone could not be loaded";
        const auto device = InputAudioDeviceResolver::resolveCurrentInputDevice({microphone().name(), {}});
        ASSERT_TRUE(device);
        // The resolver falls back to another device when it does not find the one asked for, so
        // success alone would not show that this is the suite's microphone.
        ASSERT_EQ(device->uid, microphone().name());
        m_device = *device;
    }

    // This suite's own: tones that other suites write never reach it.
    static const PulseTestEnvironment::PrivateMicrophone &microphone() { return *s_microphone; }
    static inline std::unique_ptr<PulseTestEnvironment::PrivateMicrophone> s_microphone;

    // Asks for 48 kHz and a 40 ms transmit interval; tests vary just the channel count.
    AdvancedMicrophoneAudioConfiguration configuration(int channels) const
    {
        AdvancedMicrophoneAudioConfiguration config;
        config.device = m_device;
        config.targetFormat = {48000, channels, 40};
        return config;
    }

    InputAudioDeviceInfo m_device;
};

TEST_F(MicrophonePreviewTest, AToneIntoTheMicrophoneIsHeardFromTheDefaultOutput)
{
    SpeakerRecorder recorder;
    SpeakerTapCapture tap(recorder.handler(), 1);
    // Recording starts before the preview does, so the beginning of the tone cannot be missed.
    ASSERT_TRUE(tap.start());

    AdvancedMicrophonePreviewController preview;
    // start returns an error, if there is one, so a false result means the preview is running.
    ASSERT_FALSE(preview.start(configuration(2)));
    EXPECT_TRUE(preview.isRunning());
    ASSERT_TRUE(preview.playbackFormat());
    EXPECT_EQ(preview.playbackFormat()->sampleRate(), 48000);
    EXPECT_EQ(preview.playbackFormat()->channelCount(), 2) << "the mono microphone on both channels";
    EXPECT_EQ(preview.playbackFormat()->sampleFormat(), QAudioFormat::Int16);

    // One second of a 750 Hz tone, written on a second thread so that this one is free to wait for
    // it at the other end.
    std::thread writer([] {
        microphone().write(PulseTestEnvironment::toneS16(48000, 750, 48000, 1, 0.5));
    });
    // The tone is looked for at the rate the tap really records, which need not be the 48 kHz it
    // was written at.
    const int rate = tap.capturedSampleRate();
    EXPECT_TRUE(waitFor([&] { return heardTone(recorder.samples(), 750, rate); }));
    // The checks since the thread began are EXPECTs, so this join is reached even when they fail;
    // destroying a thread that is still joinable would end the whole program.
    writer.join();
    preview.stop();
    tap.stop();
    EXPECT_FALSE(preview.isRunning());
    EXPECT_FALSE(preview.playbackFormat());
}

TEST_F(MicrophonePreviewTest, StartingAgainRestartsWithANewStreamAndStoppingIsHarmless)
{
    AdvancedMicrophonePreviewController preview;
    preview.stop(); // before any start
    ASSERT_FALSE(preview.start(configuration(1)));
    const qint32 first = preview.activeStreamID();
    EXPECT_GT(first, 0);
    ASSERT_FALSE(preview.start(configuration(2)));
    // Exactly one more than before: a start on a running preview replaces the stream once.
    EXPECT_EQ(preview.activeStreamID(), first + 1);
    EXPECT_EQ(preview.playbackFormat()->channelCount(), 2);
    preview.stop();
    preview.stop();
    // A stream ID of 0 stands for no stream; the second stop above must leave it so.
    EXPECT_EQ(preview.activeStreamID(), 0);
    EXPECT_EQ(preview.scheduledBufferCount(), 0);

    auto unknown = configuration(1);
    unknown.device.uid = QStringLiteral("no_such_device");
    // Here an unknown device is an error, not a cue to use the default as the resolver does.
    EXPECT_EQ(preview.start(unknown), AdvancedMicrophoneAudioEngineError(AdvancedMicrophoneAudioEngineError::Code::deviceUnavailable));
    EXPECT_FALSE(preview.isRunning());
}

// Qt 6.4's sink runs this thread's events while it stops (its stop notice)
// and while it is destroyed (whatever waits, its own queued feed among them):
// a restart waiting there finds the preview stopped and runs only after the
// stop; the stopped sink goes later.
TEST_F(MicrophonePreviewTest, WhatRunsWhileThePlaybackStopsFindsThePreviewStopped)
{
    AdvancedMicrophonePreviewController preview;
    ASSERT_FALSE(preview.start(configuration(1)));
    // A QPointer turns null when the sink is deleted, so the test can ask later whether it still
    // exists.
    QPointer<QAudioSink> sink = preview.findChild<QAudioSink *>();
    ASSERT_TRUE(sink);
    std::optional<bool> runningWhileStopping;
    QObject::connect(sink, &QAudioSink::stateChanged, sink, [&](QAudio::State state) {
        // Takes the preview's state at the moment the sink reports that it stopped, inside the
        // call to stop.
        if (state == QAudio::StoppedState)
            runningWhileStopping = preview.isRunning() || preview.playbackFormat();
    });
    bool stopping = true;
    std::optional<bool> restartedInsideStop;
    // Queued before the stop, so if the stop let this thread's events run, the call would run
    // inside it and note stopping as true.
    QMetaObject::invokeMethod(
        &preview,
        [&] {
            restartedInsideStop = stopping;
            if (!stopping) {
                EXPECT_FALSE(preview.start(configuration(2)));
            }
        },
        Qt::QueuedConnection);
    preview.stop();
    stopping = false;
    ASSERT_TRUE(runningWhileStopping);
    EXPECT_FALSE(*runningWhileStopping) << "the stopping sink was still the preview's";
    // The optional is still empty here: the queued call has not run at all, so the check is on its
    // presence, not its value.
    EXPECT_FALSE(restartedInsideStop) << "the sink was destroyed inside the stop";
    EXPECT_TRUE(sink);

    // Waiting lets this thread's events run, and the queued restart with them.
    ASSERT_TRUE(waitFor([&] { return restartedInsideStop.has_value(); }));
    EXPECT_TRUE(preview.isRunning());
    ASSERT_TRUE(preview.playbackFormat());
    EXPECT_EQ(preview.playbackFormat()->channelCount(), 2);
    // As an event loop does when it gets control back.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The sink was only marked for later deletion; sending the deferred deletes is what removes
    // it.
    EXPECT_TRUE(sink.isNull());
    preview.stop();
}

// A preview that goes takes its sinks, the playing one and one stopped just
// before, with it while it is whole: they run the thread's events as they go.
TEST_F(MicrophonePreviewTest, APreviewThatGoesLetsItsSinksGoBeforeItself)
{
    QStringList gone;
    const QObject witness; // goes first: nothing is noted after the test
    const auto noteWhenGone = [&](QObject *object, const char *name) {
        QObject::connect(object, &QObject::destroyed, &witness, [&gone, name] { gone << QString::fromLatin1(name); });
    };
    auto preview = std::make_unique<AdvancedMicrophonePreviewController>();
    ASSERT_FALSE(preview->start(configuration(1)));
    // The only sink at this point; the restart below turns it into the stopped one.
    noteWhenGone(preview->findChild<QAudioSink *>(), "stopped");
    // Restarted inside an event, as the settings store does: the stopped
    // sink's delete waits there for the event loop, which never runs again
    // before the preview goes.
    runInsideAnEvent([&] { EXPECT_FALSE(preview->start(configuration(1))); });
    const QList<QAudioSink *> sinks = preview->findChildren<QAudioSink *>();
    // Two children show that the first sink's deletion is still pending. Children are listed in
    // the order they were added, so the last is the playing one.
    ASSERT_EQ(sinks.size(), 2);
    noteWhenGone(sinks.back(), "playing");
    noteWhenGone(preview.get(), "preview");
    preview.reset();
    // QObject signals destroyed before it deletes its children, so leaving the sinks to it would
    // put "preview" first. This order shows that they go in the preview's own destructor.
    EXPECT_EQ(gone.join(QLatin1Char(' ')).toStdString(), "stopped playing preview");
}

// An output that will not play: the user reads what went wrong with the
// output (no word of echo cancellation), and nothing keeps running.
TEST_F(MicrophonePreviewTest, AnOutputThatWillNotPlayIsReportedAsSuchAndNothingRuns)
{
    AdvancedMicrophonePreviewController preview;
    // More channels than the sound server plays: the output will not open.
    const auto failed = preview.start(configuration(64));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->code(), AdvancedMicrophoneAudioEngineError::Code::playbackEngineStartFailed);
    const QString output = QMediaDevices::defaultAudioOutput().description();
    EXPECT_EQ(failed->localizedDescription(),
              qtTrId("preferences.audio.advanced.error.playbackOpen").arg(output));
    // The playback error must not be taken for the one about echo cancellation, which also
    // concerns the output.
    EXPECT_NE(failed->localizedDescription(), qtTrId("connectedServer.audio.error.playbackInterceptionUnavailable"));
    EXPECT_FALSE(preview.isRunning());
    EXPECT_FALSE(preview.captureConfiguration()) << "the capture stopped too";
    EXPECT_FALSE(preview.playbackFormat());

    // The failed start must leave nothing behind that blocks the next one.
    ASSERT_FALSE(preview.start(configuration(1))) << "a later start works";
    preview.stop();
}

TEST_F(MicrophonePreviewTest, ThePreviewPlaysAtTheRateTheMicrophoneDelivers)
{
    QTemporaryDir directory;
    const QString pipe = directory.filePath(QStringLiteral("mic44.pipe"));
    int exitCode = -1;
    // Loads a second microphone that runs at 44100 Hz. pactl prints the new module's index, which
    // is needed to unload it at the end.
    const QString module = PulseTestEnvironment::pactl(
        {QStringLiteral("load-module"), QStringLiteral("module-pipe-source"), QStringLiteral("source_name=quillmere_mic44"),
         QStringLiteral("file=") + pipe, QStringLiteral("format=s16le"), QStringLiteral("rate=44100"),
         QStringLiteral("channels=1")},
        &exitCode);
    ASSERT_EQ(exitCode, 0);
    std::optional<InputAudioDeviceInfo> device;
    // The new source may take a moment to show up, and until then the resolver can return another
    // device, hence the check on the UID.
    EXPECT_TRUE(waitFor([&] {
        device = InputAudioDeviceResolver::resolveCurrentInputDevice({QStringLiteral("quillmere_mic44"), {}});
        return device && device->uid == QStringLiteral("quillmere_mic44");
    }));
    if (device && device->uid == QStringLiteral("quillmere_mic44")) {
        // The preview lives in this block so that it is gone before its microphone is unloaded.
        AdvancedMicrophonePreviewController preview;
        AdvancedMicrophoneAudioConfiguration config;
        config.device = *device;
        config.targetFormat = {48000, 1, 40};
        ASSERT_FALSE(preview.start(config));
        // The configuration asked for 48000 Hz, so 44100 shows that playback follows what the
        // microphone delivers.
        EXPECT_EQ(preview.playbackFormat()->sampleRate(), 44100);
        preview.stop();
    }
    PulseTestEnvironment::pactl({QStringLiteral("unload-module"), module});
}

TEST_F(MicrophonePreviewTest, TheSettingsStoreTogglesThePreviewOfTheChosenMicrophone)
{
    TemporaryPreferences preferences;
    AppPreferencesStore &root = preferences.root;
    root.updatePreferredInputDevice({microphone().name(), microphone().name()});
    // The preview hears the gain, never the echo canceller.
    root.updateInputGainDB(7);
    // Echo cancellation is stored as on, so the capture check further down shows the preview
    // leaving it out rather than merely finding it off.
    root.updateAdvancedInputAudio({InputChannelPreset::mono(1), true}, microphone().name());
    // Declared before the store, which refers to it, so it is destroyed after the store.
    FakeAudioDeviceControl control;
    AdvancedMicrophoneSettingsStore store(root, control);
    ASSERT_TRUE(store.deviceInfo());
    EXPECT_EQ(store.deviceInfo()->uid, microphone().name());

    store.togglePreview();
    EXPECT_TRUE(store.isPreviewRunning());
    EXPECT_FALSE(store.lastErrorMessage());
    EXPECT_EQ(store.previewController().playbackFormat()->channelCount(), 1);
    const auto capture = store.previewController().captureConfiguration();
    ASSERT_TRUE(capture);
    EXPECT_EQ(capture->device.uid, microphone().name());
    EXPECT_EQ(capture->preset, InputChannelPreset::mono(1));
    EXPECT_EQ(capture->inputGainDB, 7);
    EXPECT_FALSE(capture->echoCancellationEnabled);
    // One channel follows from the stored mono preset.
    EXPECT_EQ(capture->targetFormat.channels, 1);
    EXPECT_EQ(capture->targetFormat.txIntervalMSec, 40);
    const qint32 stream = store.previewController().activeStreamID();

    // A new setting restarts the running preview with it, then applies it.
    store.apply({InputChannelPreset::mono(1), false});
    EXPECT_TRUE(store.isPreviewRunning());
    // The ID went up by one: the new setting restarted the preview once, not twice.
    EXPECT_EQ(store.previewController().activeStreamID(), stream + 1);
    // The fake answers at once, and the setting reached the connection a single time.
    EXPECT_EQ(control.applied.size(), 1);

    store.togglePreview();
    EXPECT_FALSE(store.isPreviewRunning());
    EXPECT_FALSE(store.previewController().isRunning());
    EXPECT_FALSE(store.lastErrorMessage());
}

// The preview's capture set-up for each kind of device and stored setting.
TEST(MicrophonePreviewConfigurationTest, ChannelsRateGainAndEchoCancellationFollowTheDeviceAndTheSettings)
{
    using Preset = InputChannelPreset;
    const InputAudioDeviceInfo mono{QStringLiteral("mono"), QStringLiteral("Mono"), 1, 48000};
    const InputAudioDeviceInfo pair{QStringLiteral("pair"), QStringLiteral("Pair"), 2, 44100};
    // A rate of 0 means the device reports none; the set-up then asks for 48000 Hz.
    const InputAudioDeviceInfo four{QStringLiteral("four"), QStringLiteral("Four"), 4, 0};
    // Each case pairs a device and a stored preset with the expected preset, channels and rate.
    // Channels 3 and 4 on the two-channel device become automatic, and the format follows the
    // repaired preset: two channels at 44100 Hz.
    const struct
    {
        const char *label;
        InputAudioDeviceInfo device;
        Preset stored;
        double gain;
        Preset preset;
        int channels;
        double rate;
    } cases[] = {
        {"automatic on a mono device", mono, Preset::automatic(), 6, Preset::automatic(), 1, 48000},
        {"automatic on two channels is stereo", pair, Preset::automatic(), 0, Preset::automatic(), 2, 44100},
        {"a mono mix is mono", pair, Preset::monoMix(1, 2), -3, Preset::monoMix(1, 2), 1, 44100},
        {"one channel is mono", pair, Preset::mono(2), 0, Preset::mono(2), 1, 44100},
        {"a stereo pair is stereo", four, Preset::stereoPair(3, 4), 12, Preset::stereoPair(3, 4), 2, 48000},
        {"a device without a rate is asked for 48 kHz", four, Preset::mono(3), -12, Preset::mono(3), 1, 48000},
        {"a pair the device lacks becomes automatic", pair, Preset::stereoPair(3, 4), 0, Preset::automatic(), 2, 44100},
        {"a channel the device lacks becomes automatic", mono, Preset::mono(2), 0, Preset::automatic(), 1, 48000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Both stored echo settings must give the same capture, with cancellation off.
        for (const bool storedEcho : {false, true}) {
            const AdvancedMicrophoneAudioConfiguration configuration =
                AdvancedMicrophoneSettingsStore::previewConfiguration(c.device, {c.stored, storedEcho}, c.gain);
            EXPECT_EQ(configuration.device, c.device);
            EXPECT_EQ(configuration.preset, c.preset);
            EXPECT_EQ(configuration.targetFormat.channels, c.channels);
            EXPECT_EQ(configuration.targetFormat.sampleRate, c.rate);
            EXPECT_EQ(configuration.targetFormat.txIntervalMSec, 40);
            EXPECT_EQ(configuration.inputGainDB, c.gain);
            EXPECT_FALSE(configuration.echoCancellationEnabled) << "the preview never cancels echo";
        }
    }
}

TEST(PreviewPlaybackBufferTest, AtMostTwelveChunksWaitAndOnlyOfThePlayedFormat)
{
    PreviewPlaybackBuffer buffer(AdvancedMicrophonePreviewController::maxScheduledBuffers);
    // Eight bytes are four mono frames or two stereo ones, so the stereo chunk below is refused
    // for its format and not for a broken frame.
    const QByteArray chunk(4 * 2, '\1');
    EXPECT_FALSE(buffer.enqueue(48000, 1, chunk)) << "nothing plays yet";

    QAudioFormat format;
    format.setSampleFormat(QAudioFormat::Int16);
    format.setSampleRate(48000);
    format.setChannelCount(1);
    buffer.reset(format);
    // Unbuffered, or QIODevice could read ahead into a buffer of its own and the counts after
    // short reads would be wrong.
    buffer.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    EXPECT_FALSE(buffer.enqueue(44100, 1, chunk));
    EXPECT_FALSE(buffer.enqueue(48000, 2, chunk));
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(buffer.enqueue(48000, 1, chunk)) << i;
    EXPECT_FALSE(buffer.enqueue(48000, 1, chunk)) << "the thirteenth waits for none";
    EXPECT_EQ(buffer.scheduledCount(), 12);

    char out[12];
    EXPECT_EQ(buffer.read(out, 4), 4);
    EXPECT_EQ(buffer.scheduledCount(), 12) << "half a chunk is still waiting";
    // Finishes the first chunk and takes half of the second: 12 bytes are one and a half chunks,
    // so eleven still count as waiting.
    EXPECT_EQ(buffer.read(out, 8), 8);
    EXPECT_EQ(buffer.scheduledCount(), 11);
    // A chunk that has been played in full makes room for a new one.
    EXPECT_TRUE(buffer.enqueue(48000, 1, chunk));

    // Running dry plays whole frames of silence, so the output keeps asking.
    buffer.reset(format);
    // Filled with ones first, so the zeros checked below must come from the read.
    std::fill(std::begin(out), std::end(out), '\1');
    // Seven bytes are cut to six, three whole frames of two bytes; half a frame would put the
    // samples out of step.
    EXPECT_EQ(buffer.read(out, 7), 6);
    EXPECT_TRUE(std::all_of(out, out + 6, [](char c) { return c == 0; }));
    EXPECT_FALSE(buffer.atEnd());

    // Resetting without a format drops what waits and ends the silence too, unlike running dry.
    buffer.reset(std::nullopt);
    EXPECT_EQ(buffer.scheduledCount(), 0);
    EXPECT_EQ(buffer.read(out, 8), 0) << "stopped: nothing at all";
}

} // namespace
