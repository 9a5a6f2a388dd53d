#pragma once

#include "protocol/LineReader.h"
#include "protocol/Message.h"

#include <QHostAddress>
#include <QList>
#include <QSslSocket>
#include <memory>
#include <optional>

// A raw protocol client for tests, used in blocking mode from the test's
// thread (the server runs on its own thread).
class TestClient
{
public:
    struct Reply
    {
        QList<protocol::Message> events; // lines before the answer
        protocol::Message answer;        // ok or error
        bool ok() const { return answer.name() == "ok"; }
        qint64 error() const { return answer.integer("number"); }
        // The events of one name, in order.
        QList<protocol::Message> only(QByteArrayView name) const
        {
            QList<protocol::Message> out;
            for (const protocol::Message &m : events)
                if (m.name() == name)
                    out.append(m);
            return out;
        }
    };

    static constexpr int kWaitMs = 10000;

    TestClient();
    ~TestClient();

    // Plain TCP; reads the welcome. A source address other than 127.0.0.1
    // (any of 127.0.0.0/8) makes the client look like another machine.
    bool connectTo(quint16 port, const QHostAddress &source = {});
    // TLS trusting the given CA certificates (none: system trust only), from
    // the given source address as connectTo().
    bool connectEncrypted(quint16 port, const QList<QSslCertificate> &trusted, const QHostAddress &source = {});
    QSslSocket &socket() { return *m_socket; }

    void send(const protocol::Message &message);
    void sendRaw(const QByteArray &bytes);
    // Sends with a fresh id and collects everything up to the answer.
    Reply call(protocol::Message message);
    bool login(const QString &username, const QString &password, const QString &nickname = QStringLiteral("N"));
    // The next line of that name; earlier lines of other names stay queued.
    std::optional<protocol::Message> waitFor(QByteArrayView name, int timeoutMs = kWaitMs);
    // Everything received so far, without waiting.
    QList<protocol::Message> drain();
    // Waits until the server has closed the connection.
    bool waitForClosed(int timeoutMs = kWaitMs);
    // Raw bytes after the lines read so far (transfer connections).
    QByteArray readRaw(qint64 size, int timeoutMs = kWaitMs);
    qint32 userId() const { return m_userId; }
    const protocol::Message &welcome() const { return m_welcome; }

private:
    bool readSome(int timeoutMs);
    bool takeWelcome();

    std::unique_ptr<QSslSocket> m_socket;
    protocol::LineReader m_reader;
    QList<protocol::Message> m_queue;
    QByteArray m_raw;
    protocol::Message m_welcome;
    bool m_rawMode = false;
    qint64 m_nextId = 1;
    qint32 m_userId = 0;
};
