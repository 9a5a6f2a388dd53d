#include "app/SingleInstanceChannel.h"

#include "app/SingleInstanceListener.h"
#include "platform/RealFilePath.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QUrl>
#include <QtDebug>
#include <algorithm>

namespace {

constexpr int handOverTimeoutMs = 3000;
// How long a start waits for another start that is making the socket.
constexpr int socketLockTimeoutMs = 2000;
constexpr int probeTimeoutMs = 200;

QByteArray frame(const QStringList &items)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out << items;
    QByteArray message;
    QDataStream header(&message, QIODevice::WriteOnly);
    header << quint32(payload.size());
    return message + payload;
}

// The system answers a connection to a socket nobody listens on (none, or
// the one a copy that died left behind) at once; one that is busy, stopped
// or not ours is somebody's.
bool nobodyListens(QLocalSocket::LocalSocketError error)
{
    return error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError;
}

} // namespace

QString SingleInstanceChannel::socketPathFor(const QString &settingsFile, const QString &runtimeFolder)
{
    QString folder = runtimeFolder;
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    // A short name: a socket's path has a small limit.
    const QByteArray key =
        QCryptographicHash::hash(realFilePath(settingsFile).toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QDir(folder).filePath(QStringLiteral("quillmere-%1.socket").arg(QString::fromLatin1(key)));
}

QString SingleInstanceChannel::defaultSocketPath()
{
    return socketPathFor(UserDefaults::applicationFileName());
}

QString SingleInstanceChannel::defaultLockPath()
{
    return realFilePath(UserDefaults::applicationFileName()) + QStringLiteral(".instance");
}

QStringList SingleInstanceChannel::itemNames(const QStringList &items)
{
    QStringList names;
    for (const QString &item : items) {
        const QUrl url(item);
        names.append(url.isLocalFile() ? url.toLocalFile()
                                       : url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery
                                                             | QUrl::RemoveFragment | QUrl::StripTrailingSlash));
    }
    return names;
}

SingleInstanceChannel::SingleInstanceChannel(const QString &socketPath, const QString &lockPath, QObject *parent)
    : QObject(parent)
    , m_socketPath(socketPath)
    , m_lock(lockPath.isEmpty() ? nullptr : std::make_unique<ProcessLock>(lockPath))
{
    m_thread.setObjectName(QStringLiteral("SingleInstanceListener"));
}

SingleInstanceChannel::~SingleInstanceChannel()
{
    if (m_listener) {
        // Made and ended on its own thread; the socket goes with it.
        QMetaObject::invokeMethod(
            m_listener, [listener = m_listener] { delete listener; }, Qt::BlockingQueuedConnection);
    }
    m_thread.quit();
    m_thread.wait();
}

SingleInstanceChannel::Start SingleInstanceChannel::start(const QStringList &items, int patienceMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    bool toldUnavailable = false;
    bool toldQuitting = false;
    for (;;) {
        const qint64 left = patienceMs - elapsed.elapsed();
        const Offer offered = offer(items, int(std::clamp<qint64>(left, 1, handOverTimeoutMs)));
        if (offered == Offer::taken)
            return Start::handedOver;
        if (offered == Offer::quitting && !toldQuitting) {
            toldQuitting = true;
            qInfo().noquote() << QStringLiteral("The copy of Quillmere on these settings is quitting; this start waits "
                                                "for it to end.");
        }
        const ProcessLock::Result lock = m_lock ? m_lock->tryLock() : ProcessLock::Result::acquired;
        if (lock == ProcessLock::Result::unavailable && !toldUnavailable) {
            toldUnavailable = true;
            qWarning().noquote() << QStringLiteral("The lock \"%1\" cannot be taken (%2); only the socket \"%3\" "
                                                   "keeps a second copy off these settings.")
                                        .arg(m_lock->path(), m_lock->errorString(), m_socketPath);
        }
        // A socket that takes connections without answering is a living copy
        // that hangs: with the lock or without it, this start does not run beside it.
        if (lock != ProcessLock::Result::heldElsewhere && offered == Offer::nobody) {
            switch (tryListen()) {
            case Listening::listening:
                return Start::running;
            case Listening::failed:
                qWarning().noquote() << QStringLiteral("The socket \"%1\" cannot be made; other starts cannot hand "
                                                       "over to this copy.")
                                            .arg(m_socketPath);
                return Start::running;
            case Listening::taken:
                // Another start made it meanwhile: the next turn hands over to it.
                break;
            }
        }
        if (elapsed.elapsed() >= patienceMs) {
            return lock == ProcessLock::Result::heldElsewhere && offered == Offer::nobody ? Start::unreachable
                                                                                          : Start::notAnswering;
        }
        QThread::msleep(100);
    }
}

bool SingleInstanceChannel::handOver(const QStringList &items, int timeoutMs)
{
    return offer(items, timeoutMs) == Offer::taken;
}

SingleInstanceChannel::Offer SingleInstanceChannel::offer(const QStringList &items, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(timeoutMs))
        return nobodyListens(socket.error()) ? Offer::nobody : Offer::noAnswer;
    socket.write(frame(items));
    if (!socket.waitForBytesWritten(timeoutMs))
        return Offer::noAnswer;
    QElapsedTimer timer;
    timer.start();
    while (socket.bytesAvailable() < 1) {
        if (timer.hasExpired(timeoutMs) || !socket.waitForReadyRead(timeoutMs - int(timer.elapsed())))
            return Offer::noAnswer;
    }
    char answer = 0;
    if (!socket.getChar(&answer))
        return Offer::noAnswer;
    if (answer == SingleInstanceListener::acknowledgement)
        return Offer::taken;
    return answer == SingleInstanceListener::quitting ? Offer::quitting : Offer::noAnswer;
}

bool SingleInstanceChannel::listen()
{
    return tryListen() == Listening::listening;
}

SingleInstanceChannel::Listening SingleInstanceChannel::tryListen()
{
    if (isListening())
        return Listening::listening;
    // Two programs starting at once must not both remove and make the socket.
    QLockFile lock(m_socketPath + QStringLiteral(".lock"));
    lock.tryLock(socketLockTimeoutMs);
    {
        QLocalSocket probe;
        probe.connectToServer(m_socketPath);
        if (probe.waitForConnected(probeTimeoutMs) || !nobodyListens(probe.error()))
            return Listening::taken;
    }
    if (!m_listener) {
        m_thread.start();
        m_listener = new SingleInstanceListener;
        m_listener->moveToThread(&m_thread);
        // Queued: the items wait until this object's thread is free.
        connect(m_listener, &SingleInstanceListener::itemsReceived, this, &SingleInstanceChannel::pass,
                Qt::QueuedConnection);
        // Nothing acts on a hand-over once the loop has ended: from then on
        // starts are told to wait for this copy to end.
        if (QCoreApplication *application = QCoreApplication::instance())
            connect(application, &QCoreApplication::aboutToQuit, this, &SingleInstanceChannel::stopTaking);
    }
    bool listening = false;
    QMetaObject::invokeMethod(
        m_listener, [listener = m_listener, path = m_socketPath] { return listener->listen(path); },
        Qt::BlockingQueuedConnection, &listening);
    m_listening = listening;
    return listening ? Listening::listening : Listening::failed;
}

bool SingleInstanceChannel::isListening() const
{
    return m_listening;
}

void SingleInstanceChannel::stopTaking()
{
    if (!m_taking)
        return;
    m_taking = false;
    if (!m_listener)
        return;
    // Once this returns the listener acknowledges nothing more; what it took
    // before is already queued here.
    QMetaObject::invokeMethod(
        m_listener, [listener = m_listener] { listener->stopTaking(); }, Qt::BlockingQueuedConnection);
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void SingleInstanceChannel::pass(const QStringList &items)
{
    if (m_taking) {
        emit itemsReceived(items);
        return;
    }
    // Taken the moment before this copy began to quit: nothing acts on it now.
    if (const QStringList names = itemNames(items); !names.isEmpty()) {
        qWarning().noquote() << QStringLiteral("Handed over as Quillmere began to quit, and not opened: %1.")
                                    .arg(names.join(QStringLiteral(", ")));
    }
}
