#pragma once

#include "model/SavedServerRecord.h"

#include <QByteArray>
#include <QThread>
#include <functional>

class QTcpServer;
class QTcpSocket;

// A stand-in server on 127.0.0.1 that logs one user in ("ann", user id 1, in no
// channel, on a server with a root channel only) and hands every later command
// line to a script, for orders of events the real server does not produce.
// Commands the script leaves alone are answered "ok". Runs on its own thread.
class ScriptedConferenceServer
{
public:
    // Returns true when it answered (or closed) itself.
    using Script = std::function<bool(QTcpSocket *socket, const QByteArray &name, const QByteArray &id)>;

    // loginLines go out with each login before it is confirmed (channels
    // beyond the root, say).
    explicit ScriptedConferenceServer(Script script, QByteArray loginLines = {});
    ~ScriptedConferenceServer();

    quint16 port() const { return m_port; }
    // This server saved for ann.
    SavedServerRecord savedServer() const;

    // The answer to the download command `id`: the file "stuck.bin" (id 5 in
    // the root channel, 100000 bytes) ready as transfer transferID.
    static QByteArray downloadReady(const QByteArray &id, int transferID = 9);

private:
    QThread m_thread;
    QObject *m_context = nullptr;
    QTcpServer *m_server = nullptr;
    quint16 m_port = 0;
};
