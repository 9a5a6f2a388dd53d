/*
 * Tests a logger that stamps messages with the time and appends them to a file. The format is
 * checked on its own with fixed times; the file tests use a logger on a temporary path, and the
 * last test uses the shared instance on its default path. Lines are handed over with append and
 * read back from disk, so a test first waits for pending writes, destroys the logger or shuts it
 * down.
 */
#include "sound/AudioLogger.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives the same empty result as an empty one, so tests that need
    // the difference also ask QFile::exists.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Matches the stamp as a prefix, with no anchor at the end. It covers 15 characters: two brackets,
// 12 for the time and the blank after them.
const QRegularExpression kStamp(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\\] "));

class AudioLoggerFile : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Must stay declared above path, whose initializer calls dir.filePath. The loggers live in the
    // test bodies, so they are gone before this folder is removed.
    QTemporaryDir dir;
    // Nested folders that do not exist yet: the first line has to create them.
    QString path = dir.filePath(QStringLiteral("a/logs/audio.log"));
};

} // namespace

TEST(AudioLoggerFormat, LineIsBracketedLocalStampBlankMessageLineFeed)
{
    const QDate day(2026, 3, 14);
    struct Case
    {
        QTime time;
        QString message;
        QByteArray expected;
    };
    const QList<Case> cases = {
        {QTime(9, 5, 3, 42), QStringLiteral("x"), "[09:05:03.042] x\n"},
        {QTime(0, 0, 0, 0), QStringLiteral("midnight"), "[00:00:00.000] midnight\n"},
        {QTime(23, 59, 59, 999), QStringLiteral("late"), "[23:59:59.999] late\n"},
        {QTime(12, 0, 0, 5), QString(), "[12:00:00.005] \n"},
        {QTime(7, 8, 9, 10), QStringLiteral("two\nlines"), "[07:08:09.010] two\nlines\n"},
        {QTime(7, 8, 9, 10), QStringLiteral("Mic A — 48000Hz é"), "[07:08:09.010] Mic A \xE2\x80\x94 48000Hz \xC3\xA9\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        EXPECT_EQ(AudioLogger::formatLine(QDateTime(day, c.time), c.message), c.expected);
    }
    // A moment given in UTC is written in local time.
    const QDateTime local(day, QTime(9, 5, 3, 42));
    // Same moment as the first case but carried in UTC, so the formatter has to convert it back to
    // get 09:05.
    EXPECT_EQ(AudioLogger::formatLine(local.toUTC(), QStringLiteral("x")), QByteArray("[09:05:03.042] x\n"));
}

TEST_F(AudioLoggerFile, FirstLineCreatesTheFileAndLaterLinesAppendInOrder)
{
    AudioLogger logger(path);
    logger.append(QStringLiteral("one"));
    logger.append(QStringLiteral("two"));
    logger.append(QStringLiteral("three"));
    logger.waitForPendingWrites();

    const QStringList lines = QString::fromUtf8(readAll(path)).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 4); // the last split is the empty rest after the final line feed
    EXPECT_TRUE(lines[3].isEmpty());
    const QStringList messages = {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(kStamp.match(lines[i]).hasMatch()) << lines[i].toStdString();
        // Skips the 15-character stamp: "[09:05:03.042] one" leaves "one".
        EXPECT_EQ(lines[i].mid(15), messages[i]);
    }
}

TEST_F(AudioLoggerFile, ClearThenOneLineLeavesExactlyThatLine)
{
    {
        // The inner scope destroys this logger before the file is read, with no explicit wait, so
        // its destructor has to get the pending line onto disk.
        AudioLogger previousRun(path);
        previousRun.append(QStringLiteral("from the previous run"));
    }
    ASSERT_FALSE(readAll(path).isEmpty());

    AudioLogger logger(path);
    // There is no wait between reset and append: they must take effect in call order, or the new
    // line would be wiped with the old one.
    logger.reset();
    logger.append(QStringLiteral("x"));
    logger.waitForPendingWrites();
    const QByteArray content = readAll(path);
    // 15 for the stamp, 1 for "x" and 1 for the line feed; a leftover from the earlier run would
    // make it longer.
    EXPECT_EQ(content.size(), 17);
    EXPECT_TRUE(kStamp.match(QString::fromUtf8(content)).hasMatch());
    EXPECT_TRUE(content.endsWith("] x\n"));

    // A reset with nothing after it must leave an empty file in place, not remove it.
    logger.reset();
    logger.waitForPendingWrites();
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(QFileInfo(path).size(), 0);
}

TEST_F(AudioLoggerFile, LinesFromManyThreadsNeverInterleave)
{
    AudioLogger logger(path);
    constexpr int kThreads = 4;
    constexpr int kLines = 250;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back(QThread::create([&logger, t] {
            for (int n = 0; n < kLines; ++n)
                logger.append(QStringLiteral("t%1 n%2 %3").arg(t).arg(n).arg(QString(40, QLatin1Char('#'))));
        }));
        threads.back()->start();
    }
    // Join first, then drain: a thread still running could append after waitForPendingWrites
    // returned, and the count of 4 * 250 = 1000 lines would fall short.
    for (auto &thread : threads)
        thread->wait();
    logger.waitForPendingWrites();

    QStringList lines = QString::fromUtf8(readAll(path)).split(QLatin1Char('\n'));
    ASSERT_TRUE(lines.takeLast().isEmpty());
    ASSERT_EQ(lines.size(), kThreads * kLines);
    // Anchored at both ends, so a line mixed with part of another does not match. The thread
    // number is a single digit, which limits kThreads to 10.
    const QRegularExpression whole(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\\] t(\\d) n(\\d+) #{40}$"));
    std::vector<int> next(kThreads, 0);
    for (const QString &line : lines) {
        const auto match = whole.match(line);
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        const int t = match.captured(1).toInt();
        // Each thread's lines keep the order in which that thread logged them.
        EXPECT_EQ(match.captured(2).toInt(), next[t]++);
    }
}

TEST_F(AudioLoggerFile, UnwritableLocationLosesLinesSilently)
{
    // A regular file where the log folder should be: fails even for root.
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // This path needs blocker to be a folder, but it is a file, so neither the folders below it
    // nor the log can be created.
    const QString blocked = dir.filePath(QStringLiteral("blocker/logs/audio.log"));

    AudioLogger logger(blocked);
    logger.reset();
    logger.append(QStringLiteral("lost"));
    logger.waitForPendingWrites();
    EXPECT_FALSE(QFile::exists(blocked));

    // The same logger carries on for the next caller.
    logger.append(QStringLiteral("still lost"));
    logger.waitForPendingWrites();
    EXPECT_FALSE(QFile::exists(blocked));
}

TEST_F(AudioLoggerFile, LinesAfterShutDownAreDroppedQuietly)
{
    AudioLogger logger(path);
    logger.append(QStringLiteral("before"));
    logger.shutDown();
    // Read without a wait: shutDown itself must have finished the queued line.
    const QByteArray written = readAll(path);
    EXPECT_TRUE(written.endsWith("] before\n"));

    logger.append(QStringLiteral("after"));
    // The reset has to be dropped as well, or the file would be emptied and the comparison below
    // would fail.
    logger.reset();
    logger.waitForPendingWrites();
    EXPECT_EQ(readAll(path), written);
}

TEST(AudioLoggerShared, WritesAudioLogUnderTheApplicationDataFolder)
{
    const QString path = AudioLogger::defaultLogFilePath();
    EXPECT_TRUE(path.endsWith(QStringLiteral("/logs/audio.log")));
    EXPECT_EQ(AudioLogger::shared().filePath(), path);

    // The default path can hold lines from earlier runs; without the clear, the count of one line
    // feed would not hold.
    AudioLogger::clear();
    AudioLogger::log(QStringLiteral("launch"));
    AudioLogger::shared().waitForPendingWrites();
    const QByteArray content = readAll(path);
    EXPECT_TRUE(kStamp.match(QString::fromUtf8(content)).hasMatch());
    EXPECT_TRUE(content.endsWith("] launch\n"));
    EXPECT_EQ(content.count('\n'), 1);
}
