/*
 * Checks how LineReader turns bytes that arrive in pieces of any size into lines. Bytes go in
 * through append(), finished lines come out of nextLine() without their newline, and
 * takeRemainder() hands over what is left. By default a line over the maximum makes the reader
 * fail and refuse further input; in Skip mode it drops and counts such a line and reads on.
 */
#include "protocol/LineReader.h"

#include <QList>

#include <gtest/gtest.h>

using protocol::LineReader;

namespace {
// An empty line is still a value, so it is collected too; only the lack of a finished line ends
// the loop.
QList<QByteArray> drain(LineReader &reader)
{
    QList<QByteArray> lines;
    while (auto line = reader.nextLine())
        lines.append(*line);
    return lines;
}
} // namespace

TEST(LineReaderTest, SplitsLinesAcrossArbitraryChunks)
{
    const QByteArray stream = "one a=1\ntwo b=\"x\"\n\nthree\nrest";
    // Every chunk size from one byte to the whole stream is tried. The stream has 29 bytes, so
    // size 10 gives pieces of 10, 10 and 9.
    for (qsizetype chunk = 1; chunk <= stream.size(); ++chunk) {
        LineReader reader;
        QList<QByteArray> lines;
        for (qsizetype at = 0; at < stream.size(); at += chunk) {
            ASSERT_TRUE(reader.append(QByteArrayView(stream).sliced(at, qMin(chunk, stream.size() - at))));
            lines += drain(reader);
        }
        EXPECT_EQ(lines, (QList<QByteArray>{"one a=1", "two b=\"x\"", "", "three"})) << chunk;
        EXPECT_EQ(reader.takeRemainder(), QByteArray("rest"));
    }
}

TEST(LineReaderTest, AcceptsALineOfExactlyTheMaximum)
{
    LineReader reader(8);
    // The newline does not count towards the maximum of 8.
    EXPECT_TRUE(reader.append("12345678\n"));
    EXPECT_EQ(drain(reader), QList<QByteArray>{"12345678"});
    EXPECT_FALSE(reader.failed());
}

TEST(LineReaderTest, FailsOnALongerLineEvenWithoutItsEnd)
{
    LineReader reader(8);
    EXPECT_TRUE(reader.append("1234"));
    EXPECT_TRUE(reader.append("5678"));
    // The first two pieces fill the limit exactly, so the ninth byte fails without waiting for a
    // newline.
    EXPECT_FALSE(reader.append("9"));
    EXPECT_TRUE(reader.failed());
    EXPECT_FALSE(reader.nextLine());
    EXPECT_FALSE(reader.append("\nok\n"));
}

TEST(LineReaderTest, KeepsTheGoodLineBeforeAnOverlongOne)
{
    LineReader reader(4);
    EXPECT_TRUE(reader.append("ok\n123456789"));
    // The overlong tail is found only once the good line is taken.
    EXPECT_EQ(reader.nextLine(), QByteArray("ok"));
    EXPECT_TRUE(reader.failed());
    EXPECT_FALSE(reader.nextLine());
}

TEST(LineReaderTest, RemainderHoldsRawBytesAfterALine)
{
    LineReader reader;
    // The explicit length is needed because the first byte is zero, which would end a C string.
    // The newline inside must come back as data.
    const QByteArray raw("\x00\xff\n\x01", 4);
    reader.append(QByteArray("transfer token=\"t\"\n") + raw);
    EXPECT_EQ(reader.nextLine(), QByteArray("transfer token=\"t\""));
    EXPECT_EQ(reader.takeRemainder(), raw);
    EXPECT_EQ(reader.bufferedSize(), 0);
}

TEST(LineReaderTest, SkipsAnOverlongLineAndReadsOnWhenAskedTo)
{
    for (qsizetype chunk : {1, 3, 7, 100}) {
        SCOPED_TRACE(chunk);
        LineReader reader(4, LineReader::Overlong::Skip);
        const QByteArray stream = "ok\n123456789\nnext\n12345";
        QList<QByteArray> lines;
        int skipped = 0;
        for (qsizetype at = 0; at < stream.size(); at += chunk) {
            ASSERT_TRUE(reader.append(QByteArrayView(stream).sliced(at, qMin(chunk, stream.size() - at))));
            lines += drain(reader);
            // Taking the count also resets it, so adding it up per chunk counts no line twice.
            skipped += reader.takeSkippedLines();
        }
        EXPECT_EQ(lines, (QList<QByteArray>{"ok", "next"}));
        EXPECT_EQ(skipped, 2); // the unfinished tail is already too long
        EXPECT_FALSE(reader.failed());
        // The 6 still belongs to the skipped tail, whose newline ends it without a second count.
        ASSERT_TRUE(reader.append("6\nlast\n"));
        EXPECT_EQ(drain(reader), QList<QByteArray>{"last"});
        EXPECT_EQ(reader.takeSkippedLines(), 0);
    }
}
