// One copy of the program per settings file: a second start hands over to a
// living first copy, also while its window is busy, says so and ends when the
// first hangs (with the lock or where none can be taken) or cannot be reached
// (another runtime folder), waits and runs with its own links while the first
// quits, and runs when the first died and left its socket behind or when it
// has settings of its own. Against a probe that starts as the program does,
// and against the program itself.
#include "app/SingleInstanceChannel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <csignal>
#include <memory>
#include <vector>

namespace {

// Generous: a loaded machine starts programs slowly.
constexpr int startMs = 60000;

class Process
{
public:
    Process(const QString &program, const QStringList &arguments,
            const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        m_process.setProcessEnvironment(environment);
        m_process.start(program, arguments);
    }
    ~Process()
    {
        if (m_process.state() != QProcess::NotRunning) {
            signal(SIGCONT);
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    // Never to pid 0, which would signal the whole process group.
    void signal(int number)
    {
        if (const pid_t pid = pid_t(m_process.processId()); pid > 0)
            ::kill(pid, number);
    }

    // Waits until a line of standard output (or error) contains the text.
    bool waitFor(const QString &text, int timeoutMs = startMs)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            m_output += QString::fromUtf8(m_process.readAllStandardOutput());
            m_output += QString::fromUtf8(m_process.readAllStandardError());
            if (m_output.contains(text))
                return true;
            if (timer.hasExpired(timeoutMs) || m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(100);
        }
    }
    // The exit code once it ended by itself, or -1.
    int exitCode(int timeoutMs = startMs)
    {
        if ((m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(timeoutMs))
            || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_process.exitCode();
    }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    // What it said, and how it ended if it did.
    std::string story()
    {
        QString ending;
        if (m_process.state() == QProcess::NotRunning) {
            ending = m_process.exitStatus() == QProcess::CrashExit
                ? QStringLiteral("[ended by a signal]")
                : QStringLiteral("[ended with code %1]").arg(m_process.exitCode());
        }
        return (output() + ending).toStdString();
    }
    QString output()
    {
        m_output += QString::fromUtf8(m_process.readAllStandardOutput());
        m_output += QString::fromUtf8(m_process.readAllStandardError());
        return m_output;
    }

private:
    QProcess m_process;
    QString m_output;
};

class SingleInstanceTest : public ::testing::Test
{
protected:
    QString socketPath() const { return m_dir.filePath(QStringLiteral("run/quillmere.socket")); }
    QString lockPath() const { return m_dir.filePath(QStringLiteral("config/Quillmere.conf.instance")); }

    std::unique_ptr<Process> probe(const QStringList &extra, const QString &socket = QString())
    {
        return std::make_unique<Process>(QStringLiteral(QUILLMERE_SINGLE_INSTANCE_PROBE),
                                         QStringList{socket.isEmpty() ? socketPath() : socket, lockPath()} + extra);
    }

    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QStringLiteral("run"))));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QTemporaryDir m_dir;
};

TEST_F(SingleInstanceTest, ASecondStartHandsOverToALivingFirstCopy)
{
    auto first = probe({});
    ASSERT_TRUE(first->waitFor(QStringLiteral("running"))) << first->output().toStdString();
    auto second = probe({QStringLiteral("tt://one.example")});
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(second->output().contains(QStringLiteral("handedOver"))) << second->output().toStdString();
    EXPECT_TRUE(first->waitFor(QStringLiteral("received: tt://one.example")));
}

// The first copy hangs: the kernel takes the connection and no answer comes.
TEST_F(SingleInstanceTest, ASecondStartWhileTheFirstIsStoppedSaysSoAndDoesNotRun)
{
    auto first = probe({});
    ASSERT_TRUE(first->waitFor(QStringLiteral("running"))) << first->output().toStdString();
    first->signal(SIGSTOP);
    QElapsedTimer took;
    took.start();
    auto second = probe({QStringLiteral("tt://while.stopped")});
    EXPECT_EQ(second->exitCode(), 1) << second->story() << "\nthe first: " << first->story();
    EXPECT_TRUE(second->output().contains(QStringLiteral("notAnswering"))) << second->output().toStdString();
    EXPECT_FALSE(second->output().contains(QStringLiteral("running")));
    EXPECT_GE(took.elapsed(), SingleInstanceChannel::startPatienceMs);

    // Woken again, it answers the next start; the start that gave up is not acted on.
    first->signal(SIGCONT);
    auto third = probe({QStringLiteral("tt://after.waking")});
    EXPECT_EQ(third->exitCode(), 0) << third->output().toStdString();
    EXPECT_TRUE(first->waitFor(QStringLiteral("received: tt://after.waking"))) << first->story();
    EXPECT_FALSE(first->output().contains(QStringLiteral("while.stopped"))) << first->story();
}

// A first copy that died leaves its socket; the system let go of its lock.
TEST_F(SingleInstanceTest, AStartAfterTheFirstWasKilledRuns)
{
    auto first = probe({});
    ASSERT_TRUE(first->waitFor(QStringLiteral("running"))) << first->output().toStdString();
    first->signal(SIGKILL);
    EXPECT_EQ(first->exitCode(), -1);
    ASSERT_TRUE(QFile::exists(socketPath()));

    auto second = probe({});
    ASSERT_TRUE(second->waitFor(QStringLiteral("running"))) << second->output().toStdString();
    auto third = probe({QStringLiteral("tt://to.the.second")});
    EXPECT_EQ(third->exitCode(), 0) << third->output().toStdString();
    EXPECT_TRUE(second->waitFor(QStringLiteral("received: tt://to.the.second")));
}

// A copy that took the lock and does not listen yet is starting, not hanging.
TEST_F(SingleInstanceTest, AStartWhileTheFirstIsStillStartingWaitsForIt)
{
    auto first = probe({QStringLiteral("--lock-then-listen"), QStringLiteral("1500")});
    ASSERT_TRUE(first->waitFor(QStringLiteral("locked"))) << first->output().toStdString();
    auto second = probe({QStringLiteral("--patience"), QString::number(startMs), QStringLiteral("tt://early.example")});
    EXPECT_EQ(second->exitCode(), 0) << second->output().toStdString();
    EXPECT_TRUE(first->waitFor(QStringLiteral("received: tt://early.example"))) << first->output().toStdString();
}

TEST_F(SingleInstanceTest, StartsAtOnceGiveOneRunningCopy)
{
    std::vector<std::unique_ptr<Process>> starts;
    for (int i = 0; i < 5; ++i)
        starts.push_back(probe({QStringLiteral("--patience"), QString::number(startMs), QStringLiteral("tt://%1").arg(i)}));
    int running = 0;
    int handedOver = 0;
    for (auto &start : starts) {
        ASSERT_TRUE(start->waitFor(QStringLiteral("running")) || start->output().contains(QStringLiteral("handedOver")))
            << start->output().toStdString();
        running += start->output().contains(QStringLiteral("running")) ? 1 : 0;
        handedOver += start->output().contains(QStringLiteral("handedOver")) ? 1 : 0;
    }
    EXPECT_EQ(running, 1);
    EXPECT_EQ(handedOver, 4);
}

// The first copy's window does not come back to its event loop for a while:
// the start ends at once, and the link is acted on once the window is free.
TEST_F(SingleInstanceTest, ABusyFirstCopyTakesALinkAtOnceAndActsOnItWhenFree)
{
    const QString free = m_dir.filePath(QStringLiteral("free"));
    auto first = probe({QStringLiteral("--busy-until"), free});
    ASSERT_TRUE(first->waitFor(QStringLiteral("busy"))) << first->story();
    auto second = probe({QStringLiteral("tt://while.busy")});
    EXPECT_EQ(second->exitCode(), 0) << second->story() << "\nthe first: " << first->story();
    EXPECT_TRUE(second->output().contains(QStringLiteral("handedOver"))) << second->story();
    EXPECT_FALSE(first->output().contains(QStringLiteral("received"))) << first->story();

    QFile(free).open(QIODevice::WriteOnly);
    EXPECT_TRUE(first->waitFor(QStringLiteral("received: tt://while.busy"))) << first->story();
    EXPECT_TRUE(first->output().contains(QStringLiteral("free\nreceived: tt://while.busy"))) << first->story();
}

// A copy of another login session holds the settings: its socket is in a
// runtime folder this start does not look in. The start says it cannot reach
// it, not that it does not answer, and ends without running beside it.
TEST_F(SingleInstanceTest, AStartThatCannotReachTheRunningCopySaysSo)
{
    auto first = probe({});
    ASSERT_TRUE(first->waitFor(QStringLiteral("running"))) << first->story();
    ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QStringLiteral("other-run"))));
    auto second = probe({QStringLiteral("--patience"), QStringLiteral("1000"), QStringLiteral("tt://elsewhere.example")},
                        m_dir.filePath(QStringLiteral("other-run/quillmere.socket")));
    EXPECT_EQ(second->exitCode(), 1) << second->story();
    EXPECT_TRUE(second->output().contains(QStringLiteral("unreachable"))) << second->story();
    EXPECT_FALSE(second->output().contains(QStringLiteral("running"))) << second->story();
    EXPECT_TRUE(first->running()) << first->story();
    EXPECT_FALSE(first->output().contains(QStringLiteral("received"))) << first->story();
}

// Starts that come while the first copy quits (its loop has ended; it ends its
// session and writes its settings) are not taken by a copy that would never
// act on them: each waits, one runs with its own link once the first has
// ended, and the others hand theirs to it.
TEST_F(SingleInstanceTest, StartsWhileTheFirstQuitsWaitAndRunWithTheirLinks)
{
    const QString ended = m_dir.filePath(QStringLiteral("ended"));
    auto first = probe({QStringLiteral("--quit-slowly-until"), ended});
    ASSERT_TRUE(first->waitFor(QStringLiteral("running: "))) << first->story();
    first->signal(SIGTERM);
    ASSERT_TRUE(first->waitFor(QStringLiteral("quitting"))) << first->story();

    std::vector<std::unique_ptr<Process>> starts;
    QStringList links;
    for (int i = 0; i < 3; ++i) {
        links << QStringLiteral("tt://during.quit/%1").arg(i);
        starts.push_back(probe({QStringLiteral("--patience"), QString::number(startMs), links.last()}));
    }
    for (auto &start : starts)
        ASSERT_TRUE(start->waitFor(QStringLiteral("is quitting; this start waits"))) << start->story();
    QFile(ended).open(QIODevice::WriteOnly);
    EXPECT_EQ(first->exitCode(), 0) << first->story();
    EXPECT_FALSE(first->output().contains(QStringLiteral("received"))) << first->story();

    Process *runner = nullptr;
    for (auto &start : starts) {
        ASSERT_TRUE(start->waitFor(QStringLiteral("running: ")) || start->output().contains(QStringLiteral("handedOver")))
            << start->story();
        if (start->output().contains(QStringLiteral("running: "))) {
            EXPECT_EQ(runner, nullptr) << "a second copy runs: " << start->story();
            runner = start.get();
        }
    }
    ASSERT_NE(runner, nullptr);
    for (const QString &link : links) {
        EXPECT_TRUE(runner->output().contains(QStringLiteral("running: ") + link)
                    || runner->waitFor(QStringLiteral("received: ") + link))
            << link.toStdString() << " was not acted on: " << runner->story();
    }
}

// Where the lock cannot be taken (its path is a folder, as on a file system
// without locks), a hung first copy still keeps a second one off the same
// settings; once it died, the next start runs.
TEST_F(SingleInstanceTest, WithoutTheLockAHungFirstCopyStillKeepsASecondOut)
{
    ASSERT_TRUE(QDir().mkpath(lockPath()));
    auto first = probe({});
    ASSERT_TRUE(first->waitFor(QStringLiteral("running"))) << first->story();
    first->signal(SIGSTOP);
    auto second = probe({QStringLiteral("tt://beside.the.hung")});
    EXPECT_EQ(second->exitCode(), 1) << second->story() << "\nthe first: " << first->story();
    EXPECT_TRUE(second->output().contains(QStringLiteral("notAnswering"))) << second->story();
    EXPECT_FALSE(second->output().contains(QStringLiteral("running"))) << second->story();

    first->signal(SIGKILL);
    EXPECT_EQ(first->exitCode(), -1);
    auto third = probe({});
    EXPECT_TRUE(third->waitFor(QStringLiteral("running"))) << third->story();
}

// The program itself, on settings of its own: a profile is a folder holding
// the settings, data and cache folders; every profile shares one runtime folder.
class ProgramStartTest : public ::testing::Test
{
protected:
    static constexpr const char *defaultProfile = "profile";

    QProcessEnvironment environment(const char *profile = defaultProfile,
                                    const char *runtime = "XDG_RUNTIME_DIR") const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QLatin1String(runtime)));
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            environment.insert(QLatin1String(name), folder(profile, name));
        return environment;
    }
    QString folder(const char *profile, const char *name) const
    {
        return m_dir.filePath(QStringLiteral("%1/%2").arg(QLatin1String(profile), QLatin1String(name)));
    }
    std::unique_ptr<Process> start(const QStringList &arguments = {}, const char *profile = defaultProfile,
                                   const char *runtime = "XDG_RUNTIME_DIR")
    {
        makeProfile(profile);
        return std::make_unique<Process>(QStringLiteral(QUILLMERE_PROGRAM), arguments, environment(profile, runtime));
    }
    void makeProfile(const char *profile)
    {
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            QDir().mkpath(folder(profile, name));
    }
    QString settingsFile(const char *profile = defaultProfile) const
    {
        return folder(profile, "XDG_CONFIG_HOME") + QStringLiteral("/Quillmere/Quillmere.conf");
    }
    QString socketPath(const char *profile = defaultProfile) const
    {
        return SingleInstanceChannel::socketPathFor(settingsFile(profile),
                                                    m_dir.filePath(QStringLiteral("XDG_RUNTIME_DIR")));
    }
    bool answers(const char *profile = defaultProfile, int timeoutMs = startMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (!timer.hasExpired(timeoutMs)) {
            if (SingleInstanceChannel(socketPath(profile)).handOver({}, 1000))
                return true;
            QThread::msleep(200);
        }
        return false;
    }

    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QStringLiteral("XDG_RUNTIME_DIR"))));
        makeProfile(defaultProfile);
        QFile::setPermissions(m_dir.filePath(QStringLiteral("XDG_RUNTIME_DIR")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QTemporaryDir m_dir;
};

// With the lock beside the settings, and where it cannot be taken (its path a folder).
class ProgramHungStartTest : public ProgramStartTest, public ::testing::WithParamInterface<bool>
{
};

INSTANTIATE_TEST_SUITE_P(Lock, ProgramHungStartTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "UnavailableLock" : "HeldLock";
                         });

TEST_P(ProgramHungStartTest, ASecondStartWhileTheFirstHangsEndsAndOneAfterItDiedRuns)
{
    if (GetParam()) {
        ASSERT_TRUE(QDir().mkpath(settingsFile() + QStringLiteral(".instance")));
    }
    auto first = start();
    ASSERT_TRUE(answers()) << first->output().toStdString();
    first->signal(SIGSTOP);

    // The second start says it and waits for the user to read the message; a
    // termination request ends it like its OK button.
    auto second = start();
    ASSERT_TRUE(second->waitFor(QStringLiteral("already running"))) << second->output().toStdString();
    second->signal(SIGTERM);
    EXPECT_EQ(second->exitCode(), 1) << second->output().toStdString();

    first->signal(SIGKILL);
    EXPECT_EQ(first->exitCode(), -1);
    ASSERT_TRUE(QFile::exists(socketPath()));
    auto third = start();
    EXPECT_TRUE(answers()) << third->output().toStdString();
    EXPECT_FALSE(third->output().contains(QStringLiteral("already running"))) << third->output().toStdString();
    third->signal(SIGTERM);
    EXPECT_EQ(third->exitCode(), 0) << third->output().toStdString();
}

// A second profile started from a shell: the same runtime folder, other settings.
TEST_F(ProgramStartTest, AnotherSettingsFileRunsItsOwnCopy)
{
    auto first = start();
    ASSERT_TRUE(answers()) << first->story();
    auto other = start({}, "other");
    ASSERT_TRUE(answers("other")) << other->story() << "\nthe first: " << first->story();
    // It runs on: a start that handed over would have ended by now.
    EXPECT_EQ(other->exitCode(3000), -1) << "it ended: " << other->story();
    EXPECT_TRUE(first->running()) << first->story();
    other->signal(SIGTERM);
    EXPECT_EQ(other->exitCode(), 0) << other->story();
    first->signal(SIGTERM);
    EXPECT_EQ(first->exitCode(), 0) << first->story();
}

// Another profile whose settings folder is a link to the first one's: the same
// settings file, so the start hands over to the copy already running on it.
TEST_F(ProgramStartTest, AnotherPathToTheSameSettingsFileHandsOver)
{
    auto first = start();
    ASSERT_TRUE(answers()) << first->story();
    makeProfile("linked");
    ASSERT_TRUE(QFile::link(folder(defaultProfile, "XDG_CONFIG_HOME") + QStringLiteral("/Quillmere"),
                            folder("linked", "XDG_CONFIG_HOME") + QStringLiteral("/Quillmere")));
    auto linked = start({QStringLiteral("tt://linked.example")}, "linked");
    EXPECT_EQ(linked->exitCode(), 0) << linked->story() << "\nthe first: " << first->story();
    EXPECT_TRUE(first->running()) << first->story();
}

// The same settings from another login session, with a runtime folder of its
// own: the start cannot hand its link over and says so, naming the link
// without what it carries, and ends rather than run beside the first.
TEST_F(ProgramStartTest, AStartWithAnotherRuntimeFolderSaysItCannotReachTheRunningCopy)
{
    auto first = start();
    ASSERT_TRUE(answers()) << first->story();
    ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QStringLiteral("other-runtime"))));
    QFile::setPermissions(m_dir.filePath(QStringLiteral("other-runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    auto second = start({QStringLiteral("tt://elsewhere.example?tcpport=10333&password=secret")}, defaultProfile,
                        "other-runtime");
    ASSERT_TRUE(second->waitFor(QStringLiteral("cannot reach it"))) << second->story();
    EXPECT_TRUE(second->waitFor(QStringLiteral("Not opened: tt://elsewhere.example."))) << second->story();
    EXPECT_FALSE(second->output().contains(QStringLiteral("does not answer"))) << second->story();
    EXPECT_FALSE(second->output().contains(QStringLiteral("secret"))) << second->story();
    // A termination request ends it like the message's OK button.
    second->signal(SIGTERM);
    EXPECT_EQ(second->exitCode(), 1) << second->story();
    EXPECT_TRUE(first->running()) << first->story();
}

// The settings file is a link to a file not made yet (a dotfiles folder):
// the first copy runs on the file at the link's end before that file exists,
// and a start after it appeared still finds that copy and hands over.
TEST_F(ProgramStartTest, ASettingsLinkToAFileNotMadeYetKeepsOneCopyOnceTheFileIsThere)
{
    const QString target = m_dir.filePath(QStringLiteral("dotfiles/Quillmere.conf"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(target).absolutePath()));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(settingsFile()).absolutePath()));
    ASSERT_TRUE(QFile::link(target, settingsFile()));
    auto first = start();
    ASSERT_TRUE(answers()) << first->story();
    // As the first copy's first save makes it.
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFileInfo(settingsFile()).isSymLink());

    auto second = start({QStringLiteral("tt://after.the.file.example")});
    EXPECT_EQ(second->exitCode(), 0) << second->story() << "\nthe first: " << first->story();
    EXPECT_TRUE(first->running()) << first->story();
    first->signal(SIGTERM);
    EXPECT_EQ(first->exitCode(), 0) << first->story();
}

// Opened with the file of a server that takes the connection and never
// answers, the program is busy connecting for seconds: a start meanwhile
// hands its link over and ends at once, without a message.
TEST_F(ProgramStartTest, AStartWhileTheFirstConnectsHandsItsLinkOverAndEnds)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    const QString serverFile = m_dir.filePath(QStringLiteral("silent.tt"));
    {
        QFile file(serverFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<teamtalk version=\"5.0\"><host>"
                                  "<name>Silent</name><address>127.0.0.1</address><tcpport>%1</tcpport>"
                                  "<udpport>%1</udpport><encrypted>false</encrypted></host></teamtalk>\n")
                       .arg(silent.serverPort())
                       .toUtf8());
    }
    auto first = start({serverFile});
    QElapsedTimer timer;
    timer.start();
    while (!QFile::exists(socketPath()) && !timer.hasExpired(startMs))
        QThread::msleep(50);
    ASSERT_TRUE(QFile::exists(socketPath())) << first->story();
    // The connection is taken, never answered.
    ASSERT_TRUE(silent.waitForNewConnection(startMs)) << first->story();

    auto second = start({QStringLiteral("tt://second.example")});
    EXPECT_TRUE(!second->waitFor(QStringLiteral("already running"), startMs)) << second->story();
    EXPECT_EQ(second->exitCode(), 0) << second->story() << "\nthe first: " << first->story();
    EXPECT_TRUE(first->running()) << first->story();
}

} // namespace
