/*
 * Keeps a ServerCore on m_thread and reaches it through blocking queued calls, so that it is
 * started, queried and deleted on that thread while the caller waits. m_core is set only while the
 * server runs. Calling these methods from m_thread itself would deadlock.
 */
#include "core/ConferenceServer.h"

#include "core/ServerCore.h"

ConferenceServer::ConferenceServer(ServerConfig config, QObject *parent)
    : QObject(parent), m_config(std::move(config))
{
    m_thread.setObjectName(QStringLiteral("ConferenceServer"));
}

ConferenceServer::~ConferenceServer()
{
    stop();
}

bool ConferenceServer::start(QString *error)
{
    if (m_core)
        return true;
    // Must run before the blocking call below, which would otherwise wait forever.
    m_thread.start();
    auto *core = new ServerCore(m_config);
    core->moveToThread(&m_thread);
    bool ok = false;
    QString text;
    QMetaObject::invokeMethod(core, [&] {
        ok = core->start(&text);
        if (!ok)
            delete core;
    }, Qt::BlockingQueuedConnection);
    if (!ok) {
        m_thread.quit();
        m_thread.wait();
        if (error)
            *error = text;
        return false;
    }
    m_core = core;
    QMetaObject::invokeMethod(core, [&] {
        m_tcpPort = core->tcpPort();
        m_udpPort = core->udpPort();
    }, Qt::BlockingQueuedConnection);
    return true;
}

void ConferenceServer::stop()
{
    if (!m_core)
        return;
    ServerCore *core = m_core;
    m_core = nullptr;
    // Comes before quit(), because the deletion needs the thread's event loop.
    QMetaObject::invokeMethod(core, [core] { delete core; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

ServerConfig ConferenceServer::currentConfig() const
{
    // Once stopped, this gives the configuration passed in at construction, without changes made
    // while running.
    if (!m_core)
        return m_config;
    ServerConfig config;
    ServerCore *core = m_core;
    QMetaObject::invokeMethod(core, [&] { config = core->snapshotConfig(); }, Qt::BlockingQueuedConnection);
    return config;
}
