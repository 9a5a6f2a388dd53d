/*
 * Wraps each accepted descriptor in a QSslSocket and queues it as pending.
 */
#include "core/TlsListener.h"

#include <QSslSocket>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <unistd.h>
#endif

void TlsListener::incomingConnection(qintptr socketDescriptor)
{
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        // The socket did not take the descriptor, so it is closed here.
        delete socket;
#ifdef Q_OS_WIN
        ::closesocket(SOCKET(socketDescriptor));
#else
        ::close(int(socketDescriptor));
#endif
        return;
    }
    addPendingConnection(socket);
}
