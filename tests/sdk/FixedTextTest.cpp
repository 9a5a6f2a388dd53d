#include "client/FixedText.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct WriteCase
{
    const char *name;
    QString text;
    int expectedBytes;
};

class FixedTextWrite : public ::testing::TestWithParam<WriteCase>
{
};

TEST_P(FixedTextWrite, CutsAt511BytesOnACodePointBoundary)
{
    const WriteCase &c = GetParam();
    char field[512];
    std::memset(field, 'x', sizeof field);
    FixedText::write(field, c.text);
    EXPECT_EQ(int(std::strlen(field)), c.expectedBytes);
    EXPECT_EQ(field[511], '\0');
    const QString back = FixedText::read(field);
    EXPECT_TRUE(c.text.startsWith(back));
    EXPECT_FALSE(back.contains(QChar::ReplacementCharacter));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FixedTextWrite,
    ::testing::Values(WriteCase{"empty", QStringLiteral(""), 0}, WriteCase{"short", QStringLiteral("hello"), 5},
                      WriteCase{"exactly511", QString(511, QLatin1Char('a')), 511},
                      WriteCase{"ascii512", QString(512, QLatin1Char('a')), 511},
                      // 510 bytes then a two-byte letter that would end at byte 512.
                      WriteCase{"twoByteAcrossEnd", QString(510, QLatin1Char('a')) + QStringLiteral("é"), 510},
                      // 509 bytes then a four-byte emoji.
                      WriteCase{"fourByteAcrossEnd", QString(509, QLatin1Char('a')) + QStringLiteral("😀"), 509},
                      WriteCase{"twoByteFits", QString(509, QLatin1Char('a')) + QStringLiteral("é"), 511}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(FixedTextRead, StopsAtTheArrayEndWithoutATerminator)
{
    char field[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(FixedText::read(field), QStringLiteral("abcd"));
}

// A caller may cut a text at the field's end inside a character: the unfinished
// character is left out, so the text neither grows past the limit nor carries
// replacement characters. Malformed bytes elsewhere still read as U+FFFD.
TEST(FixedTextRead, LeavesOutACharacterCutShortAtTheEnd)
{
    const QByteArray euro = QStringLiteral("€").toUtf8();   // three bytes
    const QByteArray face = QStringLiteral("😀").toUtf8();  // four bytes
    const struct
    {
        const char *label;
        QByteArray field; // the bytes before the NUL (or the whole array)
        QString expected;
    } cases[] = {
        {"two-byte letter cut after its lead", QByteArray("a\xC3"), QStringLiteral("a")},
        {"three-byte sign cut after one byte", "a" + euro.left(1), QStringLiteral("a")},
        {"three-byte sign cut after two bytes", "a" + euro.left(2), QStringLiteral("a")},
        {"four-byte emoji cut after three bytes", "a" + face.left(3), QStringLiteral("a")},
        {"whole characters stay", "a" + euro + face, QStringLiteral("a€😀")},
        {"stray continuation byte in the middle", QByteArray("a\x80" "b"), QStringLiteral("a\uFFFDb")},
        {"lone lead byte in the middle", QByteArray("a\xC3" "b"), QStringLiteral("a\uFFFDb")},
        {"stray continuation byte at the end", QByteArray("a\x80"), QStringLiteral("a\uFFFD")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        char field[16] = {};
        std::memcpy(field, c.field.constData(), std::size_t(c.field.size()));
        EXPECT_EQ(FixedText::read(field), c.expected);
    }

    // The case that matters: 509 bytes and two of a three-byte character fill
    // the 511 bytes a text may hold; read back, it is 509 bytes, not 515.
    char full[512] = {};
    const QByteArray cut = QByteArray(509, 'a') + euro.left(2);
    std::memcpy(full, cut.constData(), std::size_t(cut.size()));
    EXPECT_EQ(FixedText::read(full), QString(509, QLatin1Char('a')));
    // Without a terminator the array's end cuts it the same way.
    char unterminated[4] = {'a', euro[0], euro[1], euro[2]};
    EXPECT_EQ(FixedText::read(unterminated), QStringLiteral("a€"));
    char unterminatedCut[4] = {'a', 'b', euro[0], euro[1]};
    EXPECT_EQ(FixedText::read(unterminatedCut), QStringLiteral("ab"));
}

} // namespace
