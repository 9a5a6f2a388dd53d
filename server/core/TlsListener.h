#pragma once

#include <QTcpServer>

// Hands every connection over as soon as it is accepted, as a QSslSocket whose
// handshake has not started, so that the server counts it against its address
// before spending anything on it. (Qt's QSslServer hands a connection over only
// after its handshake and takes at most 30 into handshakes at a time: one
// address that never finishes them keeps everyone else out.)
class TlsListener : public QTcpServer
{
    Q_OBJECT
public:
    using QTcpServer::QTcpServer;

protected:
    void incomingConnection(qintptr socketDescriptor) override;
};
