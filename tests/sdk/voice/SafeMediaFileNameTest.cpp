/*
 * Checks how an arbitrary name becomes a single file-name component and how a path built from it
 * lands directly in the given folder. A table pins exact results of baseName, a second test its
 * length cap, and a third runs filePath on names that try to climb out. A name with nothing usable
 * left falls back to "user".
 */
#include "voice/SafeMediaFileName.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using voice::SafeMediaFileName;

struct NameCase
{
    const char *name;
    const char *expected;
};

class SafeMediaFileNameTableTest : public testing::TestWithParam<NameCase>
{
};

TEST_P(SafeMediaFileNameTableTest, MakesOneHarmlessComponent)
{
    EXPECT_EQ(SafeMediaFileName::baseName(QString::fromUtf8(GetParam().name)).toStdString(), GetParam().expected);
}

// Separators, control characters and reserved punctuation each become one underscore, and dots at
// the ends are dropped, so "../x" keeps just the slash's underscore: "_x". Device names such as
// con get a leading underscore even before an extension, while "console" merely starts like one
// and stays.
INSTANTIATE_TEST_SUITE_P(Table, SafeMediaFileNameTableTest,
                         testing::Values(NameCase{"Alice", "Alice"}, NameCase{"../x", "_x"}, NameCase{"a/b", "a_b"},
                                         NameCase{"a\\b", "a_b"}, NameCase{"", "user"}, NameCase{".", "user"},
                                         NameCase{"..", "user"}, NameCase{"  . ", "user"}, NameCase{"con", "_con"},
                                         NameCase{"CON.txt", "_CON.txt"}, NameCase{"lpt9", "_lpt9"},
                                         NameCase{"console", "console"}, NameCase{"x\ny\tz", "x_y_z"},
                                         NameCase{"what?<>:|\"*", "what_______"},
                                         NameCase{"Zoë 🎧", "Zoë 🎧"}, NameCase{".hidden.", "hidden"}));

TEST(SafeMediaFileNameTest, CapsLongNamesWithoutSplittingCharacters)
{
    for (const QString &unit : {QStringLiteral("a"), QStringLiteral("é"), QStringLiteral("🎧")}) {
        const QString name = SafeMediaFileName::baseName(unit.repeated(400));
        EXPECT_LE(name.toUtf8().size(), SafeMediaFileName::kMaxBaseNameBytes);
        // A UTF-8 character takes up to four bytes, so a cut between characters may leave up to
        // three bytes of the cap unused.
        EXPECT_GT(name.toUtf8().size(), SafeMediaFileName::kMaxBaseNameBytes - 4);
        // QString counts UTF-16 units, two for the headphone. Half a pair left at the end would
        // vanish in the division, and the rebuilt name would differ.
        EXPECT_EQ(name, unit.repeated(name.size() / unit.size()));
    }
}

TEST(SafeMediaFileNameTest, PathsStayDirectlyInsideTheFolder)
{
    QTemporaryDir dir;
    const QString folder = QDir::cleanPath(dir.path());
    for (const char *name : {"../../etc/passwd", "..", "/abs", "a/../../b", "", "\\..\\x", "con"}) {
        const QString path = SafeMediaFileName::filePath(dir.path() + QStringLiteral("/"), QString::fromUtf8(name),
                                                         QStringLiteral(".wav"));
        ASSERT_FALSE(path.isEmpty()) << name;
        EXPECT_EQ(QFileInfo(path).absolutePath(), folder) << name;
        EXPECT_TRUE(path.endsWith(QStringLiteral(".wav"))) << name;
    }
    // The extension is cleaned as well: its slash turns into an underscore, so the result is still
    // one component.
    EXPECT_EQ(SafeMediaFileName::filePath(folder, QStringLiteral("Bob"), QStringLiteral("../x")),
              folder + QStringLiteral("/Bob._x"));
}
