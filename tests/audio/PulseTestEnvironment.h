#pragma once

#include <QAudioDevice>
#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QMediaDevices>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <numbers>
#include <vector>

// The private sound server of scripts/with-test-env: a null sink speaker and
// a pipe source microphone fed through $QUILLMERE_TEST_MIC_PIPE.
namespace PulseTestEnvironment {

inline QString pactl(const QStringList &arguments, int *exitCode = nullptr)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    const bool finished = process.waitForFinished(20000);
    if (exitCode)
        *exitCode = finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

inline bool soundServerReachable()
{
    int exitCode = -1;
    pactl({QStringLiteral("info")}, &exitCode);
    return exitCode == 0;
}

inline QByteArray toneS16(int frames, double frequency, int sampleRate, int channels, double amplitude)
{
    QByteArray bytes(frames * channels * 2, Qt::Uninitialized);
    auto *out = reinterpret_cast<int16_t *>(bytes.data());
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            out[i * channels + c] = static_cast<int16_t>(
                amplitude * 32767 * std::sin(2 * std::numbers::pi * frequency * i / sampleRate));
    return bytes;
}

// Writes into a microphone pipe (the server holds it open for reading).
inline bool writeToMicrophone(const QByteArray &bytes, const QByteArray &path)
{
    if (path.isEmpty())
        return false;
    FILE *pipe = std::fopen(path.constData(), "wb");
    if (!pipe)
        return false;
    const bool written = std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), pipe)
                         == static_cast<size_t>(bytes.size());
    std::fclose(pipe);
    return written;
}

// Polls with the event loop running until condition holds or timeoutMs pass.
inline bool waitFor(const std::function<bool()> &condition, int timeoutMs = 20000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    return true;
}

// A pipe microphone of this test process alone (mono, 16-bit, 48 kHz like
// the shared one), loaded into the test sound server and unloaded with this
// object. Suites run side by side: tones that two of them write into the one
// shared pipe arrive interleaved (a 1 kHz tone was read at 634 Hz), so a test
// that writes into the microphone writes into its own.
class PrivateMicrophone
{
public:
    PrivateMicrophone()
    {
        static int made = 0;
        m_name = QStringLiteral("quillmere_test_mic_%1_%2").arg(QCoreApplication::applicationPid()).arg(++made);
        if (!m_folder.isValid() || !soundServerReachable())
            return;
        m_pipePath = QFile::encodeName(m_folder.filePath(QStringLiteral("microphone.pipe")));
        int exitCode = -1;
        m_module = pactl({QStringLiteral("load-module"), QStringLiteral("module-pipe-source"),
                          QStringLiteral("source_name=") + m_name,
                          QStringLiteral("file=") + QFile::decodeName(m_pipePath), QStringLiteral("format=s16le"),
                          QStringLiteral("rate=48000"), QStringLiteral("channels=1"),
                          QStringLiteral("source_properties=device.description=") + m_name},
                         &exitCode);
        if (exitCode != 0) {
            m_module.clear();
            return;
        }
        // Qt hears of the new source from the sound server a moment later.
        m_listed = waitFor([this] {
            const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
            return std::any_of(inputs.cbegin(), inputs.cend(),
                               [this](const QAudioDevice &device) { return device.id() == m_name.toUtf8(); });
        });
    }
    ~PrivateMicrophone()
    {
        if (!m_module.isEmpty())
            pactl({QStringLiteral("unload-module"), m_module});
    }
    PrivateMicrophone(const PrivateMicrophone &) = delete;
    PrivateMicrophone &operator=(const PrivateMicrophone &) = delete;

    // Loaded and listed by Qt.
    bool isValid() const { return m_listed; }
    // The device's id and its name alike.
    const QString &name() const { return m_name; }
    const QByteArray &pipePath() const { return m_pipePath; }
    bool write(const QByteArray &bytes) const { return writeToMicrophone(bytes, m_pipePath); }

private:
    QTemporaryDir m_folder;
    QString m_name;
    QByteArray m_pipePath;
    QString m_module;
    bool m_listed = false;
};

} // namespace PulseTestEnvironment
