// Settings files that several writers share: other copies of the program,
// and programs that rewrite the file (an editor, a dotfiles tool).
#include "FileCreationLog.h"
#include "UserDefaultsTestSupport.h"

#include <QTemporaryDir>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Two copies of the program on one file (one of them runs without the
// single-instance lock): each writes the keys it changed over what the file
// holds and takes every other key from the file, so nothing either stored is
// lost, and a key both changed keeps the later change.
TEST(UserDefaults, TwoCopiesOnOneFileKeepEveryChangeOfBoth)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.ini"));
    {
        UserDefaults first(path);
        first.setString(QStringLiteral("shared"), QStringLiteral("before"));
        first.setString(QStringLiteral("removedByFirst"), QStringLiteral("x"));
        first.setString(QStringLiteral("group/removedByFirst"), QStringLiteral("x"));
        first.setString(QStringLiteral("changedByFirst"), QStringLiteral("old"));
    }
    auto first = std::make_unique<UserDefaults>(path);
    auto second = std::make_unique<UserDefaults>(path);
    SaveFailures firstTold(*first);
    SaveFailures secondTold(*second);
    for (int round = 0; round < 5; ++round) {
        first->setString(QStringLiteral("first/%1").arg(round), QStringLiteral("from the first"));
        EXPECT_TRUE(first->sync()) << round;
        second->setString(QStringLiteral("second/%1").arg(round), QStringLiteral("from the second"));
        EXPECT_TRUE(second->sync()) << round;
    }
    // What the first removes or changes, the second, which still holds the
    // old values, does not bring back with its next save; and it sees them.
    first->remove(QStringLiteral("removedByFirst"));
    first->remove(QStringLiteral("group"));
    first->setString(QStringLiteral("changedByFirst"), QStringLiteral("new"));
    EXPECT_TRUE(first->sync());
    second->setString(QStringLiteral("second/after"), QStringLiteral("from the second"));
    EXPECT_TRUE(second->sync());
    EXPECT_EQ(second->string(QStringLiteral("changedByFirst")), QStringLiteral("new"));
    EXPECT_FALSE(second->contains(QStringLiteral("removedByFirst")));
    // One key changed by both: the later change stays.
    second->setString(QStringLiteral("shared"), QStringLiteral("from the second"));
    EXPECT_TRUE(second->sync());
    first->setString(QStringLiteral("shared"), QStringLiteral("from the first"));
    EXPECT_TRUE(first->sync());
    second->setString(QStringLiteral("second/later"), QStringLiteral("from the second"));
    EXPECT_TRUE(second->sync());
    // The last changes are left to the writers' own pace and the quit.
    first->setString(QStringLiteral("first/last"), QStringLiteral("1"));
    second->setString(QStringLiteral("second/last"), QStringLiteral("2"));
    runEventsFor(50);
    first.reset();
    second.reset();

    UserDefaults next(path);
    for (int round = 0; round < 5; ++round) {
        EXPECT_EQ(next.string(QStringLiteral("first/%1").arg(round)), QStringLiteral("from the first")) << round;
        EXPECT_EQ(next.string(QStringLiteral("second/%1").arg(round)), QStringLiteral("from the second")) << round;
    }
    const struct {
        const char *key;
        std::optional<QString> value;
    } expected[] = {
        {"first/last", QStringLiteral("1")},
        {"second/last", QStringLiteral("2")},
        {"second/after", QStringLiteral("from the second")},
        {"second/later", QStringLiteral("from the second")},
        {"shared", QStringLiteral("from the first")},
        {"changedByFirst", QStringLiteral("new")},
        {"removedByFirst", std::nullopt},
        {"group/removedByFirst", std::nullopt},
    };
    for (const auto &e : expected)
        EXPECT_EQ(next.string(QLatin1String(e.key)), e.value) << e.key;
    EXPECT_TRUE(firstTold.reasons.isEmpty()) << firstTold.reasons.join(QStringLiteral("; ")).toStdString();
    EXPECT_TRUE(secondTold.reasons.isEmpty()) << secondTold.reasons.join(QStringLiteral("; ")).toStdString();
    EXPECT_EQ(leftovers(dir.path(), QStringLiteral("defaults.ini")).join(QStringLiteral(", ")).toStdString(), "");
    EXPECT_EQ(modeOf(path), mode_t(0600));
}

// Copies saving at the same moments, each in a process of its own, take
// turns on the file that is there when their turn comes, so none loses a
// change to another.
TEST(UserDefaults, CopiesSavingAtOnceLoseNoChange)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.ini"));
    {
        UserDefaults first(path);
        first.setData(QStringLiteral("savedServers.records"), savedServersJson(74));
    }
    constexpr int copies = 3;
    constexpr int changes = 40;
    std::fflush(nullptr);
    pid_t children[copies] = {};
    for (int copy = 0; copy < copies; ++copy) {
        children[copy] = ::fork();
        if (children[copy] == 0) {
            int failed = 0;
            {
                UserDefaults writer(path);
                for (int i = 0; i < changes; ++i) {
                    writer.setString(QStringLiteral("copy%1/%2").arg(copy).arg(i), QString::number(i));
                    if (!writer.sync())
                        ++failed;
                }
            }
            std::fflush(nullptr);
            ::_exit(failed);
        }
        ASSERT_GT(children[copy], 0);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "saves failed: status " << status;
    }
    UserDefaults next(path);
    QStringList missing;
    for (int copy = 0; copy < copies; ++copy) {
        for (int i = 0; i < changes; ++i) {
            const QString key = QStringLiteral("copy%1/%2").arg(copy).arg(i);
            if (next.string(key) != QString::number(i))
                missing << key;
        }
    }
    EXPECT_EQ(missing.join(QStringLiteral(" ")).toStdString(), "");
    EXPECT_EQ(next.data(QStringLiteral("savedServers.records")), savedServersJson(74));
    EXPECT_EQ(leftovers(dir.path(), QStringLiteral("defaults.ini")).join(QStringLiteral(", ")).toStdString(), "");
}

// A writer that holds the lock while it rewrites the file slowly (another
// copy on a disk that takes seconds): this copy's save waits for it and merges
// what it wrote, rather than going on without the lock after a moment.
TEST(UserDefaults, ASaveWaitsForASlowSaveOfAnotherCopy)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.ini"));
    UserDefaults defaults(path);
    defaults.setString(QStringLiteral("first"), QStringLiteral("1"));
    ASSERT_TRUE(defaults.sync());

    // The other writer: locks the file as a save does, writes for 3 s, then
    // puts its file in place and lets go.
    const int held = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const QByteArray theirs = contents(path) + "otherCopy=1\n";
    std::thread otherCopy([&] {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        writeFile(path + QStringLiteral("~"), theirs);
        ::rename((path + QStringLiteral("~")).toLocal8Bit().constData(), path.toLocal8Bit().constData());
        ::close(held);
    });
    defaults.setString(QStringLiteral("thisCopy"), QStringLiteral("1"));
    const bool saved = defaults.sync();
    otherCopy.join();
    EXPECT_TRUE(saved) << defaults.saveFailure().value_or(QString()).toStdString();
    UserDefaults next(path);
    for (const char *key : {"first", "otherCopy", "thisCopy"})
        EXPECT_TRUE(next.contains(QLatin1String(key))) << key << " was lost";
}

// Another program that takes no lock (an editor, a dotfiles tool) replaces
// the file while a save is being written: the save starts again from what
// that program wrote, so both its keys and this copy's changes are kept.
TEST(UserDefaults, AFileReplacedDuringASaveIsMergedAgain)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.ini"));
    UserDefaults defaults(path);
    defaults.setData(QStringLiteral("savedServers.records"), savedServersJson(3));
    ASSERT_TRUE(defaults.sync());
    const QByteArray theirs = contents(path) + "editedByHand=1\n";
    FileCreationLog::watch(dir.path());
    int replaced = 0;
    FileCreationLog::atCreation(QStringLiteral("defaults.ini.saving-"), [&] {
        writeFile(path + QStringLiteral("~"), theirs);
        replaced += ::rename((path + QStringLiteral("~")).toLocal8Bit().constData(), path.toLocal8Bit().constData())
            == 0;
    });
    defaults.setString(QStringLiteral("savedServers.selectedID"), QStringLiteral("ours"));
    EXPECT_TRUE(defaults.sync()) << defaults.saveFailure().value_or(QString()).toStdString();
    FileCreationLog::stop();
    ASSERT_EQ(replaced, 1) << "the other program never acted";
    UserDefaults next(path);
    EXPECT_EQ(next.string(QStringLiteral("editedByHand")), QStringLiteral("1"));
    EXPECT_EQ(next.string(QStringLiteral("savedServers.selectedID")), QStringLiteral("ours"));
    EXPECT_EQ(next.data(QStringLiteral("savedServers.records")), savedServersJson(3));
    EXPECT_EQ(defaults.string(QStringLiteral("editedByHand")), QStringLiteral("1"));
    EXPECT_EQ(leftovers(dir.path(), QStringLiteral("defaults.ini")).join(QStringLiteral(", ")).toStdString(), "");
}

// A file touched, or saved again with what it held (by an editor, in place or
// by a rename, or by a dotfiles tool that puts a link in its place), holds no
// change: the saves go on into it, nobody is told anything, nothing is lost.
TEST(UserDefaults, AFileRewrittenWithWhatItHeldIsNoChange)
{
    const struct {
        const char *name;
        std::function<void(const QString &path, const QString &folder)> rewrite;
    } cases[] = {
        {"touched",
         [](const QString &path, const QString &) {
             // A moment later than the save, as a touch by hand comes.
             const struct timespec later[2] = {{::time(nullptr) + 2, 0}, {::time(nullptr) + 2, 0}};
             ASSERT_EQ(::utimensat(AT_FDCWD, path.toLocal8Bit().constData(), later, 0), 0);
         }},
        {"saved in place",
         [](const QString &path, const QString &) {
             const QByteArray held = contents(path);
             writeFile(path, held);
         }},
        {"saved by a rename",
         [](const QString &path, const QString &) {
             const QByteArray held = contents(path);
             writeFile(path + QStringLiteral("~new"), held);
             ASSERT_TRUE(QFile::setPermissions(path + QStringLiteral("~new"), QFile::ReadOwner | QFile::WriteOwner));
             ASSERT_EQ(::rename((path + QStringLiteral("~new")).toLocal8Bit().constData(),
                                path.toLocal8Bit().constData()),
                       0);
         }},
        {"replaced by a link to a copy",
         [](const QString &path, const QString &folder) {
             const QString copy = folder + QStringLiteral("/dotfiles/defaults.ini");
             ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/dotfiles")));
             writeFile(copy, contents(path));
             ASSERT_TRUE(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner));
             ASSERT_TRUE(QFile::remove(path));
             makeLink(copy, path);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.ini"));
        {
            UserDefaults first(path);
            first.setData(QStringLiteral("savedServers.records"), savedServersJson(74));
        }
        {
            UserDefaults defaults(path);
            SaveFailures told(defaults);
            defaults.setString(QStringLiteral("before"), QStringLiteral("1"));
            ASSERT_TRUE(defaults.sync());
            c.rewrite(path, dir.path());
            defaults.setString(QStringLiteral("after"), QStringLiteral("2"));
            EXPECT_TRUE(defaults.sync()) << defaults.saveFailure().value_or(QString()).toStdString();
            defaults.setString(QStringLiteral("atQuit"), QStringLiteral("3"));
            runEventsFor(20);
            EXPECT_TRUE(told.reasons.isEmpty()) << told.reasons.join(QStringLiteral("; ")).toStdString();
        }
        UserDefaults next(path);
        EXPECT_EQ(next.data(QStringLiteral("savedServers.records")), savedServersJson(74));
        for (const char *key : {"before", "after", "atQuit"})
            EXPECT_TRUE(next.contains(QLatin1String(key))) << key << " was lost";
        EXPECT_EQ(leftovers(dir.path(), QStringLiteral("defaults.ini")).join(QStringLiteral(", ")).toStdString(), "");
    }
}

// A file that another program turned into one that cannot be read is left as
// it is, and that is told once, truthfully; the changes wait in memory and go
// into the file once it can be read again.
TEST(UserDefaults, AFileMadeUnreadableMeanwhileIsLeftAsItIsUntilItCanBeRead)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.ini"));
    UserDefaults defaults(path);
    SaveFailures told(defaults);
    defaults.setString(QStringLiteral("first"), QStringLiteral("1"));
    ASSERT_TRUE(defaults.sync());
    const QByteArray broken = "[General\nhandEdited=1\n";
    writeFile(path, broken);
    for (const char *key : {"second", "third"}) {
        defaults.setString(QLatin1String(key), QStringLiteral("2"));
        EXPECT_FALSE(defaults.sync()) << key;
    }
    EXPECT_TRUE(contents(path) == broken) << "written over: " << contents(path).toStdString();
    ASSERT_EQ(told.reasons.size(), 1) << told.reasons.join(QStringLiteral("; ")).toStdString();
    EXPECT_TRUE(told.reasons.first().contains(QStringLiteral("not in the settings file format")))
        << told.reasons.first().toStdString();
    EXPECT_EQ(leftovers(dir.path(), QStringLiteral("defaults.ini")).join(QStringLiteral(", ")).toStdString(), "");

    writeFile(path, "[General]\nhandEdited=1\n");
    EXPECT_TRUE(defaults.sync());
    UserDefaults next(path);
    for (const char *key : {"handEdited", "second", "third"})
        EXPECT_TRUE(next.contains(QLatin1String(key))) << key;
    EXPECT_FALSE(next.contains(QStringLiteral("first"))) << "a key the program did not change came back";
}

// Another copy opening the file clears only what killed saves left: the
// files of a save in progress stay, and that save ends well.
TEST(UserDefaults, AnOpenDoesNotDisturbASaveInProgress)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.ini"));
    const QByteArray versions[] = {savedServersJson(300, QStringLiteral(" a")),
                                   savedServersJson(300, QStringLiteral(" b"))};
    {
        UserDefaults first(path);
        first.setData(QStringLiteral("savedServers.records"), versions[0]);
    }
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        int failed = 0;
        {
            UserDefaults writer(path);
            for (int i = 1; i <= 60; ++i) {
                writer.setData(QStringLiteral("savedServers.records"), versions[i % 2]);
                if (!writer.sync())
                    ++failed;
            }
        }
        std::fflush(nullptr);
        ::_exit(failed);
    }
    ASSERT_GT(child, 0);
    int opens = 0;
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        UserDefaults reader(path);
        EXPECT_FALSE(reader.readFailure().has_value()) << reader.readFailure()->toStdString();
        ++opens;
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "saves failed while " << opens << " opens ran beside them";
    EXPECT_EQ(leftovers(dir.path(), QStringLiteral("defaults.ini")).join(QStringLiteral(", ")).toStdString(), "");
}
