/*
 * Builds the server's configuration as JSON in memory, has ServerConfig parse it and runs a
 * ConferenceServer on the result. A configuration the parser turns down leaves m_server empty, and
 * the constructor says nothing of it: start() then fails with a message, stop() does nothing and
 * both ports read 0. A caller who wants TLS calls makeTlsCertificate first, as the constructor
 * takes the paths it fills in.
 */
#include "TestServer.h"

#include "core/ConferenceServer.h"
#include "core/ServerConfig.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>

namespace {

// The default rights are those of alice and the anonymous account; bob's 0xC01606 differs from
// them in the lowest bit alone.
QJsonObject account(const char *name, const char *password, int type = 1, qint64 rights = 0xC01607)
{
    return QJsonObject{{"username", name}, {"password", password}, {"userType", type}, {"userRights", rights}};
}

} // namespace

bool TestServer::makeTlsCertificate(const QString &folder, Tls *tls, QString *error)
{
    tls->certificatePath = QDir(folder).filePath("cert.pem");
    tls->keyPath = QDir(folder).filePath("key.pem");
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", tls->keyPath, "-out",
                              tls->certificatePath, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                              "subjectAltName=IP:127.0.0.1"});
    // waitForFinished is false when the program could not start as well as after 60 s, so the exit
    // code counts only for a process that ended.
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
        if (error)
            *error = QString::fromLocal8Bit(openssl.readAllStandardError());
        return false;
    }
    return true;
}

TestServer::TestServer(const Tls &tls, int userTimeoutSec)
{
    // Port 0 lets the system pick a free port, so servers of several tests do not collide; port()
    // gives the number picked.
    QJsonObject json{
        {"host", "127.0.0.1"},
        {"tcpPort", 0},
        {"dataDir", m_dataDir.path()},
        {"passwordIterations", 1000},
        {"server", QJsonObject{{"name", "Test server"}, {"maxLoginAttempts", 0}}},
        {"accounts", QJsonArray{account("admin", "adminpw", 2, 0xFFFFFF), account("alice", "alicepw"),
                                account("bob", "bobpw", 1, 0xC01606), account("", "")}},
        {"channels", QJsonArray{QJsonObject{{"path", "/"}}, QJsonObject{{"path", "/Lobby/"}},
                                QJsonObject{{"path", "/Secret/"}, {"password", "pw"}, {"opPassword", "oppw"}}}},
    };
    if (userTimeoutSec > 0) {
        // toObject() returns a copy, so the changed object has to be put back into json or the
        // timeout would be lost.
        QJsonObject server = json.value("server").toObject();
        server.insert("userTimeout", userTimeoutSec);
        json.insert("server", server);
    }
    if (!tls.certificatePath.isEmpty())
        json.insert("tls", QJsonObject{{"certificate", tls.certificatePath}, {"key", tls.keyPath}});
    QString error;
    std::optional<ServerConfig> config = ServerConfig::fromJson(json, m_dataDir.path(), &error);
    if (config)
        m_server = std::make_unique<ConferenceServer>(*config);
}

TestServer::~TestServer() { stop(); }

bool TestServer::start(QString *error)
{
    if (!m_server) {
        if (error)
            *error = QStringLiteral("invalid test configuration");
        return false;
    }
    return m_server->start(error);
}

void TestServer::stop()
{
    if (m_server)
        m_server->stop();
}

quint16 TestServer::port() const { return m_server ? m_server->tcpPort() : 0; }

quint16 TestServer::udpPort() const { return m_server ? m_server->udpPort() : 0; }
