#pragma once

#include "platform/ProcessLock.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QLocalServer;
class QLocalSocket;

// One running program per settings file. A second start hands what it was
// asked to open (links and file URLs) to the running one over a local socket
// in the user's private runtime folder and then ends; the running one
// receives it. The running program holds a lock beside its settings for the
// rest of its life, so a second copy never runs on the same settings, also
// when the first hangs and its socket takes connections without answering;
// a first copy that died let go of the lock with its life.
class SingleInstanceChannel : public QObject
{
    Q_OBJECT
public:
    enum class Start {
        // A running copy took the items: this start ends.
        handedOver,
        // This is the running copy: it holds the lock and listens.
        running,
        // Another living copy holds the settings and did not answer in time.
        notAnswering,
    };

    // The socket in the user's runtime folder, named after the program.
    static QString defaultSocketPath();
    // The lock beside the application's settings file.
    static QString defaultLockPath();
    // Longest hand-over accepted; anything longer is dropped unread.
    static constexpr qint64 maximumMessageSize = 64 * 1024;
    // How long a start waits for a copy that holds the lock to answer.
    static constexpr int startPatienceMs = 5000;

    // Without a lock path the socket alone decides who runs.
    explicit SingleInstanceChannel(const QString &socketPath = defaultSocketPath(),
                                   const QString &lockPath = QString(), QObject *parent = nullptr);
    ~SingleInstanceChannel() override;

    // Hands the items to the running copy, or becomes the running copy. While
    // another copy holds the lock, hands over are tried until patienceMs has
    // passed (a copy that is starting listens a moment after it took the lock).
    Start start(const QStringList &items, int patienceMs = startPatienceMs);

    // Hands the items to a running instance; true when one took them (this
    // start should end), false when none runs or it did not answer in time.
    bool handOver(const QStringList &items, int timeoutMs = 3000);
    // Becomes the running instance; false when the socket cannot be made.
    bool listen();
    bool isListening() const;
    QString socketPath() const { return m_socketPath; }

signals:
    // In the running instance, for every hand-over (possibly empty: a plain second start).
    void itemsReceived(const QStringList &items);

private:
    void readFrom(QLocalSocket *socket);

    QString m_socketPath;
    std::unique_ptr<ProcessLock> m_lock;
    QLocalServer *m_server = nullptr;
};
