#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>
#include <QThread>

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

// Writes into the microphone pipe (the server holds it open for reading).
inline bool writeToMicrophone(const QByteArray &bytes)
{
    const QByteArray path = qgetenv("QUILLMERE_TEST_MIC_PIPE");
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

} // namespace PulseTestEnvironment
