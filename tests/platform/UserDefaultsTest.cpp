#include "platform/UserDefaults.h"
#include "platform/SecurityScopedBookmark.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(UserDefaults, StoresTextsUnderDottedKeysAndSurvivesReopening)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.ini"));
    const QString json = QStringLiteral(R"([{"name":"a=b;c","host":"x"}])");
    {
        UserDefaults defaults(path);
        EXPECT_FALSE(defaults.string(QStringLiteral("savedServers.records")).has_value());
        defaults.setString(QStringLiteral("savedServers.records"), json);
        defaults.setData(QStringLiteral("teamTalkImport.bookmarkData"), QByteArray("/tmp/\xc3\xa9"));
    }
    UserDefaults reopened(path);
    EXPECT_EQ(reopened.string(QStringLiteral("savedServers.records")), json);
    EXPECT_EQ(reopened.data(QStringLiteral("teamTalkImport.bookmarkData")), QByteArray("/tmp/\xc3\xa9"));
    reopened.remove(QStringLiteral("savedServers.records"));
    EXPECT_FALSE(reopened.contains(QStringLiteral("savedServers.records")));
}

TEST(SecurityScopedBookmark, DataIsTheAbsolutePath)
{
    const struct {
        QByteArray data;
        std::optional<QString> path;
    } cases[] = {
        {QByteArray("/home/user/Recordings"), QStringLiteral("/home/user/Recordings")},
        {QByteArray("/home/user/../user/x/"), QStringLiteral("/home/user/x")},
        {QByteArray(), std::nullopt},
        {QByteArray("relative/path"), std::nullopt},
        {QByteArray("/bad\0path", 9), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SecurityScopedBookmark::resolve(c.data), c.path) << c.data.toStdString();
    EXPECT_EQ(SecurityScopedBookmark::resolve(SecurityScopedBookmark::create(QStringLiteral("/a/b"))),
              QStringLiteral("/a/b"));
}
