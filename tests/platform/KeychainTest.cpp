// The keychain against the test environment's real keyring, and against a
// keyring that never answers (tests/platform/KeychainNoAnswerProbe.cpp).
#include "platform/Keychain.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

QString uniqueService()
{
    return QStringLiteral("org.quillmere.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Runs a real event loop (deferred deletions included) until the condition
// holds or a generous deadline passes.
bool runLoopUntil(const std::function<bool()> &condition, int timeoutMs = 15000)
{
    QEventLoop loop;
    QTimer poll;
    QDeadlineTimer deadline(timeoutMs);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition() || deadline.hasExpired())
            loop.quit();
    });
    poll.start(10);
    if (!condition())
        loop.exec();
    return condition();
}

} // namespace

// A caller waiting on the keychain must not find its own object gone when the
// call returns: nothing that was due on its thread (a queued call, a timer, a
// deferred deletion, or one that a timer asks for) runs during the call.
TEST(Keychain, ProcessesNoEventOfTheCallingThreadWhileItWaits)
{
    const QString service = uniqueService();
    const QString account = QStringLiteral("acct");
    struct Case
    {
        const char *name;
        std::function<Keychain::Result()> call;
        Keychain::Status expected;
    };
    const Case cases[] = {
        {"write", [&] { return Keychain::writeText(service, account, QStringLiteral("secret")); }, Keychain::Status::Ok},
        {"read", [&] { return Keychain::read(service, account); }, Keychain::Status::Ok},
        {"remove", [&] { return Keychain::remove(service, account); }, Keychain::Status::Ok},
        {"read of nothing", [&] { return Keychain::read(service, account); }, Keychain::Status::NotFound},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<QObject> deletedLater = new QObject;
        QPointer<QObject> deletedByTimer = new QObject;
        bool queuedCallRan = false;
        bool timerFired = false;
        deletedLater->deleteLater();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&] { queuedCallRan = true; }, Qt::QueuedConnection);
        QTimer::singleShot(0, QCoreApplication::instance(), [&] {
            timerFired = true;
            deletedByTimer->deleteLater();
        });

        const Keychain::Result result = c.call();

        EXPECT_EQ(result.status, c.expected) << result.errorText.toStdString();
        EXPECT_FALSE(queuedCallRan);
        EXPECT_FALSE(timerFired);
        EXPECT_FALSE(deletedLater.isNull());
        EXPECT_FALSE(deletedByTimer.isNull());
        // All of it was due, and runs once the thread's own loop comes round.
        EXPECT_TRUE(runLoopUntil([&] {
            return queuedCallRan && timerFired && deletedLater.isNull() && deletedByTimer.isNull();
        }));
    }
}

// Threads without an event loop of their own are served as well, several at
// once and beside the main thread; a test hook answers on the calling thread.
TEST(Keychain, ServesCallsFromOtherThreads)
{
    const int threadCount = 4;
    std::vector<QString> services;
    for (int i = 0; i <= threadCount; ++i)
        services.push_back(uniqueService());
    std::vector<QStringList> failures(threadCount + 1);
    const auto roundTrip = [&](int index) {
        const QString &service = services[index];
        QStringList &failed = failures[index];
        const QString secret = QStringLiteral("secret %1").arg(index);
        for (int round = 0; round < 3; ++round) {
            if (!Keychain::writeText(service, QStringLiteral("acct"), secret).ok())
                failed << QStringLiteral("write");
            const Keychain::Result read = Keychain::read(service, QStringLiteral("acct"));
            if (!read.ok() || read.data != secret.toUtf8())
                failed << QStringLiteral("read: ") + read.errorText;
            if (!Keychain::remove(service, QStringLiteral("acct")).ok())
                failed << QStringLiteral("remove");
            if (Keychain::read(service, QStringLiteral("acct")).status != Keychain::Status::NotFound)
                failed << QStringLiteral("read after removal");
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i)
        threads.emplace_back(roundTrip, i);
    roundTrip(threadCount);
    for (std::thread &thread : threads)
        thread.join();
    for (int i = 0; i <= threadCount; ++i)
        EXPECT_TRUE(failures[i].isEmpty()) << "caller " << i << ": " << failures[i].join(QStringLiteral(", ")).toStdString();

    const QString service = uniqueService();
    Keychain::ScopedTestHook hook([](Keychain::Operation operation, const QString &,
                                     const QString &) -> std::optional<Keychain::Result> {
        if (operation == Keychain::Operation::Write)
            return Keychain::testFailure(9, QStringLiteral("Locked"));
        return std::nullopt;
    });
    Keychain::Result written;
    Keychain::Result read;
    std::thread caller([&] {
        written = Keychain::writeText(service, QStringLiteral("acct"), QStringLiteral("never"));
        read = Keychain::read(service, QStringLiteral("acct"));
    });
    caller.join();
    EXPECT_EQ(written.errorCode, 9);
    EXPECT_EQ(read.status, Keychain::Status::NotFound);
}

// A keyring that never answers: a private bus on which the Secret Service is
// being started but never comes up. The probe checks that calls fail after
// the wait, that calls meanwhile fail at once, that the keychain is served
// again once the backend gave up, and that the program ends cleanly with a
// request still unanswered.
TEST(Keychain, AKeyringThatNeverAnswersFailsTheCallsAndTheProgramStillEnds)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("services")));
    // The started program only watches the bus (so it ends with it) and never
    // takes the Secret Service's name; the bus gives up on it after 3 s.
    QFile service(dir.filePath(QStringLiteral("services/org.freedesktop.secrets.service")));
    ASSERT_TRUE(service.open(QIODevice::WriteOnly));
    service.write("[D-BUS Service]\n"
                  "Name=org.freedesktop.secrets\n"
                  "Exec=/bin/sh -c 'exec dbus-monitor --address \"$DBUS_STARTER_ADDRESS\" >/dev/null 2>&1'\n");
    service.close();
    QFile config(dir.filePath(QStringLiteral("bus.conf")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral(
                     "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                     " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig>\n"
                     "  <type>session</type>\n"
                     "  <listen>unix:dir=%1</listen>\n"
                     "  <servicedir>%2</servicedir>\n"
                     "  <policy context=\"default\">\n"
                     "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                     "    <allow eavesdrop=\"true\"/>\n"
                     "    <allow own=\"*\"/>\n"
                     "  </policy>\n"
                     "  <limit name=\"service_start_timeout\">3000</limit>\n"
                     "</busconfig>\n")
                     .arg(dir.path(), dir.filePath(QStringLiteral("services")))
                     .toUtf8());
    config.close();

    QProcess bus;
    bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config.fileName(),
                                              QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    ASSERT_TRUE(bus.waitForStarted(30000)) << bus.errorString().toStdString();
    QDeadlineTimer started(30000);
    while (!bus.canReadLine() && !started.hasExpired())
        bus.waitForReadyRead(100);
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    ASSERT_FALSE(address.isEmpty()) << bus.readAllStandardError().toStdString();

    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    probe.setProcessEnvironment(environment);
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QStringLiteral(QUILLMERE_KEYCHAIN_PROBE), {});
    ASSERT_TRUE(probe.waitForStarted(30000)) << probe.errorString().toStdString();
    const bool ended = probe.waitForFinished(120000);
    if (!ended) {
        probe.kill();
        probe.waitForFinished(30000);
    }
    const std::string output = probe.readAll().toStdString();
    EXPECT_TRUE(ended) << "the probe did not end\n" << output;
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(probe.exitCode(), 0) << output;

    bus.terminate();
    if (!bus.waitForFinished(30000)) {
        bus.kill();
        bus.waitForFinished(30000);
    }
}
