// Tells whether a user is logged in on a conference server: logs in as the
// demo administrator and looks for the user until a deadline.
// Usage: app_demo_probe PORT USERNAME TIMEOUT_SECONDS
// Exit status 0 when the user was seen, 1 when not, 2 on bad arguments.
#include "session/ControllerTestSupport.h"

#include <QElapsedTimer>
#include <QString>
#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    const quint16 port = quint16(QString::fromLocal8Bit(argv[1]).toUInt());
    const QString username = QString::fromLocal8Bit(argv[2]);
    const qint64 timeoutMs = QString::fromLocal8Bit(argv[3]).toLongLong() * 1000;
    QElapsedTimer timer;
    timer.start();
    while (!timer.hasExpired(timeoutMs)) {
        // The server may still be starting: try the login again until the deadline.
        auto probe = std::make_unique<PeerClient>();
        if (!probe->login(port, QStringLiteral("demo"), QStringLiteral("demo"), QStringLiteral("probe"))) {
            probe->waitFor([](const TTMessage &) { return false; }, 500);
            continue;
        }
        while (!timer.hasExpired(timeoutMs)) {
            if (probe->userIDByName(username) > 0) {
                std::printf("%s is logged in\n", qPrintable(username));
                return 0;
            }
            probe->waitFor([](const TTMessage &) { return false; }, 200);
        }
    }
    std::printf("%s never logged in\n", qPrintable(username));
    return 1;
}
