#include "client/DownloadFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::string listing(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)
        .join(QLatin1Char(' '))
        .toStdString();
}

// Destinations whose partial file needs care: a name at the length limit
// (its partial name is shortened, never cut inside a character), and a link,
// through which the file it points to is replaced as an open would write it.
TEST(DownloadFileTest, ReplacesTheDestinationWhateverItsNameOrLink)
{
    QTemporaryDir dir;
    const QString longName = QString(120, QChar(0x00E9)) + QStringLiteral(".txt"); // 244 bytes
    const QString elsewhere = QDir(dir.path()).filePath(QStringLiteral("real.txt"));
    const QString link = QDir(dir.path()).filePath(QStringLiteral("link.txt"));
    ASSERT_TRUE(QFile(elsewhere).open(QIODevice::WriteOnly));
    ASSERT_TRUE(QFile::link(elsewhere, link));

    struct Case
    {
        const char *name;
        QString destination;
        QString written; // where the bytes must end up
    };
    const Case cases[] = {
        {"a name of 244 bytes", QDir(dir.path()).filePath(longName), QDir(dir.path()).filePath(longName)},
        {"a link", link, elsewhere},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DownloadFile file(c.destination);
        ASSERT_TRUE(file.open()) << listing(dir.path());
        ASSERT_TRUE(file.write("whole"));
        ASSERT_TRUE(file.commit()) << listing(dir.path());
        EXPECT_EQ(contents(c.written).toStdString(), "whole");
    }
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden).size(), 3) << listing(dir.path());

    // Shortened partial names keep whole characters and the marks of a part.
    for (const QString &name : {QString(200, QChar(0x00E9)), QString::fromUtf8("\xF0\x9F\x8E\xB5").repeated(64)}) {
        const QString partial = DownloadFile::partialName(name, QStringLiteral("Ab12Cd"));
        EXPECT_LE(partial.toUtf8().size(), 255);
        EXPECT_TRUE(partial.endsWith(QStringLiteral(".Ab12Cd.part")));
        EXPECT_TRUE(QStringView(partial).isValidUtf16());
        EXPECT_TRUE(name.startsWith(partial.chopped(12)));
    }
}

} // namespace
