/*
 * Accepts connections until the sockets it made fill a budget, then stops until one of them is
 * destroyed. incomingConnection() counts each socket and socketGone() takes it off again;
 * m_atLimit, which they share, tells nextPendingConnection() and resumeIfRoom() whether accepting
 * must stay paused. Two static functions report the process's descriptor limit and its current
 * use, with 0 where that is not known.
 */
#include "core/Listener.h"

#include "core/LogSummary.h"
#include "core/ServerLog.h"

#include <QDir>
#include <QSslSocket>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

Listener::Listener(bool encrypted, QObject *parent) : QTcpServer(parent), m_encrypted(encrypted) {}

int Listener::raiseDescriptorLimit()
{
#ifdef Q_OS_WIN
    return 0;
#else
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    // Capped at 1073741824, so that an unlimited or huge value fits the int returned.
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > rlim_t(1 << 30))
        return 1 << 30;
    return int(limit.rlim_cur);
#endif
}

int Listener::openDescriptors()
{
#ifdef Q_OS_LINUX
    // "." and ".." are not listed; the folder's own descriptor is.
    return qMax(0, int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System
                                                                        | QDir::NoDotAndDotDot).size()) - 1);
#else
    return 0;
#endif
}

void Listener::setDescriptorBudget(int budget)
{
    m_budget = qMax(0, budget);
}

void Listener::resumeIfRoom()
{
    if (isListening() && !m_atLimit)
        resumeAccepting();
}

QTcpSocket *Listener::nextPendingConnection()
{
    QTcpSocket *socket = QTcpServer::nextPendingConnection();
    // Qt starts listening again whenever a connection is taken.
    if (m_atLimit)
        pauseAccepting();
    return socket;
}

void Listener::incomingConnection(qintptr socketDescriptor)
{
    QTcpSocket *socket = m_encrypted ? new QSslSocket(this) : new QTcpSocket(this);
    // A socket that refuses the descriptor does not own it, so it is closed here.
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
#ifdef Q_OS_WIN
        ::closesocket(SOCKET(socketDescriptor));
#else
        ::close(int(socketDescriptor));
#endif
        return;
    }
    ++m_open;
    connect(socket, &QObject::destroyed, this, &Listener::socketGone);
    // With a budget of 100, the hundredth connection is still handed over and accepting stops
    // behind it.
    if (m_budget > 0 && m_open >= m_budget && !m_atLimit) {
        // Qt's accept loop goes on while nothing is paused, until nothing
        // waits or its limit of connections not yet taken is reached: a
        // limit of none ends it before the next accept.
        m_atLimit = true;
        // Saved before it is set to 0, so that socketGone() can put it back.
        m_maxPending = maxPendingConnections();
        setMaxPendingConnections(0);
        pauseAccepting();
        if (!m_logSummary || m_logSummary->admit(QString(), "times out of descriptors"))
            qCWarning(lcServer) << "no descriptors left for more connections:" << m_open
                                << "open; accepting again when one closes";
    }
    addPendingConnection(socket);
}

void Listener::socketGone()
{
    --m_open;
    if (m_atLimit && m_open < m_budget) {
        m_atLimit = false;
        setMaxPendingConnections(m_maxPending);
        if (isListening())
            resumeAccepting();
    }
}
