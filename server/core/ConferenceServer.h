#pragma once

#include "core/ServerConfig.h"

#include <QObject>
#include <QString>
#include <QThread>

class ServerCore;

// The conference server, running on a thread of its own so that the thread
// that owns this object (a test's main thread, say) stays free.
class ConferenceServer : public QObject
{
    Q_OBJECT
public:
    explicit ConferenceServer(ServerConfig config, QObject *parent = nullptr);
    ~ConferenceServer() override;

    // Listens on the configured host and port (port 0: any free port).
    bool start(QString *error = nullptr);
    void stop();
    bool isRunning() const { return m_core != nullptr; }
    quint16 tcpPort() const { return m_tcpPort; }
    quint16 udpPort() const { return m_udpPort; }
    // The server's current state as "save config" would write it.
    ServerConfig currentConfig() const;

private:
    ServerConfig m_config;
    QThread m_thread;
    ServerCore *m_core = nullptr;
    quint16 m_tcpPort = 0;
    quint16 m_udpPort = 0;
};
