/*
 * Loads and unloads a device on a private sound server and checks that AudioDeviceChangeMonitor
 * reports it on the main thread, and that its sample rate watch follows the right input. Each
 * fixture test has a monitor of its own, while the server is shared by the suite. The audio logger
 * is shared too, so SetUp() clears it and the tests read its file to see what the monitor noted.
 * Without a sound server only the test of the property names runs.
 */
#include "audio/AudioDeviceChangeMonitor.h"

#include "sound/AudioLogger.h"
#include "PulseTestEnvironment.h"

#include <QFile>
#include <QThread>

#include <memory>

#include <gtest/gtest.h>

namespace {

// Log lines may still be on their way to the file, so pending writes are awaited first; otherwise
// a line just logged could be missed. A file that cannot be opened reads as empty.
QString readLog()
{
    AudioLogger::shared().waitForPendingWrites();
    QFile file(AudioLogger::shared().filePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// On a sound server of the suite's own: suites running alongside load and
// unload devices in the shared one, and each would be a notification here.
class AudioDeviceChangeMonitorTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (PulseTestEnvironment::soundServerReachable())
            s_server = std::make_unique<PulseTestEnvironment::PrivateSoundServer>();
    }
    static void TearDownTestSuite() { s_server.reset(); }

    void SetUp() override
    {
        if (!s_server)
            GTEST_SKIP() << "no sound server";
        ASSERT_TRUE(s_server->isValid()) << s_server->log().toStdString();
        AudioLogger::clear();
        // The connection names no receiver object, so the lambda runs directly in the thread that
        // emits the signal. That is what lets it see an emission from the wrong thread, and the |=
        // keeps one such case on record.
        QObject::connect(&m_monitor, &AudioDeviceChangeMonitor::audioDevicesDidChange, [this] {
            ++m_notifications;
            m_offMainThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
        });
    }

    static inline std::unique_ptr<PulseTestEnvironment::PrivateSoundServer> s_server;
    AudioDeviceChangeMonitor m_monitor;
    int m_notifications = 0;
    bool m_offMainThread = false;
};

TEST_F(AudioDeviceChangeMonitorTest, LoadingAndUnloadingASinkNotifiesOnTheMainThread)
{
    m_monitor.start();
    // A second start while already listening must leave the monitor listening.
    m_monitor.start();
    ASSERT_TRUE(m_monitor.isListening());
    // Waits until the watch is set up before the device list is changed.
    EXPECT_TRUE(PulseTestEnvironment::waitFor([] {
        return readLog().contains(QStringLiteral("AudioDeviceChangeMonitor: monitoring sample rate on device "));
    }));

    int exitCode = -1;
    // pactl prints the index of the loaded module, which is needed below to unload exactly this
    // one.
    const QString module = PulseTestEnvironment::pactl(
        {QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=quillmere_monitor_probe")},
        &exitCode);
    ASSERT_EQ(exitCode, 0);
    // Two devices come and go: the speaker and its monitor, an input. Nothing
    // else changes on this server, so the unloading is not taken for the
    // loading's second notification.
    EXPECT_TRUE(PulseTestEnvironment::waitFor([&] { return m_notifications >= 2; }));

    PulseTestEnvironment::pactl({QStringLiteral("unload-module"), module}, &exitCode);
    ASSERT_EQ(exitCode, 0);
    // Two notifications came from the loading and two more are due from the unloading. The
    // comparison allows more, since the server may report extra changes.
    EXPECT_TRUE(PulseTestEnvironment::waitFor([&] { return m_notifications >= 4; }));
    EXPECT_FALSE(m_offMainThread);
    EXPECT_GE(readLog().count(QStringLiteral("AudioDeviceChangeMonitor: property changed — kAudioHardwarePropertyDevices\n")), 4);

    m_monitor.stop();
    EXPECT_FALSE(m_monitor.isListening());
}

TEST_F(AudioDeviceChangeMonitorTest, SampleRateWatchFollowsTheNamedDeviceOrTheDefaultInput)
{
    m_monitor.monitorSampleRate(QStringLiteral("before_start"));
    EXPECT_TRUE(m_monitor.monitoredInputDeviceID().isEmpty()) << "ignored while not listening";
    m_monitor.start();
    const QString defaultInput = m_monitor.monitoredInputDeviceID();
    EXPECT_FALSE(defaultInput.isEmpty());
    m_monitor.monitorSampleRate(QStringLiteral("private_speaker.monitor"));
    EXPECT_EQ(m_monitor.monitoredInputDeviceID(), QStringLiteral("private_speaker.monitor"));
    // An empty name and no name at all both lead back to the default input, remembered above from
    // the start.
    m_monitor.monitorSampleRate(QString());
    EXPECT_EQ(m_monitor.monitoredInputDeviceID(), defaultInput);
    m_monitor.monitorSampleRate(std::nullopt);
    EXPECT_EQ(m_monitor.monitoredInputDeviceID(), defaultInput);
    EXPECT_TRUE(readLog().contains(
        QStringLiteral("AudioDeviceChangeMonitor: monitoring sample rate on device private_speaker.monitor\n")));
}

TEST(AudioDeviceChangeMonitorNamesTest, NamesTheChangedProperty)
{
    using Property = AudioDeviceChangeMonitor::Property;
    EXPECT_EQ(AudioDeviceChangeMonitor::propertyName(Property::devices), "kAudioHardwarePropertyDevices");
    EXPECT_EQ(AudioDeviceChangeMonitor::propertyName(Property::defaultInputDevice),
              "kAudioHardwarePropertyDefaultInputDevice");
    EXPECT_EQ(AudioDeviceChangeMonitor::propertyName(Property::defaultOutputDevice),
              "kAudioHardwarePropertyDefaultOutputDevice");
    EXPECT_EQ(AudioDeviceChangeMonitor::propertyName(Property::nominalSampleRate),
              "kAudioDevicePropertyNominalSampleRate");
    // A value with no name of its own is shown as a hexadecimal number, so the log still tells
    // which property it was.
    EXPECT_EQ(AudioDeviceChangeMonitor::propertyName(static_cast<Property>(0x6E737274)), "0x6E737274");
    EXPECT_STREQ(AudioDeviceChangeMonitor::audioDevicesDidChangeName, "QuillmereAudioDevicesDidChange");
}

} // namespace
