// Crowds of strangers held against the real server program for minutes,
// while users do what users do (not a test; figures for a person to read).
//
// For each program given (e.g. an older build, then this one), each crowd and
// each kind of port, it starts the program under a limit of open files, logs
// in two users and then, for as long as the crowd stays: one user pings every
// 0.5 s; every 4 s a user logs in from an address not used before and the
// other user downloads a file. It reports how long each took, the program's
// processor time, and (through the timer census loaded into it) the timers
// and objects it holds.
//
//   server_crowd_bench [--server PROGRAM]... [--crowd one|many|refused|none]...
//                      [--security plain|tls|both] [--seconds 75]
//
// Crowds: "one": one address keeps 200 connections, each one the server
// closes or turns away opened again at once; "many": 40 addresses × 32
// connections that ping and never log in, each closed one opened again a
// second later (file limit 1,024 for both); "refused": 300 addresses, one
// connection each, opened again at once, under a file limit of 64; "none":
// the users alone, for the everyday figures.
#include "Crowd.h"
#include "TestClient.h"

#include "core/ServerConfig.h"
#include "protocol/Protocol.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace protocol;

namespace {

// main makes one Run for each combination, and that Run writes a configuration into its own
// temporary directory, starts the server from it and learns the port from the server's log. Pings,
// downloads and logins are each timed on a thread of their own into a Samples object, while the
// main thread holds the crowd and reads processor time and census once a second. A few atomics
// order the threads: both users must be logged in before the crowd is made, and the probes begin
// only once it is there. The figures are printed after the probe threads are joined, and the
// destructor of Run ends the server.
constexpr qint32 kLobbyId = 2;
constexpr qint32 kFileId = 1;
// The size goes into the server's file record, the file written to disk and the check at the end
// of a download, so the three stay equal: 262,144 bytes.
constexpr qint64 kFileSize = 256 * 1024;
// How long a download waits before it counts as failed (a ping or a login: TestClient's 10 s).
constexpr int kProbeWaitMs = 20000;

struct CrowdPlan
{
    QString name;
    CrowdShape shape;
    int fileLimit = 1024;
};

// An unknown name falls back to "one" and is also printed as "one", so a mistyped crowd shows in
// the report.
CrowdPlan crowdPlan(const QString &name)
{
    // 1 × 200 unless named otherwise.
    CrowdPlan plan{name == QLatin1String("many") || name == QLatin1String("refused") || name == QLatin1String("none")
                       ? name
                       : QStringLiteral("one"),
                   CrowdShape(1, 200), 1024};
    plan.shape.firstAddress = 0x7f010001u; // 127.1.0.1
    plan.shape.reopenMs = 0;
    plan.shape.pingMs = 0;
    if (plan.name == QLatin1String("many")) {
        // This assignment replaces the whole shape, so the zero reopen and ping times set above
        // give way to CrowdShape's own defaults, and the first address has to be set again.
        plan.shape = CrowdShape(40, 32);
        plan.shape.firstAddress = 0x7f010001u;
    } else if (plan.name == QLatin1String("refused")) {
        // Only the two counts change here, so the reopen time of 0 set above stays in force.
        plan.shape.addresses = 300;
        plan.shape.perAddress = 1;
        plan.fileLimit = 64;
    } else if (plan.name == QLatin1String("none")) {
        // With no addresses the rest of exec() runs unchanged, and the crowd object exists but is
        // given nothing to hold.
        plan.shape.addresses = 0;
    }
    return plan;
}

// Times of one kind of probe, in milliseconds; -1 for one that failed.
class Samples
{
public:
    explicit Samples(const char *what) : m_what(what) { m_clock.start(); }
    // Called from a probe's thread. Failures and times above 2 s are printed at once with the
    // second they fell in, so that they can be matched with the server's log; the clock starts
    // when the Run is made, not when the crowd arrives.
    void add(qint64 ms)
    {
        std::lock_guard lock(m_mutex);
        m_values.push_back(ms);
        if (ms < 0 || ms > 2000)
            std::printf("  %s at %lld s: %s\n", m_what, m_clock.elapsed() / 1000,
                        ms < 0 ? "failed" : qPrintable(QStringLiteral("%1 ms").arg(ms)));
    }
    // Failed probes are counted apart and enter neither the median nor the slowest time. A time
    // equal to the bound is not over it: with a bound of 2,000 ms, the times 10, 2000, 2500 and -1
    // give 3 done, 1 over and 1 failed.
    QString summary(qint64 boundMs) const
    {
        std::lock_guard lock(m_mutex);
        int failed = 0;
        int over = 0;
        qint64 slowest = 0;
        std::vector<qint64> done;
        for (const qint64 v : m_values) {
            if (v < 0) {
                ++failed;
                continue;
            }
            over += v > boundMs;
            slowest = qMax(slowest, v);
            done.push_back(v);
        }
        std::sort(done.begin(), done.end());
        // For an even number of times this takes the upper of the two middle ones: 10, 20, 30, 40
        // gives 30. With nothing done it gives 0.
        const qint64 median = done.empty() ? 0 : done[done.size() / 2];
        return QStringLiteral("%1 done, median %2 ms, slowest %3 ms, over %4 s: %5, failed: %6")
            .arg(done.size())
            .arg(median)
            .arg(slowest)
            .arg(boundMs / 1000)
            .arg(over)
            .arg(failed);
    }

private:
    const char *m_what;
    QElapsedTimer m_clock;
    mutable std::mutex m_mutex;
    std::vector<qint64> m_values;
};

// User and system time the process has used since it started, in milliseconds, or -1 if it cannot
// be read. The value is a running total, so callers subtract two readings.
qint64 cpuMsOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The program's name stands in parentheses and may itself hold spaces or parentheses, so the
    // split starts after the last one. The first field is then the process state, and user and
    // system time are at 11 and 12.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    // The kernel counts in clock ticks: at 100 ticks a second, 250 ticks are 2,500 ms.
    return (fields[11].toLongLong() + fields[12].toLongLong()) * 1000 / ::sysconf(_SC_CLK_TCK);
}

// One reading of the census file; -1 means that there was none. The fields stand in the order of
// the numbers in the file, which readCensus() relies on.
struct Census
{
    qint64 objects = -1;
    qint64 singleShots = -1;
    qint64 running = -1;
};

// The census library writes a new file and renames it over the old one, so a read here finds a
// whole line, at most about a second old while the server runs normally. A missing file or another
// number of fields gives -1 for all three.
Census readCensus(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> fields = file.readAll().trimmed().split(' ');
    if (fields.size() != 3)
        return {};
    return {fields[0].toLongLong(), fields[1].toLongLong(), fields[2].toLongLong()};
}

class Run
{
public:
    Run(QString program, CrowdPlan crowd, bool tls, int seconds)
        : m_program(std::move(program)), m_crowd(std::move(crowd)), m_tls(tls), m_seconds(seconds)
    {
    }
    // The server is stopped and waited for here, before the members go, so that it no longer
    // writes into the directory when m_dir removes it.
    ~Run()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // Returns false if the server could not be set up or the two users could not log in. Probes
    // that fail later only show in the figures, and the run still counts as done.
    bool exec()
    {
        // With QUILLMERE_BENCH_KEEP set, the server's files (its log) stay for a look.
        if (qEnvironmentVariableIsSet("QUILLMERE_BENCH_KEEP")) {
            m_dir.setAutoRemove(false);
            std::printf("the server's files: %s\n", qPrintable(m_dir.path()));
        }
        // The order matters: the program reads the configuration at its start, and writeConfig()
        // also fills m_trusted, which the TLS connections need.
        if (!m_dir.isValid() || !writeConfig() || !startProgram())
            return false;
        // Each user's socket is made and used on the thread that drives it.
        std::atomic<int> ready{0};
        std::atomic<bool> failed{false};
        std::atomic<bool> crowdThere{false};
        std::atomic<bool> stop{false};
        // Lets go on failure too; otherwise a user who got in would wait for a crowd that is never
        // made, and the join below would hang.
        const auto waitForCrowd = [&] {
            while (!crowdThere && !failed)
                QThread::msleep(20);
        };
        std::thread pinger([&] {
            TestClient ann;
            if (!connect(ann, QHostAddress(QStringLiteral("127.0.0.2"))) || !ann.login("ann", "annpw"))
                failed = true;
            // Counted after `failed` is set, because the main thread looks at `failed` as soon as
            // both users are counted.
            ++ready;
            waitForCrowd();
            // Pings start 500 ms apart, not 500 ms after the last answer: one that took 30 ms is
            // followed by a sleep of 470 ms, and one that took 700 ms by none.
            for (QElapsedTimer next; !stop && !failed; QThread::msleep(quint64(qMax<qint64>(0, 500 - next.elapsed())))) {
                next.start();
                QElapsedTimer took;
                took.start();
                const bool ok = ann.call(Message(Command::Ping)).ok();
                m_pings.add(ok ? took.elapsed() : -1);
            }
        });
        std::thread downloader([&] {
            TestClient bob;
            if (!connect(bob, QHostAddress(QStringLiteral("127.0.0.3"))) || !bob.login("bob", "bobpw")
                || !bob.call(Message(Command::Join).setInteger("channelId", kLobbyId)).ok())
                failed = true;
            ++ready;
            waitForCrowd();
            while (!stop && !failed) {
                QElapsedTimer took;
                took.start();
                const bool ok = download(bob);
                m_downloads.add(ok ? took.elapsed() : -1);
                // Waits out the rest of the 4 s in short steps, so that `stop` is noticed within
                // about 50 ms. A download of 1,200 ms leaves 2,800 ms, and one longer than 4 s is
                // followed by the next at once.
                for (QDeadlineTimer wait(qMax<qint64>(0, 4000 - took.elapsed())); !stop && !wait.hasExpired();)
                    QThread::msleep(50);
            }
        });
        while (ready < 2)
            QThread::msleep(20);
        if (failed) {
            // Both threads see `failed` and end by themselves. They must be joined before the
            // return, as they use this function's variables and destroying a joinable std::thread
            // ends the program.
            pinger.join();
            downloader.join();
            std::printf("the users could not log in\n%s\n", qPrintable(log()));
            return false;
        }
        // The census is written once a second, so after 1.5 s the file should hold a reading taken
        // with both users logged in and no crowd yet.
        QThread::msleep(1500);
        const Census before = readCensus(censusPath());

        // Just one of the two is made, by m_tls; the other stays null.
        std::unique_ptr<Crowd> plainCrowd;
        std::unique_ptr<TlsCrowd> tlsCrowd;
        if (m_tls)
            tlsCrowd = std::make_unique<TlsCrowd>(m_port, m_crowd.shape, m_trusted, 4);
        else
            plainCrowd = std::make_unique<Crowd>(m_port, m_crowd.shape);
        // The log size, the processor time and the clock are read together once the crowd object
        // exists, so the rates below share nearly the same span.
        const qint64 logBefore = QFileInfo(m_dir.filePath("server.log")).size();
        const qint64 cpuBefore = cpuMsOf(m_process.processId());
        QElapsedTimer clock;
        clock.start();
        crowdThere = true;
        std::thread loginer([&] {
            // The thread starts only now, so no login is timed without the crowd. At one login
            // every 4 s, a run of 75 s makes about 19.
            for (int k = 0; !stop; ++k) {
                QElapsedTimer took;
                took.start();
                TestClient newcomer;
                const bool ok = connect(newcomer, QHostAddress(0x7f020001u + quint32(k))) && newcomer.login("ann", "annpw");
                m_logins.add(ok ? took.elapsed() : -1);
                for (QDeadlineTimer wait(qMax<qint64>(0, 4000 - took.elapsed())); !stop && !wait.hasExpired();)
                    QThread::msleep(50);
            }
        });
        qint64 busiestSecond = 0;
        Census most;
        qint64 lastCpu = cpuBefore;
        for (int s = 0; s < m_seconds; ++s) {
            QThread::msleep(1000);
            const qint64 cpu = cpuMsOf(m_process.processId());
            // The difference of two running totals is the time used in this second; it can pass
            // 1,000 ms when several threads of the server are busy.
            busiestSecond = qMax(busiestSecond, cpu - lastCpu);
            lastCpu = cpu;
            const Census now = readCensus(censusPath());
            // A reading that failed is -1 and so never lowers the highest value seen.
            most.objects = qMax(most.objects, now.objects);
            most.singleShots = qMax(most.singleShots, now.singleShots);
            most.running = qMax(most.running, now.running);
        }
        // The end figures are taken before `stop` is set, so the time spent joining the threads
        // does not stretch the span they are divided by.
        const qint64 crowdMs = clock.elapsed();
        const qint64 cpuUsed = cpuMsOf(m_process.processId()) - cpuBefore;
        const qint64 logGrowth = QFileInfo(m_dir.filePath("server.log")).size() - logBefore;
        const Census end = readCensus(censusPath());
        const qint64 opened = m_tls ? tlsCrowd->opened() : plainCrowd->opened();
        stop = true;
        // A probe under way is finished first, which can take as long as its own time limits. The
        // crowd is let go only after the joins, so these last probes are still timed against it.
        pinger.join();
        loginer.join();
        downloader.join();
        plainCrowd.reset();
        tlsCrowd.reset();

        std::printf("%s, crowd \"%s\" (%d × %d), %s, file limit %d, %lld s\n", qPrintable(m_program),
                    qPrintable(m_crowd.name), m_crowd.shape.addresses, m_crowd.shape.perAddress, m_tls ? "TLS" : "plain",
                    m_crowd.fileLimit, crowdMs / 1000);
        std::printf("  pings:     %s\n", qPrintable(m_pings.summary(2000)));
        std::printf("  logins:    %s\n", qPrintable(m_logins.summary(5000)));
        std::printf("  downloads: %s\n", qPrintable(m_downloads.summary(5000)));
        // Processor time over elapsed time: 30,000 ms in 75,000 ms is 40 %. The busiest second is
        // in ms of 1,000, so dividing by 10 makes it a percentage: 850 ms is 85 %.
        std::printf("  server processor time: %.0f %% of a core (busiest second %lld %%)\n",
                    100.0 * double(cpuUsed) / double(crowdMs), busiestSecond / 10);
        std::printf("  single-shot timers waiting: %lld before the crowd, at most %lld, %lld at its end; "
                    "QTimers running at most %lld; QObjects %lld before, at most %lld\n",
                    before.singleShots, most.singleShots, end.singleShots, most.running, before.objects,
                    most.objects);
        // Counts are multiplied by 1,000 before the division to keep whole numbers exact enough:
        // 150,000 connections in 75,000 ms are 2,000 a second.
        std::printf("  crowd connections opened: %lld (%lld a second); log grew %lld bytes a second\n", opened,
                    opened * 1000 / crowdMs, logGrowth * 1000 / crowdMs);
        const QStringList lines = log().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        std::printf("  its last log lines:\n");
        for (const QString &line : lines.mid(qMax<qsizetype>(0, lines.size() - 4)))
            std::printf("    %s\n", qPrintable(line.left(160)));
        std::fflush(stdout);
        return true;
    }

private:
    QString censusPath() const { return m_dir.filePath("census"); }

    // Reads the whole log anew at each call, the server's standard output and error together;
    // empty if the file cannot be opened.
    QString log() const
    {
        QFile file(m_dir.filePath("server.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    bool connect(TestClient &client, const QHostAddress &source)
    {
        return m_tls ? client.connectEncrypted(m_port, m_trusted, source) : client.connectTo(m_port, source);
    }

    // A download takes two connections: the logged-in user asks and gets a token, then a second
    // connection from the same address shows that token instead of logging in and receives the raw
    // bytes. The caller's time covers all of it.
    bool download(TestClient &user)
    {
        const TestClient::Reply reply =
            user.call(Message(Command::Download).setInteger("channelId", kLobbyId).setInteger("fileId", kFileId));
        if (!reply.ok() || reply.only(Event::TransferReady).size() != 1)
            return failure("download: no answer to the command");
        TestClient transfer;
        if (!connect(transfer, QHostAddress(QStringLiteral("127.0.0.3"))))
            return failure("download: no welcome on the transfer connection");
        transfer.send(Message(Command::Transfer).setString("token", reply.only(Event::TransferReady).first().string("token")));
        if (!transfer.waitFor(Event::TransferStart, kProbeWaitMs))
            return failure("download: no start");
        // A short read counts as a failure. The start and the bytes are each given kProbeWaitMs,
        // so a slow download can take longer than that in all.
        if (transfer.readRaw(kFileSize, kProbeWaitMs).size() != kFileSize)
            return failure("download: cut short");
        return true;
    }

    // Keeps the temporary directory after the run, so that the log can be read, and returns false
    // so that callers can report and leave in one statement.
    bool failure(const char *what)
    {
        m_dir.setAutoRemove(false);
        std::printf("  %s (the server's files are kept in %s)\n", what, qPrintable(m_dir.path()));
        std::fflush(stdout);
        return false;
    }

    // Writes all the server needs into m_dir: two accounts, a lobby holding one file, and for TLS
    // a key and certificate. False if any step fails.
    bool writeConfig()
    {
        ServerConfig config;
        config.host = QStringLiteral("127.0.0.1");
        config.dataDir = m_dir.filePath("data");
        config.configPath = m_dir.filePath("server.json");
        const auto account = [](const QString &name, const QString &password) {
            ServerAccount a;
            a.account.username = name;
            a.account.userType = UserType::Default;
            a.account.userRights = UserRight::DefaultRights;
            a.password = PasswordHash::make(password);
            return a;
        };
        config.accounts = {account("ann", "annpw"), account("bob", "bobpw")};
        ServerChannelConfig root;
        root.channel.path = QStringLiteral("/");
        root.channel.channelId = 1;
        ServerChannelConfig lobby;
        lobby.channel.path = QStringLiteral("/Lobby/");
        lobby.channel.name = QStringLiteral("Lobby");
        lobby.channel.channelId = kLobbyId;
        lobby.files = {RemoteFileRecord{kLobbyId, kFileId, QStringLiteral("probe.bin"), kFileSize, QString()}};
        config.channels = {root, lobby};
        if (!QDir().mkpath(config.dataDir + QStringLiteral("/files/%1").arg(kLobbyId)))
            return false;
        // The path is built from the channel number and must agree with the record above, in name
        // and size, for the download to find its file.
        QFile file(config.dataDir + QStringLiteral("/files/%1/probe.bin").arg(kLobbyId));
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(kFileSize, 'q')) != kFileSize)
            return false;
        file.close();
        if (m_tls) {
            QProcess openssl;
            openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", m_dir.filePath("key.pem"),
                                      "-out", m_dir.filePath("cert.pem"), "-days", "2", "-subj", "/CN=localhost",
                                      "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"});
            if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
                return false;
            config.certificatePath = m_dir.filePath("cert.pem");
            config.keyPath = m_dir.filePath("key.pem");
            QFile cert(config.certificatePath);
            if (!cert.open(QIODevice::ReadOnly))
                return false;
            // Being self-signed, the server's certificate is itself what the clients must trust.
            // In a plain run this list stays empty.
            m_trusted = QSslCertificate::fromData(cert.readAll(), QSsl::Pem);
        }
        QString error;
        if (!config.save(&error)) {
            std::printf("%s\n", qPrintable(error));
            return false;
        }
        return true;
    }

    bool startProgram()
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(m_dir.filePath("server.log"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The census library is loaded into the server alone, not into this program, and writes to
        // the file that readCensus() reads.
        environment.insert("LD_PRELOAD", QStringLiteral(QUILLMERE_TIMER_CENSUS));
        environment.insert("QUILLMERE_CENSUS_FILE", censusPath());
        m_process.setProcessEnvironment(environment);
        const int limit = m_crowd.fileLimit;
        // Runs in the child between fork and exec, so the limit binds the server and not this
        // program, which needs many more files. Soft and hard limit are both set, so an ordinary
        // process cannot raise it again.
        m_process.setChildProcessModifier([limit] {
            const rlimit files{rlim_t(limit), rlim_t(limit)};
            ::setrlimit(RLIMIT_NOFILE, &files);
        });
        m_process.start(m_program, {"--config", m_dir.filePath("server.json"), "--port", "0"});
        if (!m_process.waitForStarted(10000))
            return false;
        QRegularExpressionMatch match;
        // Port 0 leaves the choice of port to the system, so the real one is taken from the log,
        // looked at every 50 ms for up to 30 s: "TCP 40123" gives 40123.
        for (QDeadlineTimer deadline(30000); !deadline.hasExpired() && !match.hasMatch(); QThread::msleep(50))
            match = QRegularExpression("TCP (\\d+)").match(log());
        if (!match.hasMatch()) {
            std::printf("the program did not start:\n%s\n", qPrintable(log()));
            return false;
        }
        m_port = quint16(match.captured(1).toUInt());
        return true;
    }

    QString m_program;
    CrowdPlan m_crowd;
    bool m_tls;
    int m_seconds;
    // Declared before m_process and therefore destroyed after it.
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QList<QSslCertificate> m_trusted;
    Samples m_pings{"ping"};
    Samples m_logins{"login"};
    Samples m_downloads{"download"};
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList programs;
    QStringList crowds;
    QString security = QStringLiteral("both");
    int seconds = 75;
    const QStringList args = app.arguments();
    // Options are read in pairs. An unknown option is skipped with its value, and a last option
    // without a value is ignored.
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--server"))
            programs << args[i + 1];
        else if (args[i] == QLatin1String("--crowd"))
            crowds << args[i + 1];
        else if (args[i] == QLatin1String("--security"))
            security = args[i + 1];
        else if (args[i] == QLatin1String("--seconds"))
            seconds = args[i + 1].toInt();
    }
    if (programs.isEmpty())
        programs << QStringLiteral(QUILLMERE_SERVER_BINARY);
    if (crowds.isEmpty())
        crowds << "one" << "many" << "refused";
    // The crowd's connections and the server's, many thousands a second.
    const rlimit files{65536, 65536};
    ::setrlimit(RLIMIT_NOFILE, &files);
    bool allRan = true;
    for (const QString &crowd : crowds) {
        const CrowdPlan plan = crowdPlan(crowd);
        // Any value of --security other than "plain" or "tls" runs both kinds.
        for (const bool tls : {false, true}) {
            if ((tls && security == QLatin1String("plain")) || (!tls && security == QLatin1String("tls")))
                continue;
            // The programs are the innermost loop, so the runs to be compared follow one another
            // and their reports stand together. Each Run ends its server before the next one
            // starts.
            for (const QString &program : programs) {
                Run run(program, plan, tls, seconds);
                // exec() stands first, so a run that failed does not keep the later ones from
                // running; it only turns the exit code to 1.
                allRan = run.exec() && allRan;
            }
        }
    }
    return allRan ? 0 : 1;
}
