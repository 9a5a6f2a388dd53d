// One copy of the program per settings file: a second start hands over to a
// living first copy, says so and ends when the first hangs, and runs when the
// first died and left its socket behind. Against a probe that starts as the
// program does, and against the program itself.
#include "app/SingleInstanceChannel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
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
        if (!m_process.waitForFinished(timeoutMs) || m_process.exitStatus() != QProcess::NormalExit)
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

    std::unique_ptr<Process> probe(const QStringList &extra)
    {
        return std::make_unique<Process>(QStringLiteral(QUILLMERE_SINGLE_INSTANCE_PROBE),
                                         QStringList{socketPath(), lockPath()} + extra);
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

// The program itself, on settings of its own.
class ProgramStartTest : public ::testing::Test
{
protected:
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        for (const char *name : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            environment.insert(QLatin1String(name), m_dir.filePath(QLatin1String(name)));
        return environment;
    }
    std::unique_ptr<Process> start()
    {
        return std::make_unique<Process>(QStringLiteral(QUILLMERE_PROGRAM), QStringList{}, environment());
    }
    QString socketPath() const { return m_dir.filePath(QStringLiteral("XDG_RUNTIME_DIR/quillmere.socket")); }
    bool answers(int timeoutMs = startMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (!timer.hasExpired(timeoutMs)) {
            if (SingleInstanceChannel(socketPath()).handOver({}, 1000))
                return true;
            QThread::msleep(200);
        }
        return false;
    }

    void SetUp() override
    {
        for (const char *name : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QLatin1String(name))));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("XDG_RUNTIME_DIR")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QTemporaryDir m_dir;
};

TEST_F(ProgramStartTest, ASecondStartWhileTheFirstHangsEndsAndOneAfterItDiedRuns)
{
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

} // namespace
