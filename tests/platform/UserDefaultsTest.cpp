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

// QSettings reads a hand-edited line with a comma as a list, and "@Rect(...)"
// as a rectangle; such values come back as their INI text, never as empty
// data that the next save would overwrite unseen.
TEST(UserDefaults, ValueThatIsNotTextComesBackAsItsIniText)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.ini"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[General]\n"
                   "savedServers.records=[{\"name\":\"a\"}, {\"name\":\"b\"}]\n"
                   "appPreferences.value=one,two\n"
                   "lastChannelPathByServer=@Rect(1 2 3 4)\n"
                   "plain=\"quoted, text\"\n");
    }
    UserDefaults defaults(path);
    const struct {
        const char *key;
        QByteArray text;
    } cases[] = {
        {"savedServers.records", "[{name:a}, {name:b}]"},
        {"appPreferences.value", "one, two"},
        {"lastChannelPathByServer", "@Rect(1 2 3 4)"},
        {"plain", "quoted, text"},
    };
    for (const auto &c : cases) {
        const QString key = QLatin1String(c.key);
        EXPECT_EQ(defaults.data(key), c.text) << c.key;
        EXPECT_EQ(defaults.string(key), QString::fromUtf8(c.text)) << c.key;
    }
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
