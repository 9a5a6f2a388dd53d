/*
 * Drives one blocking connection to the server. Bytes from the socket are cut into lines, parsed
 * and put in one queue, from which the waiting methods take their messages. Once an inbound
 * transfer starts, everything further goes to a raw buffer instead, and there is no way back to
 * lines. Nothing is parsed in the background, so messages stay in the socket until a method asks
 * for them.
 */
#include "TestClient.h"

#include "protocol/Protocol.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QSslConfiguration>

using protocol::Message;

TestClient::TestClient() : m_socket(std::make_unique<QSslSocket>()) {}

TestClient::~TestClient()
{
    m_socket->abort();
}

bool TestClient::connectTo(quint16 port, const QHostAddress &source)
{
    if (!source.isNull() && !m_socket->bind(source))
        return false;
    m_socket->connectToHost(QHostAddress::LocalHost, port);
    if (!m_socket->waitForConnected(kWaitMs))
        return false;
    return takeWelcome();
}

bool TestClient::connectEncrypted(quint16 port, const QList<QSslCertificate> &trusted, const QHostAddress &source)
{
    if (!source.isNull() && !m_socket->bind(source))
        return false;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    if (!trusted.isEmpty())
        config.setCaCertificates(trusted);
    m_socket->setSslConfiguration(config);
    // The connection goes to an IP address, so the name the certificate must match is set apart
    // from it.
    m_socket->setPeerVerifyName(QStringLiteral("localhost"));
    m_socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    if (!m_socket->waitForEncrypted(kWaitMs))
        return false;
    return takeWelcome();
}

bool TestClient::takeWelcome()
{
    const auto welcome = waitFor(protocol::Event::Welcome);
    if (!welcome)
        return false;
    m_welcome = *welcome;
    return true;
}

void TestClient::send(const Message &message)
{
    sendRaw(message.serialize());
}

void TestClient::sendRaw(const QByteArray &bytes)
{
    m_socket->write(bytes);
    m_socket->flush();
    // Blocking sockets need a nudge to push large writes out.
    QDeadlineTimer deadline(kWaitMs);
    while (m_socket->bytesToWrite() > 0 && !deadline.hasExpired()
           && m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->waitForBytesWritten(100);
}

bool TestClient::readSome(int timeoutMs)
{
    if (m_socket->bytesAvailable() == 0 && !m_socket->waitForReadyRead(timeoutMs))
        return false;
    QByteArray data = m_socket->readAll();
    // A line at a time: a download's bytes follow its start line in the same
    // read, and the reader would take a long run of them for an overlong line.
    while (!m_rawMode && !data.isEmpty()) {
        const qsizetype end = data.indexOf('\n');
        const qsizetype taken = end < 0 ? data.size() : end + 1;
        if (!m_reader.append(QByteArrayView(data).first(taken)))
            return false;
        // Taken off before parsing, so that when a start line turns raw mode on, data holds just
        // the bytes behind it.
        data.remove(0, taken);
        while (auto line = m_reader.nextLine()) {
            auto message = Message::parse(*line);
            if (!message)
                continue;
            m_queue.append(*message);
            // An upload's start line leaves raw mode off, since what the server sends after it is
            // still lines.
            if (message->name() == protocol::Event::TransferStart && message->boolean("inbound")) {
                m_rawMode = true;
                break;
            }
        }
    }
    if (m_rawMode)
        m_raw += data;
    return true;
}

std::optional<Message> TestClient::waitFor(QByteArrayView name, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (true) {
        for (qsizetype i = 0; i < m_queue.size(); ++i)
            if (m_queue[i].name() == name)
                return m_queue.takeAt(i);
        // Checked after the queue, so a message already here is found even with no time left. A
        // closed connection is given up only when its buffered bytes have been read too.
        if (deadline.hasExpired() || (m_socket->state() != QAbstractSocket::ConnectedState && m_socket->bytesAvailable() == 0))
            return std::nullopt;
        // Waits in slices of 1 to 200 ms: with 10000 ms left it waits 200, with 50 left it waits
        // 50.
        readSome(int(qMin<qint64>(200, qMax<qint64>(1, deadline.remainingTime()))));
    }
}

TestClient::Reply TestClient::call(Message message)
{
    const qint64 id = m_nextId++;
    message.setInteger("id", id);
    send(message);
    Reply reply;
    QDeadlineTimer deadline(kWaitMs);
    while (true) {
        // Everything queued is taken, also events from before the command, so a later waitFor()
        // won't find them; they are in reply.events. An answer with another id lands there too.
        while (!m_queue.isEmpty()) {
            Message m = m_queue.takeFirst();
            if ((m.name() == "ok" || m.name() == "error") && m.integer("id") == id) {
                reply.answer = m;
                return reply;
            }
            reply.events.append(m);
        }
        if (deadline.hasExpired() || (m_socket->state() != QAbstractSocket::ConnectedState && m_socket->bytesAvailable() == 0)) {
            // Neither ok nor error, so ok() is false; the events collected so far are still
            // returned.
            reply.answer = Message("timeout");
            return reply;
        }
        readSome(200);
    }
}

bool TestClient::login(const QString &username, const QString &password, const QString &nickname)
{
    Message m(protocol::Command::Login);
    m.setString("nickname", nickname).setString("username", username).setString("password", password)
        .setString("clientName", "test");
    const Reply reply = call(m);
    for (const Message &e : reply.events)
        if (e.name() == protocol::Event::LoggedIn)
            m_userId = qint32(e.integer("userId"));
    return reply.ok();
}

QList<Message> TestClient::drain()
{
    // Ends once 50 ms pass with nothing new.
    while (m_socket->bytesAvailable() > 0 || m_socket->waitForReadyRead(50))
        if (!readSome(0))
            break;
    QList<Message> all = m_queue;
    m_queue.clear();
    return all;
}

bool TestClient::waitForClosed(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (m_socket->state() != QAbstractSocket::UnconnectedState) {
        if (deadline.hasExpired())
            return false;
        // What still arrives is thrown away unparsed, so messages wanted from it must be fetched
        // before.
        if (m_socket->waitForReadyRead(100))
            m_socket->readAll();
    }
    return true;
}

QByteArray TestClient::readRaw(qint64 size, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Bytes that came with the start line are in m_raw already and count. On a timeout or a closed
    // connection the result is shorter than size; bytes beyond size stay for the next call.
    while (m_raw.size() < size && !deadline.hasExpired()) {
        if (m_socket->bytesAvailable() == 0 && !m_socket->waitForReadyRead(100)) {
            if (m_socket->state() != QAbstractSocket::ConnectedState)
                break;
            continue;
        }
        readSome(0);
    }
    const QByteArray out = m_raw.left(size);
    m_raw.remove(0, out.size());
    return out;
}
