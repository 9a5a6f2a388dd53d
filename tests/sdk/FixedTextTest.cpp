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

TEST(FixedTextRead, AcceptsATextCutInsideACharacter)
{
    const char field[8] = {'a', char(0xC3), 0, 0, 0, 0, 0, 0};
    const QString text = FixedText::read(field);
    EXPECT_EQ(text.left(1), QStringLiteral("a"));
    EXPECT_TRUE(text.contains(QChar::ReplacementCharacter));
}

} // namespace
