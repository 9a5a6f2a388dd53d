/*
 * Checks a WAV writer by reading its files back from disk. The tests write 16-bit samples into a
 * temporary folder and compare the 44-byte header with what was written, after closing and also
 * while the recording is still open. readHeader picks the fields out at fixed offsets,
 * independently of the writer. The last test covers calls that must fail.
 */
#include "voice/WaveFileWriter.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

using voice::WaveFileWriter;

namespace {

struct WaveHeader
{
    QByteArray riff, wave, fmt, data;
    quint32 riffSize = 0, fmtSize = 0, sampleRate = 0, byteRate = 0, dataSize = 0;
    quint16 format = 0, channels = 0, blockAlign = 0, bits = 0;
};

WaveHeader readHeader(const QByteArray &b)
{
    WaveHeader h;
    // A shorter file yields the zeroed fields instead of reads past its end.
    if (b.size() < 44)
        return h;
    auto u32 = [&b](int at) { return qFromLittleEndian<quint32>(b.constData() + at); };
    auto u16 = [&b](int at) { return qFromLittleEndian<quint16>(b.constData() + at); };
    h.riff = b.mid(0, 4);
    h.riffSize = u32(4);
    h.wave = b.mid(8, 4);
    h.fmt = b.mid(12, 4);
    h.fmtSize = u32(16);
    h.format = u16(20);
    h.channels = u16(22);
    h.sampleRate = u32(24);
    h.byteRate = u32(28);
    h.blockAlign = u16(32);
    h.bits = u16(34);
    h.data = b.mid(36, 4);
    h.dataSize = u32(40);
    return h;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(WaveFileWriterTest, WritesAValidHeaderAndTheSamplesOnClose)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("conference.wav"));
    WaveFileWriter writer;
    ASSERT_TRUE(writer.open(path, 16000, 2));
    std::vector<std::int16_t> samples;
    for (int i = 0; i < 2000; ++i)
        samples.push_back(std::int16_t(i - 1000));
    ASSERT_TRUE(writer.write(samples));
    // One more stereo frame makes 2002 samples, or 4004 bytes, and shows that a second write
    // appends.
    ASSERT_TRUE(writer.write(std::span(samples).first(2)));
    ASSERT_TRUE(writer.close());

    const QByteArray file = readFile(path);
    ASSERT_EQ(file.size(), 44 + 4004);
    const WaveHeader h = readHeader(file);
    EXPECT_EQ(h.riff, "RIFF");
    // The RIFF size leaves out the first 8 bytes of the file: 4048 - 8 = 4040, the other 36 header
    // bytes plus the data.
    EXPECT_EQ(h.riffSize, 36u + 4004u);
    EXPECT_EQ(h.wave, "WAVE");
    EXPECT_EQ(h.fmt, "fmt ");
    EXPECT_EQ(h.fmtSize, 16u);
    EXPECT_EQ(h.format, 1u);
    EXPECT_EQ(h.channels, 2u);
    EXPECT_EQ(h.sampleRate, 16000u);
    // 16000 frames of 2 channels at 2 bytes each; the block alignment below is the 4 bytes of one
    // frame.
    EXPECT_EQ(h.byteRate, 64000u);
    EXPECT_EQ(h.blockAlign, 4u);
    EXPECT_EQ(h.bits, 16u);
    EXPECT_EQ(h.data, "data");
    EXPECT_EQ(h.dataSize, 4004u);
    EXPECT_EQ(qFromLittleEndian<qint16>(file.constData() + 44), -1000);
    EXPECT_EQ(qFromLittleEndian<qint16>(file.constData() + 44 + 2 * 1999), 999);
}

TEST(WaveFileWriterTest, PatchesTheSizesWhileRecordingSoACrashLosesLittle)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("alice.wav"));
    WaveFileWriter writer;
    ASSERT_TRUE(writer.open(path, 48000, 1, 10)); // 10 ms: 960 bytes
    EXPECT_EQ(readHeader(readFile(path)).dataSize, 0u);
    const std::vector<std::int16_t> block(300, 7); // 600 bytes
    // 600 bytes fall short of the 960, so the header still says 0; the second block makes it 1200
    // and gets the sizes patched.
    ASSERT_TRUE(writer.write(block));
    EXPECT_EQ(readHeader(readFile(path)).dataSize, 0u);
    ASSERT_TRUE(writer.write(block)); // passes the interval
    EXPECT_EQ(readHeader(readFile(path)).dataSize, 1200u);
    EXPECT_EQ(readHeader(readFile(path)).riffSize, 36u + 1200u);
    // Only 600 bytes have come since the last patch, so the sizes stay at 1200.
    ASSERT_TRUE(writer.write(block));
    // Gone without close(), as after a crash: the file still plays its first 1200 bytes.
    EXPECT_EQ(readHeader(readFile(path)).dataSize, 1200u);
}

TEST(WaveFileWriterTest, RefusesWhatItCannotWrite)
{
    QTemporaryDir dir;
    WaveFileWriter writer;
    EXPECT_FALSE(writer.open(dir.filePath(QStringLiteral("missing/folder.wav")), 48000, 1));
    EXPECT_FALSE(writer.open(dir.filePath(QStringLiteral("x.wav")), 48000, 3));
    EXPECT_FALSE(writer.write(std::vector<std::int16_t>(4, 0)));
    // The refused opens leave the writer usable: the same object opens here with valid settings.
    ASSERT_TRUE(writer.open(dir.filePath(QStringLiteral("x.wav")), 48000, 2));
    EXPECT_FALSE(writer.write(std::vector<std::int16_t>(3, 0))); // not whole frames
}
