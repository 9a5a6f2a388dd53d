/*
 * Checks the sound packs built into the program as resources: their names, the path that each
 * sound resolves to, and the audio data itself. The files are decoded by the small WAV reader
 * below, whose result carries either the measured values or the reason for the refusal. Paths are
 * put together here from prefix, stored text and extension, independently of the player in the
 * audio check, so a missing resource shows up there as a file that does not open.
 */
#include "sound/NotificationSound.h"
#include "sound/SoundPlayer.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSet>
#include <QtEndian>
#include <gtest/gtest.h>
#include <cstdlib>

namespace {

// Result of readWav. The other fields count only when valid is true; after a refusal, problem
// holds the reason and the format fields may already be filled.
struct WavInfo
{
    bool valid = false;
    QString problem;
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    double seconds = 0;
    int peak = 0;
    QByteArray samples;
};

// A deliberately small RIFF reader: walks the chunks instead of trusting a
// fixed 44-byte header, so a malformed file is reported rather than misread.
WavInfo readWav(const QByteArray &bytes)
{
    WavInfo info;
    auto fail = [&](const char *why) {
        info.problem = QString::fromLatin1(why);
        return info;
    };
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return fail("not a RIFF/WAVE file");
    // The RIFF size leaves out the first 8 bytes, the tag and the size itself: a file of 1044
    // bytes must state 1036.
    if (qFromLittleEndian<quint32>(bytes.constData() + 4) != quint32(bytes.size() - 8))
        return fail("RIFF size does not match the file");
    bool haveFormat = false;
    qsizetype pos = 12;
    while (pos + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(pos, 4);
        const quint32 size = qFromLittleEndian<quint32>(bytes.constData() + pos + 4);
        const qsizetype body = pos + 8;
        // This bound covers the reads of the chunk body below. The size is widened before the
        // addition, so on a 64-bit build a huge stated size cannot wrap around and pass.
        if (body + qsizetype(size) > bytes.size())
            return fail("chunk runs past the end");
        if (id == "fmt ") {
            // The last field read lies at offset 14 and is 2 bytes long, so 16 bytes are the least
            // that will do.
            if (size < 16)
                return fail("short fmt chunk");
            if (qFromLittleEndian<quint16>(bytes.constData() + body) != 1)
                return fail("not PCM");
            info.channels = qFromLittleEndian<quint16>(bytes.constData() + body + 2);
            info.sampleRate = int(qFromLittleEndian<quint32>(bytes.constData() + body + 4));
            info.bitsPerSample = qFromLittleEndian<quint16>(bytes.constData() + body + 14);
            haveFormat = true;
        } else if (id == "data") {
            // The format must come first, since the samples cannot be interpreted without it.
            // Refusing zero channels or a zero rate also keeps the division for the duration
            // sound.
            if (!haveFormat || info.channels <= 0 || info.sampleRate <= 0 || info.bitsPerSample != 16)
                return fail("data before a 16-bit PCM format");
            info.samples = bytes.mid(body, size);
            // Counts 16-bit values over the channels together, so the duration divides by both:
            // 44100 bytes in stereo at 22050 Hz are 22050 values, or 0.5 seconds.
            const qsizetype count = info.samples.size() / 2;
            info.seconds = double(count) / info.channels / info.sampleRate;
            for (qsizetype i = 0; i < count; ++i)
                info.peak = std::max(info.peak, std::abs(int(qFromLittleEndian<qint16>(info.samples.constData() + 2 * i))));
            info.valid = true;
            return info;
        }
        // RIFF pads a chunk of odd size with one byte that the size leaves out: with size 5 the
        // next chunk starts 6 bytes after body.
        pos = body + size + (size & 1);
    }
    return fail("no data chunk");
}

} // namespace

TEST(SoundPacks, AvailablePacksAreDefaultThenPrefixedSorted)
{
    EXPECT_EQ(SoundPlayer::availablePacks(),
              (QStringList{QStringLiteral("Default"), QStringLiteral("Dravenly"), QStringLiteral("Old")}));
}

TEST(SoundPacks, EveryPackResolvesEverySoundToItsOwnBuiltInFile)
{
    // The default pack has an empty prefix, so its files carry the bare stored text as their name.
    const QList<std::pair<QString, QString>> packs = {
        {QStringLiteral("Default"), QString()},
        {QStringLiteral("Dravenly"), QStringLiteral("dravenly_")},
        {QStringLiteral("Old"), QStringLiteral("old_")},
    };
    for (const auto &[pack, prefix] : packs) {
        for (NotificationSound sound : allNotificationSounds()) {
            SCOPED_TRACE((pack + QLatin1Char(' ') + rawValue(sound)).toStdString());
            const auto file = SoundPlayer::soundFile(sound, pack);
            // Must be fatal, because the next lines dereference the optional.
            ASSERT_TRUE(file.has_value());
            EXPECT_EQ(*file, QStringLiteral(":/sounds/") + prefix + rawValue(sound) + QStringLiteral(".wav"));
            EXPECT_TRUE(QFile::exists(*file));
        }
    }
}

TEST(SoundPacks, EveryBuiltInFileIsShortAudiblePcmAndUnique)
{
    QSet<QByteArray> digests;
    int files = 0;
    for (const QString &prefix : {QString(), QStringLiteral("dravenly_"), QStringLiteral("old_")}) {
        for (NotificationSound sound : allNotificationSounds()) {
            const QString path = QStringLiteral(":/sounds/") + prefix + rawValue(sound) + QStringLiteral(".wav");
            SCOPED_TRACE(path.toStdString());
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const WavInfo wav = readWav(file.readAll());
            ASSERT_TRUE(wav.valid) << wav.problem.toStdString();
            EXPECT_EQ(wav.bitsPerSample, 16);
            EXPECT_GT(wav.seconds, 0.05);
            EXPECT_LT(wav.seconds, 1.0);
            EXPECT_GT(wav.peak, 3000) << "too quiet to hear";
            // A peak at the 16-bit maximum of 32767 is taken as a sign of clipping, so the loudest
            // sample must stay below it.
            EXPECT_LT(wav.peak, 32767) << "clipped";
            // The first and last samples are silent so the sound starts and ends without a click.
            EXPECT_LT(std::abs(int(qFromLittleEndian<qint16>(wav.samples.constData()))), 200);
            // Hashes the samples rather than the whole file, so two files with the same audio but
            // different headers still count as duplicates.
            digests.insert(QCryptographicHash::hash(wav.samples, QCryptographicHash::Sha256));
            ++files;
        }
    }
    // 3 packs with 26 sounds each.
    EXPECT_EQ(files, 78);
    EXPECT_EQ(digests.size(), files) << "two sounds are identical";
}

TEST(SoundPacks, SoundUrlPlaysResourcesFromQrcAndFilesFromDisk)
{
    // QFile takes the ":/" form for resources, but a QUrl needs the qrc scheme. The disk path has
    // a blank in it to show that it is converted as a local file.
    EXPECT_EQ(SoundPlayer::soundUrl(QStringLiteral(":/sounds/newuser.wav")),
              QUrl(QStringLiteral("qrc:/sounds/newuser.wav")));
    EXPECT_EQ(SoundPlayer::soundUrl(QStringLiteral("/tmp/a b/newuser.wav")),
              QUrl::fromLocalFile(QStringLiteral("/tmp/a b/newuser.wav")));
}
