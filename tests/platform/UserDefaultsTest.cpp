#include "FileCreationLog.h"
#include "UserDefaultsTestSupport.h"
#include "platform/SecurityScopedBookmark.h"
#include "support/DiskWriteLog.h"
#include "support/FileSizeLimit.h"
#include "support/OrdinaryUser.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// A file in a folder where nothing new may be made (a read-only mount, a
// folder of another user) is still read whole; only saving it fails.
TEST(UserDefaults, AFileInAFolderThatTakesNoNewNamesIsStillRead)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/defaults.ini");
    {
        UserDefaults first(path);
        first.setData(QStringLiteral("savedServers.records"), savedServersJson(3));
    }
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(path.toLocal8Bit().constData(), OrdinaryUser::nobody, OrdinaryUser::nobody), 0);
        ASSERT_EQ(::chown(folder.toLocal8Bit().constData(), OrdinaryUser::nobody, OrdinaryUser::nobody), 0);
    }
    ASSERT_EQ(::chmod(folder.toLocal8Bit().constData(), 0555), 0);
    OrdinaryUser::run(dir.path(), [&] {
        UserDefaults defaults(path);
        EXPECT_FALSE(defaults.readFailure().has_value()) << defaults.readFailure()->toStdString();
        EXPECT_EQ(defaults.data(QStringLiteral("savedServers.records")), savedServersJson(3));
        defaults.setString(QStringLiteral("savedServers.selectedID"), QStringLiteral("x"));
        EXPECT_FALSE(defaults.sync());
    });
    ASSERT_EQ(::chmod(folder.toLocal8Bit().constData(), 0755), 0);
    EXPECT_EQ(leftovers(folder, QStringLiteral("defaults.ini")).join(QStringLiteral(", ")).toStdString(), "");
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

// Changes that keep coming (a key held down in a long list) are gathered into
// about one write a second, made off the thread that changed them; the last
// one is on disk once the object is gone.
TEST(UserDefaults, ChangesThatKeepComingAreWrittenAboutOnceASecondOffTheCallersThread)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.ini"));
    {
        UserDefaults first(path);
        first.setData(QStringLiteral("savedServers.records"), savedServersJson(1000));
    }
    FileReplacements replaced(dir.path(), QStringLiteral("defaults.ini"));
    ASSERT_TRUE(replaced.active());
    const int syncsBefore = DiskWriteLog::mainThreadSyncs();
    QElapsedTimer clock;
    {
        UserDefaults defaults(path);
        clock.start();
        for (int i = 0; i < 60; ++i) {
            defaults.setString(QStringLiteral("savedServers.selectedID"), QString::number(i));
            runEventsFor(20);
        }
        const qint64 elapsed = clock.elapsed();
        EXPECT_LE(replaced.count(), 2 + elapsed / UserDefaults::writeIntervalMs)
            << "60 changes in " << elapsed << " ms";
        EXPECT_GE(replaced.count(), 1) << "nothing was written while the changes came";
    }
    EXPECT_EQ(DiskWriteLog::mainThreadSyncs() - syncsBefore, 0) << "the caller's thread waited for the disk";
    UserDefaults reopened(path);
    EXPECT_EQ(reopened.string(QStringLiteral("savedServers.selectedID")), QStringLiteral("59"));
    EXPECT_EQ(reopened.data(QStringLiteral("savedServers.records")), savedServersJson(1000));
}

// A write nobody waits for that fails (a full disk) is told once, on the
// object's thread, however many changes follow while the disk stays full.
TEST(UserDefaults, AFailedWriteNobodyWaitedForIsToldOnceOnTheObjectsThread)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.ini"));
    {
        UserDefaults first(path);
        first.setData(QStringLiteral("savedServers.records"), savedServersJson(10));
    }
    const QByteArray before = contents(path);
    UserDefaults defaults(path);
    QStringList told;
    QObject receiver;
    QObject::connect(&defaults, &UserDefaults::saveFailed, &receiver, [&](const QString &reason) {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        told.append(reason);
    });
    {
        FileSizeLimit full(4096);
        ASSERT_TRUE(full.active());
        for (int i = 0; i < 2; ++i) {
            defaults.setData(QStringLiteral("savedServers.records"), savedServersJson(40 + i));
            ASSERT_TRUE(waitUntil([&] { return defaults.saveFailure().has_value() && !told.isEmpty(); }));
            runEventsFor(UserDefaults::writeIntervalMs + 200);
        }
    }
    EXPECT_EQ(told.size(), 1) << told.join(QStringLiteral("; ")).toStdString();
    EXPECT_TRUE(contents(path) == before);
    EXPECT_TRUE(defaults.sync());
    UserDefaults reopened(path);
    EXPECT_EQ(reopened.data(QStringLiteral("savedServers.records")), savedServersJson(41));
}

// Settings kept elsewhere and linked into place (a dotfiles folder): the file
// at the end of the links is the one replaced, found as the kernel finds it;
// the links stay links and nothing is written where nothing reads it.
TEST(UserDefaults, AFileReachedThroughLinksIsWrittenWhereItIsRead)
{
    const struct {
        const char *name;
        // Makes the links in `root` and returns the path the program opens and
        // the real file; `root` holds "repo/dotfiles/defaults.ini".
        std::function<std::pair<QString, QString>(const QString &root)> make;
        // How many links lead from the opened name to the file.
        qsizetype links;
    } cases[] = {
        {"a linked folder holding a relative link",
         [](const QString &root) {
             // home/.config/Quillmere -> repo/config; there, defaults.ini -> ../dotfiles/defaults.ini,
             // which the kernel resolves from repo/config, not from home/.config.
             QDir().mkpath(root + QStringLiteral("/repo/config"));
             QDir().mkpath(root + QStringLiteral("/home/.config"));
             QDir().mkpath(root + QStringLiteral("/home/.config/dotfiles"));
             makeLink(root + QStringLiteral("/repo/config"), root + QStringLiteral("/home/.config/Quillmere"));
             makeLink(QStringLiteral("../dotfiles/defaults.ini"), root + QStringLiteral("/repo/config/defaults.ini"));
             return std::pair{root + QStringLiteral("/home/.config/Quillmere/defaults.ini"),
                              root + QStringLiteral("/repo/dotfiles/defaults.ini")};
         },
         1},
        {"a chain of two links",
         [](const QString &root) {
             QDir().mkpath(root + QStringLiteral("/home"));
             makeLink(QStringLiteral("middle.ini"), root + QStringLiteral("/home/defaults.ini"));
             makeLink(root + QStringLiteral("/repo/dotfiles/defaults.ini"), root + QStringLiteral("/home/middle.ini"));
             return std::pair{root + QStringLiteral("/home/defaults.ini"),
                              root + QStringLiteral("/repo/dotfiles/defaults.ini")};
         },
         2},
        {"a link to a file not made yet",
         [](const QString &root) {
             QDir().mkpath(root + QStringLiteral("/home"));
             makeLink(QStringLiteral("../repo/dotfiles/new.ini"), root + QStringLiteral("/home/defaults.ini"));
             return std::pair{root + QStringLiteral("/home/defaults.ini"),
                              root + QStringLiteral("/repo/dotfiles/new.ini")};
         },
         1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("repo/dotfiles"))));
        const auto [opened, real] = c.make(dir.path());
        const bool madeYet = !real.endsWith(QStringLiteral("new.ini"));
        if (madeYet) {
            UserDefaults first(real);
            first.setString(QStringLiteral("kept"), QStringLiteral("old"));
        }
        QFile::setPermissions(real, QFile::ReadOwner | QFile::WriteOwner);
        QStringList links;
        for (QString at = opened; isLink(at);) {
            links << at;
            const QString target = QFile::decodeName([&] {
                QByteArray buffer(4096, '\0');
                buffer.truncate(::readlink(at.toLocal8Bit().constData(), buffer.data(), size_t(buffer.size())));
                return buffer;
            }());
            const QString folder = QFileInfo(QFileInfo(at).absolutePath()).canonicalFilePath();
            at = QDir::isAbsolutePath(target) ? target : folder + QLatin1Char('/') + target;
            if (links.size() > 3)
                break;
        }
        {
            UserDefaults defaults(opened);
            EXPECT_EQ(defaults.string(QStringLiteral("kept")).value_or(QString()),
                      madeYet ? QStringLiteral("old") : QString());
            defaults.setString(QStringLiteral("kept"), QStringLiteral("new"));
            EXPECT_TRUE(defaults.sync());
        }
        UserDefaults reopened(opened);
        EXPECT_EQ(reopened.string(QStringLiteral("kept")).value_or(QString()).toStdString(), "new");
        EXPECT_EQ(links.size(), c.links);
        for (const QString &link : std::as_const(links))
            EXPECT_TRUE(isLink(link)) << link.toStdString() << " is no longer a link";
        UserDefaults atTheRealFile(real);
        EXPECT_EQ(atTheRealFile.string(QStringLiteral("kept")).value_or(QString()).toStdString(), "new");
        EXPECT_EQ(modeOf(real), mode_t(0600));
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("home/.config/dotfiles/defaults.ini"))))
            << "written where nothing reads it";
    }
}

// A link into another file system (a tmpfs): the new file is made beside the
// real one, where it can be renamed into place.
TEST(UserDefaults, ALinkIntoAnotherFileSystemIsWrittenThere)
{
    QTemporaryDir dir;
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/quillmere-defaults-XXXXXX"));
    if (!elsewhere.isValid())
        GTEST_SKIP() << "no /dev/shm here";
    struct stat here {}, there {};
    ::stat(dir.path().toLocal8Bit().constData(), &here);
    ::stat(elsewhere.path().toLocal8Bit().constData(), &there);
    if (here.st_dev == there.st_dev)
        GTEST_SKIP() << "/dev/shm is on the same file system as the temporary folder";
    const QString real = elsewhere.filePath(QStringLiteral("defaults.ini"));
    const QString opened = dir.filePath(QStringLiteral("defaults.ini"));
    makeLink(real, opened);
    for (const char *value : {"first", "second"}) {
        UserDefaults defaults(opened);
        defaults.setString(QStringLiteral("key"), QLatin1String(value));
        EXPECT_TRUE(defaults.sync()) << defaults.saveFailure().value_or(QString()).toStdString();
    }
    EXPECT_TRUE(isLink(opened));
    UserDefaults reopened(real);
    EXPECT_EQ(reopened.string(QStringLiteral("key")), QStringLiteral("second"));
    EXPECT_EQ(leftovers(elsewhere.path(), QStringLiteral("defaults.ini")).join(QStringLiteral(", ")).toStdString(), "");
}

// A save killed while it writes through a link: what it left is beside the
// real file, private, and goes at the next open.
TEST(UserDefaults, ASaveKilledThroughALinkLeavesNothingPrivateBehind)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("repo"))));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("home"))));
    const QString real = dir.filePath(QStringLiteral("repo/defaults.ini"));
    const QString opened = dir.filePath(QStringLiteral("home/defaults.ini"));
    makeLink(QStringLiteral("../repo/defaults.ini"), opened);
    const QByteArray versions[] = {savedServersJson(74, QStringLiteral(" a")),
                                   savedServersJson(90, QStringLiteral(" b"))};
    {
        UserDefaults first(opened);
        first.setData(QStringLiteral("savedServers.records"), versions[0]);
        ASSERT_TRUE(first.sync());
    }
    ASSERT_EQ(modeOf(real), mode_t(0600));
    int leftoversSeen = 0;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            UserDefaults writer(opened);
            for (int i = 1;; ++i) {
                writer.setData(QStringLiteral("savedServers.records"), versions[i % 2]);
                writer.sync();
            }
        }
        ASSERT_GT(child, 0);
        ::usleep(useconds_t(2000 + round * 2500));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        for (const QString &name : leftovers(dir.filePath(QStringLiteral("repo")), QStringLiteral("defaults.ini"))) {
            const QString path = dir.filePath(QStringLiteral("repo/") + name);
            if (name.endsWith(QStringLiteral(".lock")))
                continue;
            ++leftoversSeen;
            EXPECT_EQ(modeOf(path) & 077, mode_t(0)) << name.toStdString() << " is readable by others";
        }
        UserDefaults reopened(opened);
        ASSERT_FALSE(reopened.readFailure().has_value());
        const auto stored = reopened.data(QStringLiteral("savedServers.records"));
        EXPECT_TRUE(stored == versions[0] || stored == versions[1]) << (stored ? stored->size() : -1) << " bytes";
        EXPECT_EQ(leftovers(dir.filePath(QStringLiteral("repo")), QStringLiteral("defaults.ini"))
                      .join(QStringLiteral(", "))
                      .toStdString(),
                  "");
        EXPECT_EQ(leftovers(dir.filePath(QStringLiteral("home")), QStringLiteral("defaults.ini"))
                      .join(QStringLiteral(", "))
                      .toStdString(),
                  "");
        EXPECT_TRUE(isLink(opened));
        EXPECT_EQ(modeOf(real), mode_t(0600));
    }
    RecordProperty("leftoversSeen", leftoversSeen);
}

// Every file a save makes beside the settings is private from the moment it
// is made, not narrowed after; only QSettings' lock file, which holds a
// process id, is made as the umask allows.
TEST(UserDefaults, EveryFileASaveMakesIsPrivateFromItsCreation)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.ini"));
    FileCreationLog::watch(dir.path());
    {
        UserDefaults defaults(path);
        for (int i = 0; i < 3; ++i) {
            defaults.setData(QStringLiteral("savedServers.records"), savedServersJson(3 + i));
            ASSERT_TRUE(defaults.sync());
        }
    }
    const QList<FileCreationLog::Creation> made = FileCreationLog::stop();
    int settingsFiles = 0;
    for (const auto &creation : made) {
        if (creation.path.endsWith(QStringLiteral(".lock")))
            continue;
        ++settingsFiles;
        EXPECT_EQ(creation.mode & 077, 0u) << creation.path.toStdString() << " made with mode 0"
                                           << std::oct << creation.mode;
    }
    EXPECT_GE(settingsFiles, 3) << "the log saw no save";
    EXPECT_EQ(modeOf(path), mode_t(0600));
}
