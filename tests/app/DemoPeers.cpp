// Two people in the lobby of a conference server, for the README's picture of
// the connected view: they log in anonymously and join the lobby; once the
// named user is in the lobby too, each says a line in the channel. Prints
// "ready" then and stays until it is ended.
// Usage: app_demo_peers PORT USERNAME TIMEOUT_SECONDS
// Exit status 1 when the user never came to the lobby, 2 on bad arguments.
#include "session/ControllerTestSupport.h"

#include <QElapsedTimer>
#include <QString>
#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    const quint16 port = quint16(QString::fromLocal8Bit(argv[1]).toUInt());
    const QString username = QString::fromLocal8Bit(argv[2]);
    const qint64 timeoutMs = QString::fromLocal8Bit(argv[3]).toLongLong() * 1000;
    const QString lobby = QStringLiteral("/Lobby/");
    PeerClient ada;
    PeerClient ben;
    if (!ada.login(port, QString(), QString(), QStringLiteral("Ada")) || !ada.joinPath(lobby) ||
        !ben.login(port, QString(), QString(), QStringLiteral("Ben")) || !ben.joinPath(lobby)) {
        std::printf("the peers could not join %s\n", qPrintable(lobby));
        return 1;
    }
    const qint32 lobbyID = TT_GetChannelIDFromPath(ada.instance(), lobby.toUtf8().constData());
    QElapsedTimer timer;
    timer.start();
    const auto userInLobby = [&] {
        User user;
        std::memset(&user, 0, sizeof user);
        return TT_GetUserByUsername(ada.instance(), username.toUtf8().constData(), &user) &&
               user.nChannelID == lobbyID;
    };
    while (!userInLobby()) {
        if (timer.hasExpired(timeoutMs)) {
            std::printf("%s never came to %s\n", qPrintable(username), qPrintable(lobby));
            return 1;
        }
        ada.waitFor([](const TTMessage &) { return false; }, 200);
        ben.waitFor([](const TTMessage &) { return false; }, 10);
    }
    ada.sendText(MSGTYPE_CHANNEL, 0, lobbyID, QStringLiteral("Hello and welcome to the demo server!"));
    ben.sendText(MSGTYPE_CHANNEL, 0, lobbyID, QStringLiteral("The meeting starts in five minutes."));
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        ada.waitFor([](const TTMessage &) { return false; }, 200);
        ben.waitFor([](const TTMessage &) { return false; }, 200);
    }
}
