/*
 * Runs the conference server as a command-line program: options are laid over an optional JSON
 * configuration, stop signals are hooked up, the server starts, and the event loop waits until it
 * is told to quit. On Unix the signal handler writes a byte into a socket pair, and a notifier on
 * the other end quits the loop. The exit code is 2 for a bad configuration file or port and 1 when
 * starting fails.
 */
#include "core/ConferenceServer.h"
#include "core/ServerConfig.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Filled by main() before the handler is installed: the handler writes to index 0 and the notifier
// watches index 1.
int g_signalPipe[2] = {-1, -1};

// Only write() is safe in a signal handler; the event loop reads the other end.
void onStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signalPipe[0], &byte, 1);
}
} // namespace
#endif

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quillmere-server"));
    QCoreApplication::setApplicationVersion(QStringLiteral("0.1.0"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Small conference server for the Quillmere client (test and demo use).\n"
        "Without --config it starts with a root channel only and no accounts."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption configOption(
        QStringLiteral("config"),
        QStringLiteral("JSON configuration file: accounts, channels, bans, server properties, TLS "
                       "certificate and key. \"save config\" writes back to it (passwords hashed). "
                       "One server per file."),
        QStringLiteral("file"));
    const QCommandLineOption hostOption(
        QStringLiteral("host"),
        QStringLiteral("Address to listen on for this run (default 0.0.0.0, or the file's); never saved."),
        QStringLiteral("address"));
    const QCommandLineOption portOption(
        QStringLiteral("port"),
        QStringLiteral("TCP port for this run, also used as the UDP port (default 10333, 0 = any free); never saved."),
        QStringLiteral("port"));
    const QCommandLineOption dataOption(
        QStringLiteral("data-dir"),
        QStringLiteral("Folder for channel files for this run (default: the file's, else ./data); never saved."),
        QStringLiteral("folder"));
    parser.addOptions({configOption, hostOption, portOption, dataOption});
    // Ends the program itself for --help, --version or an unknown option, so the code below runs
    // only with options that parsed.
    parser.process(app);

    ServerConfig config;
    // The file is loaded first, so that the options below override its values.
    if (parser.isSet(configOption)) {
        QString error;
        auto loaded = ServerConfig::loadFile(parser.value(configOption), &error);
        if (!loaded) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 2;
        }
        config = *loaded;
    }
    if (parser.isSet(hostOption))
        config.host = parser.value(hostOption);
    if (parser.isSet(portOption)) {
        bool ok = false;
        // toUInt() clears ok for text that is no number or is negative. The upper limit matters
        // because the cast to quint16 would turn 65536 into 0, which asks for any free port.
        const uint port = parser.value(portOption).toUInt(&ok);
        if (!ok || port > 65535) {
            std::fprintf(stderr, "Invalid port %s\n", qPrintable(parser.value(portOption)));
            return 2;
        }
        config.tcpPort = quint16(port);
        // Replaces a UDP port from the file as well, since --port stands for both.
        config.udpPort = -1;
    }
    if (parser.isSet(dataOption))
        config.dataDir = QDir(parser.value(dataOption)).absolutePath();
    // Still empty when neither the file nor the option named a folder; the default is then taken
    // relative to the current directory.
    if (config.dataDir.isEmpty())
        config.dataDir = QDir(QStringLiteral("data")).absolutePath();

    // Stop cleanly on Ctrl+C or SIGTERM, from before the banner on: whoever
    // waits for it may stop the program at once.
#ifdef Q_OS_UNIX
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0) {
        std::perror("socketpair");
        return 1;
    }
    // A signal that comes before app.exec() is not lost: its byte stays in the socket, and the
    // notifier fires once the loop runs.
    QSocketNotifier stopNotifier(g_signalPipe[1], QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    // The handlers are installed after the socket pair exists; before that, the handler would
    // write to descriptor -1 and the stop would be lost.
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM})
        sigaction(sig, &action, nullptr);
#else
    for (int sig : {SIGINT, SIGTERM})
        std::signal(sig, [](int) { QCoreApplication::quit(); });
#endif
    ConferenceServer server(config);
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    // The ports come from the server, not from config, because port 0 is resolved only when it
    // starts.
    std::printf("quillmere-server listening on TCP port %u, UDP port %u\n", server.tcpPort(), server.udpPort());
    // Output to a pipe is buffered, so without the flush a program waiting for this line might not
    // see it while the server runs.
    std::fflush(stdout);

    const int rc = app.exec();
    server.stop();
    return rc;
}
