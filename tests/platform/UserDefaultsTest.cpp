#include "platform/UserDefaults.h"
#include "platform/SecurityScopedBookmark.h"
#include "support/FileSizeLimit.h"
#include "support/OrdinaryUser.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// What a list of saved servers takes: 74 of them, about 21 KB of JSON.
QByteArray savedServersJson(int count, const QString &suffix = QString())
{
    QByteArray json = "[";
    for (int i = 0; i < count; ++i) {
        json += QStringLiteral(R"({"id":"%1","name":"Server %2%3","host":"host-%2.example.org","tcpPort":10333,)"
                               R"("udpPort":10333,"encrypted":false,"nickname":"Annie of the north office","username":"annie",)"
                               R"("initialChannelPath":"/Lobby/Room %2/The corner table by the window, upstairs/"})")
                    .arg(QStringLiteral("0C6B1E9A-3F7D-4C2B-9E51-%1").arg(i, 12, 10, QLatin1Char('0')))
                    .arg(i)
                    .arg(suffix)
                    .toUtf8();
        json += i + 1 < count ? "," : "]";
    }
    return json;
}

// Files a save leaves beside the settings file; none may stay.
QStringList leftovers(const QString &folder, const QString &fileName)
{
    return QDir(folder).entryList({fileName + QStringLiteral(".*")}, QDir::Files | QDir::Hidden | QDir::System);
}

struct SaveFailures
{
    explicit SaveFailures(UserDefaults &defaults)
    {
        QObject::connect(&defaults, &UserDefaults::saveFailed, [this](const QString &reason) { reasons.append(reason); });
    }
    QStringList reasons;
};

} // namespace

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

// A disk that fills up while the file is written: Qt 6.4's own save would put
// the short file in place of the good one and report success.
TEST(UserDefaults, AWriteThatFailsPartWayLeavesTheOldFileWholeAndIsToldOnce)
{
    const QByteArray oldList = savedServersJson(74);
    const QByteArray newList = savedServersJson(75, QStringLiteral(" renamed"));
    ASSERT_GT(oldList.size(), 20000);
    // Where the write stops: early, at a page, and a few bytes before its end.
    const struct {
        const char *name;
        rlim_t limit;
    } cases[] = {
        {"4 KiB", 4096},
        {"8 KiB", 8192},
        {"all but the last bytes", rlim_t(newList.size())},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.ini"));
        {
            UserDefaults first(path);
            first.setData(QStringLiteral("savedServers.records"), oldList);
            first.setString(QStringLiteral("savedServers.selectedID"), QStringLiteral("0C6B1E9A"));
            ASSERT_TRUE(first.sync());
        }
        const QByteArray before = contents(path);

        UserDefaults defaults(path);
        SaveFailures told(defaults);
        defaults.setData(QStringLiteral("savedServers.records"), newList);
        {
            FileSizeLimit full(c.limit);
            ASSERT_TRUE(full.active());
            EXPECT_FALSE(defaults.sync());
            // Another change while the disk is still full is not told again.
            defaults.setString(QStringLiteral("savedServers.selectedID"), QStringLiteral("other"));
            EXPECT_FALSE(defaults.sync());
        }
        EXPECT_TRUE(contents(path) == before)
            << "the old file of " << before.size() << " bytes was replaced by one of " << contents(path).size();
        EXPECT_EQ(told.reasons.size(), 1) << told.reasons.join(QStringLiteral("; ")).toStdString();
        EXPECT_TRUE(defaults.saveFailure().has_value());
        EXPECT_EQ(leftovers(dir.path(), QStringLiteral("defaults.ini")).join(QStringLiteral(", ")).toStdString(), "");
        {
            UserDefaults reopened(path);
            EXPECT_EQ(reopened.data(QStringLiteral("savedServers.records")), oldList);
            EXPECT_EQ(reopened.string(QStringLiteral("savedServers.selectedID")), QStringLiteral("0C6B1E9A"));
        }

        // With room again the changes kept in memory are written; a later failure is told anew.
        EXPECT_TRUE(defaults.sync());
        EXPECT_FALSE(defaults.saveFailure().has_value());
        {
            UserDefaults reopened(path);
            EXPECT_EQ(reopened.data(QStringLiteral("savedServers.records")), newList);
            EXPECT_EQ(reopened.string(QStringLiteral("savedServers.selectedID")), QStringLiteral("other"));
        }
        defaults.setData(QStringLiteral("savedServers.records"), oldList);
        {
            FileSizeLimit full(c.limit);
            EXPECT_FALSE(defaults.sync());
        }
        EXPECT_EQ(told.reasons.size(), 2);
    }
}

// A save killed at any moment leaves the old file or the new one, whole, and
// what it left beside the file goes at the next open.
TEST(UserDefaults, ASaveKilledAtAnyMomentLeavesAWholeFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.ini"));
    const QByteArray versions[] = {savedServersJson(74, QStringLiteral(" a")), savedServersJson(90, QStringLiteral(" b"))};
    {
        UserDefaults first(path);
        first.setData(QStringLiteral("savedServers.records"), versions[0]);
        ASSERT_TRUE(first.sync());
    }
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            UserDefaults writer(path);
            for (int i = 1;; ++i) {
                writer.setData(QStringLiteral("savedServers.records"), versions[i % 2]);
                writer.sync();
            }
        }
        ASSERT_GT(child, 0);
        ::usleep(useconds_t(2000 + round * 1500));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        UserDefaults reopened(path);
        ASSERT_FALSE(reopened.readFailure().has_value());
        const auto stored = reopened.data(QStringLiteral("savedServers.records"));
        EXPECT_TRUE(stored == versions[0] || stored == versions[1]) << (stored ? stored->size() : -1) << " bytes";
        EXPECT_EQ(leftovers(dir.path(), QStringLiteral("defaults.ini")).join(QStringLiteral(", ")).toStdString(), "");
    }
}

// Nothing is written over a file that could not be read: what is in memory
// would replace what was in it. The user is told at the open (readFailure),
// not again at each save.
TEST(UserDefaults, AFileThatCannotBeReadIsNeverWrittenOver)
{
    const struct {
        const char *name;
        std::function<void(const QString &path)> make;
        // Only an ordinary user is refused by the file's permissions.
        bool asOrdinaryUser;
    } cases[] = {
        {"not readable to the user",
         [](const QString &path) {
             {
                 UserDefaults first(path);
                 first.setData(QStringLiteral("savedServers.records"), savedServersJson(3));
             }
             QFile::setPermissions(path, QFile::WriteOwner);
         },
         true},
        {"not in the settings format", [](const QString &path) { writeFile(path, "[General\nkept=1\n"); }, false},
        {"a folder", [](const QString &path) { QDir().mkpath(path + QStringLiteral("/inside")); }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.ini"));
        c.make(path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        const QByteArray stored = QFileInfo(path).isFile() ? contents(path) : QByteArray();
        if (c.asOrdinaryUser)
            QFile::setPermissions(path, QFile::WriteOwner);
        const auto check = [&] {
            UserDefaults defaults(path);
            SaveFailures told(defaults);
            EXPECT_TRUE(defaults.readFailure().has_value());
            EXPECT_FALSE(defaults.contains(QStringLiteral("savedServers.records")));
            defaults.setData(QStringLiteral("savedServers.records"), "[]");
            EXPECT_FALSE(defaults.sync());
            EXPECT_TRUE(defaults.saveFailure().has_value());
            EXPECT_TRUE(told.reasons.isEmpty());
            // Made readable again during the run: still not written over.
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
            defaults.setData(QStringLiteral("savedServers.records"), "[1]");
            EXPECT_FALSE(defaults.sync());
        };
        if (c.asOrdinaryUser) {
            ASSERT_EQ(::chown(path.toLocal8Bit().constData(), OrdinaryUser::nobody, OrdinaryUser::nobody) == 0,
                      ::geteuid() == 0);
            OrdinaryUser::run(dir.path(), check);
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
            EXPECT_TRUE(contents(path) == stored) << "written over: " << contents(path).toStdString();
            UserDefaults reopened(path);
            EXPECT_EQ(reopened.data(QStringLiteral("savedServers.records")), savedServersJson(3));
        } else {
            check();
            const QByteArray now = QFileInfo(path).isFile() ? contents(path) : QByteArray();
            EXPECT_TRUE(now == stored) << "written over: " << now.toStdString();
        }
        EXPECT_EQ(leftovers(dir.path(), QStringLiteral("defaults.ini")).join(QStringLiteral(", ")).toStdString(), "");
    }
}

// A file made read-only keeps its content, though its folder would let it be
// replaced; the edits are not dropped unseen, and once the file may be written
// again they are.
TEST(UserDefaults, AReadOnlyFileKeepsItsContentAndTheFailureIsTold)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.ini"));
    {
        UserDefaults first(path);
        first.setData(QStringLiteral("savedServers.records"), "[\"old\"]");
        ASSERT_TRUE(first.sync());
    }
    const QByteArray before = contents(path);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(path.toLocal8Bit().constData(), OrdinaryUser::nobody, OrdinaryUser::nobody), 0);
    }
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    OrdinaryUser::run(dir.path(), [&] {
        UserDefaults defaults(path);
        SaveFailures told(defaults);
        EXPECT_FALSE(defaults.readFailure().has_value());
        EXPECT_EQ(defaults.data(QStringLiteral("savedServers.records")), QByteArray("[\"old\"]"));
        defaults.setData(QStringLiteral("savedServers.records"), "[\"confirmed\"]");
        EXPECT_FALSE(defaults.sync());
        defaults.setString(QStringLiteral("savedServers.selectedID"), QStringLiteral("x"));
        EXPECT_FALSE(defaults.sync());
        EXPECT_EQ(told.reasons.size(), 1);
        EXPECT_TRUE(contents(path) == before) << "written over: " << contents(path).toStdString();

        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        EXPECT_TRUE(defaults.sync());
        UserDefaults reopened(path);
        EXPECT_EQ(reopened.data(QStringLiteral("savedServers.records")), QByteArray("[\"confirmed\"]"));
        EXPECT_EQ(reopened.string(QStringLiteral("savedServers.selectedID")), QStringLiteral("x"));
    });
    EXPECT_EQ(leftovers(dir.path(), QStringLiteral("defaults.ini")).join(QStringLiteral(", ")).toStdString(), "");
}

// QSettings keeps a parsed file under its path for the life of the process
// and trusts it while size and time of change look the same: a file saved
// again within the same millisecond at the same size must still read as what
// it holds now.
TEST(UserDefaults, EachOpenReadsWhatTheFileHoldsNow)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.ini"));
    {
        UserDefaults first(path);
        first.setString(QStringLiteral("key"), QStringLiteral("aaaa"));
    }
    {
        UserDefaults reader(path);
        ASSERT_EQ(reader.string(QStringLiteral("key")), QStringLiteral("aaaa"));
    }
    const QDateTime firstSave = QFileInfo(path).lastModified();
    {
        UserDefaults writer(path);
        writer.setString(QStringLiteral("key"), QStringLiteral("bbbb"));
    }
    // The second save as if it had come in the first one's millisecond.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(firstSave, QFileDevice::FileModificationTime));
    file.close();
    UserDefaults reader(path);
    EXPECT_EQ(reader.string(QStringLiteral("key")).value_or(QString()).toStdString(), "bbbb");
}
