#pragma once

#include "protocol/LineReader.h"
#include "protocol/Message.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QTcpSocket>

class LogSummary;

// One TCP (or TLS) connection: splits input into lines, applies the flood
// limits and reports its end once. Teardown is always deferred to the event
// loop so that callers may send to many connections while one fails.
class Connection : public QObject
{
    Q_OBJECT
public:
    struct Limits
    {
        int commandsPerSecond = 100;
        int commandBurst = 1000;
        qint64 maxOutputQueueBytes = 16 * 1024 * 1024;
    };
    struct Counters
    {
        qint64 bytesSent = 0;
        qint64 bytesReceived = 0;
        // Lines, for the packet counters of the statistics.
        qint64 linesSent = 0;
        qint64 linesReceived = 0;
    };

    Connection(QTcpSocket *socket, const Limits &limits, Counters *counters, QObject *parent = nullptr);
    ~Connection() override;

    // The address as the server counts it (an IPv4 address mapped into IPv6 as IPv4).
    static QString addressOf(const QTcpSocket &socket);

    // Starts the TLS handshake of a socket accepted as a QSslSocket; encrypted()
    // tells when it is done. A failed handshake ends the connection.
    void startEncryption(const QSslConfiguration &configuration);
    bool isHandshaking() const { return m_handshaking; }
    qint64 msSinceAccepted() const { return m_accepted.elapsed(); }

    // Dropped silently once the connection is closing.
    void send(const protocol::Message &message);
    // Raw transfer data; not bound by the output limit (the sender paces it).
    void sendRaw(const QByteArray &data);
    // From now on incoming bytes arrive through rawReceived().
    void setRawMode();
    bool isRawMode() const { return m_rawMode; }
    // While paused no further lines are taken (the peer waits for an answer
    // that comes later); unread input stays in the socket, so a peer that
    // keeps sending meets TCP's own back-pressure.
    void pause();
    void resume();
    bool isPaused() const { return m_paused; }
    // Closes once what is queued has gone out. A peer that never reads would
    // hold it for good: the owner's periodic check aborts one that has been
    // closing too long (see msSinceCloseAsked()), so that nothing of a
    // connection (no timer, no queued call) outlives it.
    void closeAfterFlush();
    void abort(const QString &reason);
    bool isClosing() const { return m_closing; }
    // Since closeAfterFlush() was asked for; -1 when it was not.
    qint64 msSinceCloseAsked() const { return m_closeAsked.isValid() ? m_closeAsked.elapsed() : -1; }
    QString peerAddress() const { return m_peerAddress; }
    bool isEncrypted() const;
    qint64 bytesToWrite() const;
    // Time since the peer last sent anything (bytes the peer's system takes
    // prove nothing: on a dead path it keeps taking them for many minutes).
    qint64 msSinceActivity() const { return m_activity.elapsed(); }
    // The clock of the deadline to log in; it starts with the welcome, and
    // nothing the peer sends before its login moves it.
    void startLoginClock() { m_loginClock.start(); }
    qint64 msSinceLoginClock() const { return m_loginClock.isValid() ? m_loginClock.elapsed() : 0; }
    // Where the lines about dropping this connection are kept in bounds.
    void setLogSummary(LogSummary *summary) { m_logSummary = summary; }

signals:
    void encrypted(Connection *connection);
    void lineReceived(Connection *connection, const QByteArray &line);
    void rawReceived(Connection *connection, const QByteArray &data);
    void bytesWritten(Connection *connection);
    void closed(Connection *connection);

private:
    void onReadyRead();
    void onDisconnected();
    bool takeCommandToken();

    QPointer<QTcpSocket> m_socket;
    Limits m_limits;
    Counters *m_counters;
    protocol::LineReader m_reader;
    QString m_peerAddress;
    QElapsedTimer m_activity;
    QElapsedTimer m_accepted;
    QElapsedTimer m_loginClock;
    QElapsedTimer m_closeAsked;
    LogSummary *m_logSummary = nullptr;
    bool m_handshaking = false;
    QElapsedTimer m_bucketClock;
    double m_tokens;
    bool m_rawMode = false;
    bool m_paused = false;
    bool m_closing = false;
    bool m_closedEmitted = false;
};
