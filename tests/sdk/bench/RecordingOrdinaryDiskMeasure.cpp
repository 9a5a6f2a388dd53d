// The conference recorded on the ordinary disk while a peer talks in spurts,
// as people talk: how much of the time recorded and of the talk the file
// holds, how long the stop waits for the disk, and the processor time of
// the process (both clients and the server). Run by hand, not by CTest:
//   sdk_recording_disk_measure [folder] [--rounds N]
// The folder is by default a new one in the working folder, not in /tmp,
// which is often in memory.
#include "SdkClient.h"
#include "TestServer.h"
#include "VoiceTestSupport.h"
#include "sdk/voice/RecordedFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using namespace voicetest;
using Clock = std::chrono::steady_clock;

constexpr int kSpurts = 12;
constexpr int kSpurtMs = 1500;
constexpr int kSilenceMs = 1000;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double processSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Round
{
    double recorded = 0; // seconds from the start to the stop
    double held = 0;     // seconds the file's header gives
    double voiced = 0;   // seconds of the talk found in the file
    double stopMs = 0;   // the stop call's time
    double cpu = 0;      // seconds of processor time, both clients and the server
};

bool recordOnce(const QString &folderPath, int number, Round *out)
{
    TestServer server;
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "server: %s\n", qPrintable(error));
        return false;
    }
    SdkClient alice;
    SdkClient bob;
    if (!alice.connectAndLogin(server.port(), QStringLiteral("alice"), QStringLiteral("alicepw"), QStringLiteral("Alice"))
        || !TT_InitSoundInputDevice(alice.tt(), TT_SOUNDDEVICE_ID_VIRTUAL) || !alice.join(QStringLiteral("/Lobby/"))
        || !bob.connectAndLogin(server.port(), QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"))
        || !bob.join(QStringLiteral("/Lobby/")))
        return false;
    Channel lobby{};
    TT_GetChannel(bob.tt(), TT_GetMyChannelID(bob.tt()), &lobby);
    const QString path = QDir(folderPath).filePath(QStringLiteral("conference-%1.wav").arg(number));
    QFile::remove(path);
    const double cpuBefore = processSeconds();
    const auto started = Clock::now();
    if (!TT_StartRecordingMuxedStreams(bob.tt(), 5, &lobby.audiocodec, path.toUtf8().constData(), 2))
        return false;
    for (int spurt = 0; spurt < kSpurts; ++spurt) {
        talk(alice.tt(), 48000, 1, kSpurtMs);
        std::this_thread::sleep_for(std::chrono::milliseconds(kSilenceMs));
    }
    const auto stopAt = Clock::now();
    TT_StopRecordingMuxedAudioFile(bob.tt());
    out->stopMs = secondsSince(stopAt) * 1000;
    out->recorded = secondsSince(started);
    out->cpu = processSeconds() - cpuBefore;
    const QByteArray bytes = recorded::readAll(path);
    out->held = recorded::waveSeconds(bytes);
    const Collector samples = waveSamples(path);
    out->voiced = tone::windows(samples.signal(), 48000, kToneHz, kAmplitude / 4).voiced * 0.02;
    QFile::remove(path);
    return true;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int rounds = 3;
    QString folderPath;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else
            folderPath = QString::fromLocal8Bit(argv[i]);
    }
    QTemporaryDir temporary(QDir::currentPath() + QStringLiteral("/recording-measure-XXXXXX"));
    if (folderPath.isEmpty())
        folderPath = temporary.path();
    std::vector<double> lost, talkLost, stopMs, cpu;
    const double talked = kSpurts * kSpurtMs / 1000.0;
    for (int i = 1; i <= rounds; ++i) {
        Round r;
        if (!recordOnce(folderPath, i, &r)) {
            std::fprintf(stderr, "round %d could not run\n", i);
            return 1;
        }
        std::printf("round %d: recorded %.2f s, file %.2f s, talk %.2f of %.2f s, stop %.1f ms, cpu %.2f s\n", i,
                    r.recorded, r.held, r.voiced, talked, r.stopMs, r.cpu);
        lost.push_back(r.recorded - r.held);
        talkLost.push_back(talked - r.voiced);
        stopMs.push_back(r.stopMs);
        cpu.push_back(r.cpu);
    }
    std::printf("median over %d rounds: time missing from the file %.2f s, talk missing %.2f s, stop %.1f ms, "
                "cpu %.2f s per %.0f s\n",
                rounds, median(lost), median(talkLost), median(stopMs), median(cpu),
                kSpurts * (kSpurtMs + kSilenceMs) / 1000.0);
    return 0;
}
