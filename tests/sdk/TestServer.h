#pragma once

#include <QString>
#include <QTemporaryDir>
#include <memory>

class ConferenceServer;

// The conference server in-process on 127.0.0.1 with a small fixed setup:
// accounts admin/adminpw (administrator), alice/alicepw, bob/bobpw (without
// multi-login) and the anonymous account; channels /Lobby/ and /Secret/ (password "pw").
class TestServer
{
public:
    struct Tls
    {
        QString certificatePath;
        QString keyPath;
    };

    // A self-signed certificate for 127.0.0.1 in the folder (needs the openssl program).
    static bool makeTlsCertificate(const QString &folder, Tls *tls, QString *error = nullptr);

    // userTimeoutSec: the file's user timeout; 0 leaves the server's default.
    explicit TestServer(const Tls &tls = {}, int userTimeoutSec = 0);
    ~TestServer();

    bool start(QString *error = nullptr);
    void stop();
    quint16 port() const;
    quint16 udpPort() const;

private:
    QTemporaryDir m_dataDir;
    std::unique_ptr<ConferenceServer> m_server;
};
