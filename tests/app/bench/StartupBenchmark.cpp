// Figures of the whole program, printed (run by hand, not by CTest):
//   - the time from the process's start to the first shown main window;
//   - the resident memory of the client idle, and connected to a demo server
//     on which 100 other users are logged in.
// The server runs as the quillmere-server program and the other users in a
// second process (this program with --peers), so the memory read here is the
// client's alone.
// Usage: app_startup_benchmark [--users N]
#include "app/QuillmereApp.h"
#include "session/ControllerTestSupport.h"
#include "ui/main/SavedServersWindowController.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <cstdio>
#include <ctime>
#include <memory>
#include <unistd.h>

namespace {

// Milliseconds since the process started, from the kernel's own record.
double millisecondsSinceProcessStart()
{
    // The file is a single line of text that the kernel produces when it is read; if it cannot be
    // opened, the caller gets -1 instead of a time.
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // The command name stands in parentheses and may hold spaces or a closing parenthesis itself,
    // so a plain split by spaces could shift the fields. Taking what follows the last parenthesis
    // makes index 0 the process state, which is field 3, and index 19 field 22.
    const QList<QByteArray> fields = stat.readAll().split(')').last().trimmed().split(' ');
    // Field 22 of the file (starttime) is the 20th after the command's closing parenthesis.
    const double startTicks = fields.value(19).toDouble();
    // The start time is counted from boot with suspended time included, so the clock must be
    // CLOCK_BOOTTIME; CLOCK_MONOTONIC stops during suspend and would give too small a difference.
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    // The start time is in clock ticks, which limits the precision: at 100 ticks per second it
    // moves in steps of 10 ms.
    const double ticksPerSecond = double(sysconf(_SC_CLK_TCK));
    return (double(now.tv_sec) + double(now.tv_nsec) / 1e9 - startTicks / ticksPerSecond) * 1000.0;
}

// Takes the VmRSS line of the status file, which counts in units of 1024 bytes. "VmRSS:  204800
// kB" loses its six-character label, the first word left is 204800, and the result is 200. An
// unreadable file or a missing line gives -1.
double residentMebibytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

// Port 0 lets the system pick an unused port. The probe stops listening when it goes out of scope,
// which leaves the port for the server to bind.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The other users: log in, join the lobby, then stay until standard input closes.
int runPeers(quint16 port, int count)
{
    // The vector keeps the clients alive until the function returns; a client held only by the
    // loop would be destroyed at the end of its pass.
    std::vector<std::unique_ptr<PeerClient>> peers;
    for (int i = 0; i < count; ++i) {
        auto peer = std::make_unique<PeerClient>();
        // The peers share the one account of the server's configuration and differ only in the
        // last argument, "Peer 1", "Peer 2" and so on. One failure ends the process without the
        // "ready" line, which the parent takes as failure.
        if (!peer->login(port, QStringLiteral("peer"), QStringLiteral("peer"), QStringLiteral("Peer %1").arg(i + 1))
            || !peer->joinPath(QStringLiteral("/Lobby/")))
            return 1;
        peers.push_back(std::move(peer));
    }
    std::printf("ready\n");
    // Output to a pipe is buffered, so without the flush the parent would not see the line and
    // would wait until its time limit.
    std::fflush(stdout);
    char byte = 0;
    // The bytes themselves do not matter. The read returns 0 once the parent closes its end of the
    // pipe, also when the parent has died, so the peers do not outlive it.
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}

// Keeps the event loop turning for the given time, so that timers and socket events of the client
// are handled meanwhile; a plain sleep would hold them up and the memory read afterwards would
// miss their work.
void settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!timer.hasExpired(milliseconds))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

} // namespace

int main(int argc, char **argv)
{
    // The peer role is decided before any QApplication exists, so that process builds no user
    // interface. The arguments are the flag, the port and the number of users.
    if (argc == 4 && qstrcmp(argv[1], "--peers") == 0)
        return runPeers(quint16(QByteArray(argv[2]).toUInt()), QByteArray(argv[3]).toInt());
    int users = 100;
    if (argc == 3 && qstrcmp(argv[1], "--users") == 0)
        users = QByteArray(argv[2]).toInt();
    // The platform plugin is chosen when QApplication is constructed, so this has to come first. A
    // value set by the caller is kept, which allows a run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication application(argc, argv);
    QuillmereApp::configureApplication();
    QTemporaryDir state;
    AppDelegateEnvironment environment;
    // Settings live in the temporary directory, so a run starts from defaults and leaves the
    // user's own settings file alone.
    environment.userDefaultsFile = state.filePath(QStringLiteral("settings.ini"));
    environment.passwordServiceName =
        QStringLiteral("com.tolvark.quillmere.benchmark.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto app = std::make_unique<QuillmereApp>(environment);
    app->appDelegate().preferencesStore().updateSoundNotificationsEnabled(false);
    app->launch();
    QWidget *window = app->appDelegate().savedServersWindowController();
    // The start-up time is read only after the window is exposed, and before settle(), whose two
    // seconds would otherwise count as start-up.
    if (!window || !QTest::qWaitForWindowExposed(window))
        return 1;
    std::printf("start-up to the first shown window: %s ms\n",
                qPrintable(QString::number(millisecondsSinceProcessStart(), 'f', 1)));
    settle(2000);
    std::printf("resident memory, idle: %s MiB\n", qPrintable(QString::number(residentMebibytes(), 'f', 1)));

    // A demo server with room for everyone, and the other users in a process of their own.
    const quint16 port = freePort();
    QJsonObject account{{QStringLiteral("username"), QStringLiteral("peer")},
                        {QStringLiteral("password"), QStringLiteral("peer")},
                        {QStringLiteral("userType"), 1},
                        {QStringLiteral("userRights"), 12588551}};
    // The limits leave room for more than the peers, because the measured client connects from the
    // same address with the same account: 100 users give a limit of 110.
    const QJsonObject config{
        {QStringLiteral("host"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("tcpPort"), port},
        {QStringLiteral("passwordIterations"), 1000},
        {QStringLiteral("maxConnectionsPerAddress"), users + 10},
        {QStringLiteral("loginChecksPerAddress"), users + 10},
        {QStringLiteral("dataDir"), state.filePath(QStringLiteral("data"))},
        {QStringLiteral("server"),
         QJsonObject{{QStringLiteral("name"), QStringLiteral("Benchmark server")},
                     {QStringLiteral("maxUsers"), users + 10},
                     {QStringLiteral("maxLoginsPerIPAddress"), 0},
                     {QStringLiteral("loginDelayMSec"), 0}}},
        {QStringLiteral("accounts"), QJsonArray{account}},
        {QStringLiteral("channels"), QJsonArray{QJsonObject{{QStringLiteral("path"), QStringLiteral("/")}},
                                                QJsonObject{{QStringLiteral("path"), QStringLiteral("/Lobby/")}}}}};
    QFile configFile(state.filePath(QStringLiteral("server.json")));
    if (!configFile.open(QIODevice::WriteOnly))
        return 1;
    configFile.write(QJsonDocument(config).toJson());
    // Closing flushes the buffered text to disk, so the server finds the whole configuration when
    // it starts.
    configFile.close();
    QProcess server;
    server.start(QStringLiteral(QUILLMERE_SERVER_PROGRAM), {QStringLiteral("--config"), configFile.fileName()});
    QProcess peers;
    if (!server.waitForStarted())
        return 1;
    // A started process is not yet a listening one; the pause gives the server time to open its
    // port before the peers connect.
    settle(500);
    peers.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--peers"), QString::number(port), QString::number(users)});
    // Waits up to two minutes for the peers' "ready". A peer process that exits early also ends
    // the wait, and then there is no such line to read.
    if (!peers.waitForReadyRead(120000) || !peers.readLine().startsWith("ready")) {
        std::fprintf(stderr, "the other users did not log in\n");
        return 1;
    }

    SavedServerRecord record;
    record.id = QUuid::createUuid();
    record.name = QStringLiteral("Benchmark server");
    record.host = QStringLiteral("127.0.0.1");
    record.tcpPort = port;
    record.udpPort = port;
    record.username = QStringLiteral("peer");
    bool connected = false;
    app->appDelegate().connectionController().connect(
        record, QStringLiteral("peer"), {}, [&](const std::optional<TeamTalkConnectionError> &error) {
            connected = !error;
            if (error)
                std::fprintf(stderr, "connect failed: %s\n", qPrintable(error->errorDescription()));
        });
    // The callback reports the login, but the user list can fill later. The count has to exceed
    // the number of peers because the client is listed as well: with 100 peers it waits for 101.
    if (!waitUntil([&] {
            const auto &session = app->appDelegate().connectionController().sessionSnapshot();
            return connected && session && AppDelegate::flattenedUsers(session->rootChannels).size() > users;
        }, 60000))
        return 1;
    settle(3000);
    std::printf("resident memory, connected with %d other users: %s MiB\n", users,
                qPrintable(QString::number(residentMebibytes(), 'f', 1)));

    // The client shuts down first, while its server still runs; then the peers leave, and the
    // server goes last.
    app->appDelegate().applicationWillTerminate();
    // This ends the peers' read loop, so they return normally.
    peers.closeWriteChannel();
    peers.waitForFinished(10000);
    server.terminate();
    server.waitForFinished(10000);
    // std::_Exit runs no destructors and does not flush the standard streams, so the application
    // is destroyed and the output flushed by hand before it.
    app.reset();
    std::fflush(nullptr);
    std::_Exit(0);
}
