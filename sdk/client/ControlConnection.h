#pragma once

#include "protocol/LineReader.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <functional>
#include <utility>

class QSslSocket;
class QTimer;

// The command connection to the server. Lives on the instance's network thread.
class ControlConnection : public QObject
{
    Q_OBJECT
public:
    enum class LineResult { Handled, Established, Fatal };
    struct Callbacks
    {
        std::function<LineResult(const QByteArray &line)> line;
        // Event code (15, 20 or 30) when the connection ends on its own.
        std::function<void(int event)> ended;
        // A line of the established session was too long and was thrown away.
        std::function<void()> lineDropped;
    };

    explicit ControlConnection(Callbacks callbacks, QObject *parent = nullptr);
    ~ControlConnection() override;

    void open(const QString &host, quint16 port, bool encrypted, const QList<QSslCertificate> &trusted);
    void send(const QByteArray &line);
    // Ends the connection without reporting anything.
    void close();
    // Ends the established connection as lost (event 30), as if the server had
    // closed it: for a path that has gone silent without closing.
    void endAsLost() { fail(30); }
    // Whether anything came from the server since the last call.
    bool takeHeard() { return std::exchange(m_heard, false); }
    // The server's address, where its UDP port is too; null when not connected.
    QHostAddress peerAddress() const;
    // Verifies the server against the system's and the given certificates.
    static QSslConfiguration clientTlsConfiguration(const QList<QSslCertificate> &trusted);

private:
    void onReadyRead();
    void fail(int event);

    Callbacks m_callbacks;
    QSslSocket *m_socket = nullptr;
    QTimer *m_handshakeTimer = nullptr;
    protocol::LineReader m_reader;
    bool m_encrypted = false;
    bool m_established = false;
    bool m_finished = true;
    bool m_heard = false;
};
