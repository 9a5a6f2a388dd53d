/*
 * Writes files into a temporary folder through the writer, reads them back with libopusfile and
 * judges the decoded samples, so a fault in headers, page order or closing shows up as it would in
 * a player. The writer must be opened before writing and closed before decoding. Other cases pin
 * down what open and write refuse.
 */
#include "voice/OggOpusFileWriter.h"
#include "ToneAnalysis.h"

#include <QFile>
#include <QTemporaryDir>

#include <opusfile.h>

#include <gtest/gtest.h>

using voice::OggOpusFileWriter;

namespace {

struct Decoded
{
    // Stays 0 when the file cannot be opened, which the tests' channel checks then catch.
    int channels = 0;
    std::vector<std::int16_t> samples; // 48 kHz, as Ogg Opus always decodes
};

Decoded decodeFile(const QString &path)
{
    Decoded out;
    int error = 0;
    OggOpusFile *file = op_open_file(QFile::encodeName(path).constData(), &error);
    if (!file)
        return out;
    out.channels = op_channel_count(file, -1);
    std::int16_t buffer[5760 * 2];
    int n;
    // The size passed in counts values over both channels, but the result counts samples per
    // channel, hence the multiplication when copying.
    while ((n = op_read(file, buffer, 5760 * 2, nullptr)) > 0)
        out.samples.insert(out.samples.end(), buffer, buffer + n * out.channels);
    op_free(file);
    return out;
}

} // namespace

TEST(OggOpusFileWriterTest, WritesAFileThatDecodesToTheRecordedTone)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Zoë conference.ogg"));
    OggOpusFileWriter writer;
    ASSERT_TRUE(writer.open(path, 16000, 2, 64000));
    const auto input = tone::sine(440, 16000, 16000, 2);
    // 640 values are 320 stereo samples, 20 ms at 16 kHz, so the second of tone takes 50 writes.
    for (std::size_t at = 0; at < input.size(); at += 640)
        ASSERT_TRUE(writer.write(std::span(input).subspan(at, std::min<std::size_t>(640, input.size() - at))));
    // Three values are one and a half stereo samples: refused, yet the close must still succeed.
    EXPECT_FALSE(writer.write(std::span(input).first(3)));
    ASSERT_TRUE(writer.close());
    EXPECT_FALSE(writer.isOpen());

    const Decoded decoded = decodeFile(path);
    ASSERT_EQ(decoded.channels, 2);
    EXPECT_NEAR(double(decoded.samples.size()) / 2, 48000.0, 960.0);
    const auto right = tone::channel(decoded.samples, 2, 1, 4800);
    EXPECT_NEAR(tone::zeroCrossingFrequency(right, 48000), 440.0, 5.0);
    EXPECT_GT(tone::powerShareAt(right, 440, 48000), 0.9);
}

TEST(OggOpusFileWriterTest, RefusesWhatItCannotWrite)
{
    QTemporaryDir dir;
    OggOpusFileWriter writer;
    EXPECT_FALSE(writer.open(dir.filePath(QStringLiteral("missing/x.ogg")), 48000, 1, 64000));
    EXPECT_FALSE(writer.open(dir.filePath(QStringLiteral("x.ogg")), 48000, 3, 64000));
    EXPECT_FALSE(writer.write(std::vector<std::int16_t>(2, 0)));
}

// Started and stopped before any audio came, as a recording stopped at once:
// the file ends properly (the encoder would otherwise abort the program).
TEST(OggOpusFileWriterTest, AFileStoppedBeforeAnyAudioEndsAsAnOggFile)
{
    QTemporaryDir dir;
    for (int rate : {8000, 48000}) {
        const QString path = dir.filePath(QStringLiteral("empty-%1.ogg").arg(rate));
        OggOpusFileWriter writer;
        ASSERT_TRUE(writer.open(path, rate, 1, 32000));
        ASSERT_TRUE(writer.close());
        const Decoded decoded = decodeFile(path);
        EXPECT_EQ(decoded.channels, 1) << rate;
        // At most 2400 samples, 50 ms, may come from a file given no audio.
        EXPECT_LE(decoded.samples.size(), 48000u / 20) << rate;
    }
}
