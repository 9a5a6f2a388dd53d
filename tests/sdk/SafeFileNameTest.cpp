/*
 * Pins down how a file name sent by a server becomes a local one: reduced to a bare name, then
 * placed in a folder or overridden by a full path.
 */
#include "client/SafeFileName.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(SafeFileName, ReducesServerNamesToABaseName)
{
    // Slashes of both kinds part the name, and only what follows the last one stays; when that is
    // empty or "..", "download" stands in.
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("report.txt"), QStringLiteral("report.txt")},
        {QStringLiteral("../../etc/passwd"), QStringLiteral("passwd")},
        {QStringLiteral("..\\..\\windows\\evil.dll"), QStringLiteral("evil.dll")},
        {QStringLiteral("/absolute/name.bin"), QStringLiteral("name.bin")},
        {QStringLiteral(".."), QStringLiteral("download")},
        {QStringLiteral("dir/"), QStringLiteral("download")},
        {QString(), QStringLiteral("download")},
        {QStringLiteral("a\nb\tc.txt"), QStringLiteral("abc.txt")},
        {QStringLiteral("C:secret"), QStringLiteral("Csecret")},
    };
    for (const auto &[given, expected] : cases)
        EXPECT_EQ(SafeFileName::baseName(given), expected) << given.toStdString();
}

TEST(SafeFileName, AFolderGetsTheBaseNameInsideIt)
{
    QTemporaryDir dir;
    EXPECT_EQ(SafeFileName::downloadPath(dir.path(), QStringLiteral("../x.txt")), QDir(dir.path()).filePath("x.txt"));
    const QString file = QDir(dir.path()).filePath("chosen.bin");
    // No folder exists at this path, so it is taken as the file itself and the server's name is
    // ignored.
    EXPECT_EQ(SafeFileName::downloadPath(file, QStringLiteral("../x.txt")), file);
}

} // namespace
