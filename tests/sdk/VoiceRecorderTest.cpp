// The SDK's recorder on its own: what a crash leaves of a recording, files
// that two recordings would share, and users whose file could not be written.
#include "client/VoiceRecorder.h"
#include "sdk/voice/ForkedChild.h"
#include "sdk/voice/RecordedFiles.h"
#include "support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <numbers>
#include <vector>

namespace {

constexpr int kInputRate = 48000; // what the engine hands the recorder: its mix
constexpr int kInputChannels = 2;
constexpr int kBlockFrames = kInputRate / 100;

// One 10 ms block of the mix: a tone, or a constant level that tells whose it is.
std::vector<std::int16_t> toneBlock(int index)
{
    std::vector<std::int16_t> block(std::size_t(kBlockFrames) * kInputChannels);
    for (int frame = 0; frame < kBlockFrames; ++frame) {
        const double t = double(index * kBlockFrames + frame) / kInputRate;
        const auto value = std::int16_t(8000 * std::sin(2 * std::numbers::pi * 440 * t));
        block[std::size_t(frame) * 2] = block[std::size_t(frame) * 2 + 1] = value;
    }
    return block;
}

std::vector<std::int16_t> levelBlock(std::int16_t level)
{
    return std::vector<std::int16_t>(std::size_t(kBlockFrames) * kInputChannels, level);
}

constexpr std::uint32_t kOgg = 1;
constexpr std::uint32_t kWave = 2;

} // namespace

// Killed while recording, the file still plays all but about the last second,
// whatever the rate: the WAV header and the Ogg pages keep up with the audio.
TEST(VoiceRecorderTest, AKilledRecorderLeavesAllButAboutASecond)
{
    QTemporaryDir dir;
    struct Case
    {
        std::uint32_t format;
        int rate;
        int milliseconds;
    };
    std::vector<Case> cases;
    for (std::uint32_t format : {kWave, kOgg})
        for (int rate : {8000, 48000})
            for (int ms : {2500, 10000})
                cases.push_back({format, rate, ms});
    for (const Case &c : cases) {
        const QString path = dir.filePath(QStringLiteral("%1-%2-%3.%4")
                                              .arg(c.rate)
                                              .arg(c.milliseconds)
                                              .arg(c.format)
                                              .arg(c.format == kOgg ? QStringLiteral("ogg") : QStringLiteral("wav")));
        SCOPED_TRACE(path.toStdString());
        forked::Child child([&](int report) {
            VoiceRecorder recorder;
            VoiceRecorder::Target target;
            target.sampleRate = c.rate;
            target.channels = 1;
            target.bitrate = 32000;
            std::vector<VoiceRecorder::Failure> failures;
            char ready = recorder.startMixed(path, c.format, target);
            for (int block = 0; ready && block < c.milliseconds / 10; ++block)
                recorder.writeMixed(toneBlock(block), kInputRate, kInputChannels, failures);
            ready = ready && failures.empty();
            forked::report(report, ready);
            for (;;)
                pause(); // until killed, with the recording open
        });
        ASSERT_TRUE(child.isRunning());
        char ready = 0;
        ASSERT_TRUE(child.read(&ready, 1));
        child.finish(SIGKILL);
        ASSERT_TRUE(ready) << "the recording ran";

        const QByteArray file = recorded::readAll(path);
        const double written = c.milliseconds / 1000.0;
        const double plays = c.format == kOgg ? recorded::oggOpusSeconds(file) : recorded::waveSeconds(file);
        EXPECT_GE(plays, written - 1.1) << file.size() << " bytes";
        EXPECT_LE(plays, written + 0.05);
    }
}

// Two people on one account, or two guests of one nickname, who start to talk
// in the same tick: each gets a file of their own, five rounds running.
TEST(VoiceRecorderTest, TwoUsersOfOneNameStartingInOneTickGetFilesOfTheirOwn)
{
    QTemporaryDir dir;
    for (std::uint32_t format : {kWave, kOgg}) {
        SCOPED_TRACE(format);
        const QString folder = dir.filePath(QString::number(format));
        ASSERT_TRUE(QDir().mkpath(folder));
        VoiceRecorder recorder;
        ASSERT_TRUE(recorder.setUserFolder(11, folder, format, 100));
        ASSERT_TRUE(recorder.setUserFolder(12, folder, format, 100));
        std::vector<VoiceRecorder::Failure> failures;
        const VoiceRecorder::Target target;
        qint64 now = 1'780'000'000'000;
        for (int round = 0; round < 5; ++round) {
            for (int tick = 0; tick < 30; ++tick, now += 10) {
                recorder.writeUser(11, QStringLiteral("Guest"), target, levelBlock(6000), kInputRate, kInputChannels,
                                   now, failures);
                recorder.writeUser(12, QStringLiteral("Guest"), target, levelBlock(-6000), kInputRate,
                                   kInputChannels, now, failures);
            }
            now += 500;
            recorder.closeIdle(now, failures);
        }
        EXPECT_TRUE(failures.empty());

        const QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
        EXPECT_EQ(files.size(), 10) << files.join(QLatin1Char(',')).toStdString();
        if (format != kWave)
            continue;
        for (const QString &name : files) {
            // Whose voice is in it: one user's level throughout, never both.
            const QByteArray file = recorded::readAll(QDir(folder).filePath(name));
            EXPECT_NEAR(recorded::waveSeconds(file), 0.3, 0.02) << name.toStdString();
            int positive = 0, negative = 0;
            for (qsizetype at = 44; at + 1 < file.size(); at += 2) {
                const auto sample = qFromLittleEndian<qint16>(file.constData() + at);
                positive += sample > 3000;
                negative += sample < -3000;
            }
            EXPECT_TRUE(positive == 0 || negative == 0) << name.toStdString();
        }
    }
}

// A file that cannot be written loses that talk only: the user stays recorded,
// the failure is told once, not at every tick, and the next talk gets a new
// file once the folder can be written again.
TEST(VoiceRecorderTest, AUserWhoseFileFailedIsRecordedAgainFromTheNextTalk)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("users"));
    ASSERT_TRUE(QDir().mkpath(folder));
    VoiceRecorder recorder;
    ASSERT_TRUE(recorder.setUserFolder(7, folder, kWave, 100));
    const VoiceRecorder::Target target;
    std::vector<VoiceRecorder::Failure> failures;
    qint64 now = 1'780'000'000'000;
    const auto talk = [&](int ticks) {
        for (int tick = 0; tick < ticks; ++tick, now += 10) {
            recorder.writeUser(7, QStringLiteral("Ann"), target, levelBlock(5000), kInputRate, kInputChannels, now,
                               failures);
            recorder.closeIdle(now, failures);
        }
        now += 300; // silence past the stop delay: the talk has ended
        recorder.closeIdle(now, failures);
    };

    ASSERT_TRUE(QDir(folder).removeRecursively()); // the folder moved away
    talk(50);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_FALSE(failures[0].mixed);
    EXPECT_EQ(failures[0].userId, 7);
    EXPECT_TRUE(failures[0].path.startsWith(folder));
    EXPECT_TRUE(recorder.isUserRecorded(7));

    ASSERT_TRUE(QDir().mkpath(folder)); // and came back
    talk(50);
    EXPECT_EQ(failures.size(), 1u);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 1);
}

// The mixed recording's failures are told apart from the users' files; a
// mixed recording never starts over an existing file.
TEST(VoiceRecorderTest, TheMixedRecordingsFailureIsMarkedAndAnExistingFileIsRefused)
{
    QTemporaryDir dir;
    const QString taken = dir.filePath(QStringLiteral("taken.wav"));
    QFile earlier(taken);
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier");
    earlier.close();
    VoiceRecorder recorder;
    EXPECT_FALSE(recorder.startMixed(taken, kWave, {}));
    EXPECT_EQ(recorded::readAll(taken), QByteArray("earlier"));

    const QString path = dir.filePath(QStringLiteral("mixed.wav"));
    forked::Child child([&](int report) {
        const FileSizeLimit full(64 * 1024);
        VoiceRecorder inChild;
        std::vector<VoiceRecorder::Failure> failures;
        bool started = inChild.startMixed(path, kWave, {});
        for (int block = 0; started && block < 200 && failures.empty(); ++block)
            inChild.writeMixed(toneBlock(block), kInputRate, kInputChannels, failures);
        const char outcome[3] = {started, failures.size() == 1 && failures[0].mixed, !inChild.isMixedActive()};
        forked::report(report, outcome);
    });
    char outcome[3] = {};
    ASSERT_TRUE(child.read(outcome, sizeof outcome));
    child.finish();
    EXPECT_TRUE(outcome[0]);
    EXPECT_TRUE(outcome[1]) << "one failure, of the mixed recording";
    EXPECT_TRUE(outcome[2]) << "which has ended";
}
