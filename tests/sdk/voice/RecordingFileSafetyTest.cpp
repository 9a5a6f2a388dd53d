// What both recording file writers owe the user's files: never writing over
// one, and telling a write that failed while keeping what reached the disk.
#include "voice/OggOpusFileWriter.h"
#include "voice/WaveFileWriter.h"
#include "ForkedChild.h"
#include "RecordedFiles.h"
#include "ToneAnalysis.h"
#include "support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// The two writers behind one face.
class AnyWriter
{
public:
    explicit AnyWriter(bool ogg) : m_ogg(ogg) {}
    bool open(const QString &path, int rate, int channels)
    {
        return m_ogg ? m_oggWriter.open(path, rate, channels, 32000) : m_wave.open(path, rate, channels);
    }
    bool pathWasTaken() const { return m_ogg ? m_oggWriter.pathWasTaken() : m_wave.pathWasTaken(); }
    bool write(std::span<const std::int16_t> samples)
    {
        return m_ogg ? m_oggWriter.write(samples) : m_wave.write(samples);
    }
    bool close() { return m_ogg ? m_oggWriter.close() : m_wave.close(); }

private:
    bool m_ogg;
    voice::WaveFileWriter m_wave;
    voice::OggOpusFileWriter m_oggWriter;
};

struct Format
{
    const char *name;
    bool ogg;
};
const Format kFormats[] = {{"wav", false}, {"ogg", true}};

} // namespace

TEST(RecordingFileSafetyTest, AnExistingFileIsNeverWrittenOver)
{
    QTemporaryDir dir;
    for (const Format &format : kFormats) {
        SCOPED_TRACE(format.name);
        const QString path = dir.filePath(QStringLiteral("2026-03-05 14.07.09 Conference.") + format.name);
        QFile earlier(path);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("an earlier recording");
        earlier.close();

        AnyWriter writer(format.ogg);
        EXPECT_FALSE(writer.open(path, 48000, 1));
        EXPECT_TRUE(writer.pathWasTaken());
        EXPECT_EQ(recorded::readAll(path), QByteArray("an earlier recording"));

        // A name that is free is created, and says nothing was taken.
        const QString fresh = dir.filePath(QStringLiteral("fresh.") + format.name);
        ASSERT_TRUE(writer.open(fresh, 48000, 1));
        EXPECT_FALSE(writer.pathWasTaken());
        EXPECT_TRUE(writer.close());
    }
}

// A disk that fills up half-way through a recording: files of the writing
// process may not grow past a limit (its own process, so nothing else here
// is limited). The writer says so, and what got onto the disk plays.
TEST(RecordingFileSafetyTest, AFullDiskIsToldAndWhatReachedTheDiskPlays)
{
    QTemporaryDir dir;
    const struct
    {
        Format format;
        rlim_t limit;
        double playsAtLeast; // seconds of the 3 s written
    } cases[] = {
        {kFormats[0], 44 + 16000 * 2 * 3 / 2, 1.4}, // about 1.5 s of 16 kHz mono
        {kFormats[1], 4000, 0.3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format.name);
        const QString path = dir.filePath(QStringLiteral("full.") + c.format.name);
        forked::Child child([&](int report) {
            const FileSizeLimit full(c.limit);
            AnyWriter writer(c.format.ogg);
            char outcome[3] = {writer.open(path, 16000, 1), 1, 0};
            const auto input = tone::sine(440, 16000, 16000 * 3, 1);
            for (std::size_t at = 0; outcome[0] && at < input.size(); at += 160)
                if (!writer.write(std::span(input).subspan(at, 160))) {
                    outcome[1] = 0;
                    break;
                }
            outcome[2] = writer.close();
            forked::report(report, outcome);
        });
        ASSERT_TRUE(child.isRunning());
        char outcome[3] = {};
        ASSERT_TRUE(child.read(outcome, sizeof outcome));
        child.finish();
        ASSERT_TRUE(outcome[0]) << "opened";
        EXPECT_FALSE(outcome[1] && outcome[2]) << "a write that did not reach the disk is reported";
        EXPECT_FALSE(outcome[2]) << "the file is not reported whole";

        const QByteArray file = recorded::readAll(path);
        const double plays = c.format.ogg ? recorded::oggOpusSeconds(file) : recorded::waveSeconds(file);
        EXPECT_GE(plays, c.playsAtLeast) << file.size() << " bytes on disk";
        EXPECT_LT(plays, 3.0);
    }
}

// The file, or its folder, deleted while it is written (a clean-up, a sync
// program): everything after would go into nothing. The writer says so
// within about a second of audio, as on a full disk, and the close does not
// report the file whole; deleted just before the close, the close says so.
TEST(RecordingFileSafetyTest, AFileDeletedWhileWrittenIsToldWithinASecond)
{
    constexpr int kRate = 16000;
    const auto input = tone::sine(440, kRate, kRate * 3, 1);
    for (const Format &format : kFormats) {
        for (const bool wholeFolder : {false, true}) {
            for (const int deleteAtMs : {500, 2900}) {
                SCOPED_TRACE(::testing::Message() << format.name << (wholeFolder ? " folder" : " file") << " at "
                                                  << deleteAtMs << " ms");
                QTemporaryDir dir;
                const QString folder = dir.filePath(QStringLiteral("recordings"));
                ASSERT_TRUE(QDir().mkpath(folder));
                const QString path = QDir(folder).filePath(QStringLiteral("deleted.") + format.name);
                AnyWriter writer(format.ogg);
                ASSERT_TRUE(writer.open(path, kRate, 1));
                std::optional<int> failedAtMs;
                for (std::size_t at = 0; at < input.size() && !failedAtMs; at += kRate / 100) {
                    const int ms = int(at * 1000 / kRate);
                    if (ms == deleteAtMs) {
                        ASSERT_TRUE(wholeFolder ? QDir(folder).removeRecursively() : QFile::remove(path));
                    }
                    if (!writer.write(std::span(input).subspan(at, kRate / 100)))
                        failedAtMs = ms;
                }
                EXPECT_FALSE(writer.close()) << "the close reports a deleted file whole";
                if (deleteAtMs < 2000) {
                    ASSERT_TRUE(failedAtMs) << "writing went on into the deleted file";
                    EXPECT_LE(*failedAtMs - deleteAtMs, 1100);
                }
                // A file moved away with its folder is still found: that is no failure.
                if (wholeFolder) {
                    ASSERT_TRUE(QDir().mkpath(folder));
                    ASSERT_TRUE(writer.open(path, kRate, 1));
                    const QString moved = dir.filePath(QStringLiteral("moved"));
                    ASSERT_TRUE(QDir().rename(folder, moved));
                    for (std::size_t at = 0; at < input.size(); at += kRate / 100)
                        ASSERT_TRUE(writer.write(std::span(input).subspan(at, kRate / 100)));
                    EXPECT_TRUE(writer.close());
                }
            }
        }
    }
}
