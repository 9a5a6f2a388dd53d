#pragma once

#include "platform/ProcessLock.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <memory>

class SingleInstanceListener;

// One running program per settings file. A second start on the same settings
// hands what it was asked to open (links and file URLs) to the running one
// over a local socket named after the settings file's real path and then
// ends; a start on other settings (another HOME, a second profile) finds no
// socket of its own and runs. The running program answers on a thread of its
// own, so a busy window still takes a link and acts on it when it is free.
// The running program also holds a lock beside its settings for the rest of
// its life, so a second copy never runs on the same settings when the first
// hangs and its socket takes connections without answering; a first copy
// that died let go of the lock with its life. Where that lock cannot be
// taken, a socket that still takes connections is held by a living copy
// (the system refuses connections to the socket of one that died), and the
// start ends the same way rather than run as a second writer. A copy that
// holds the lock and has no socket this start can reach (it runs with another
// runtime folder) is told apart from one that does not answer. Once the
// running copy's event loop has ended, it takes nothing more: a start then
// waits for it to end and runs with its own items, rather than hand them to
// a copy that would never act on them.
class SingleInstanceChannel : public QObject
{
    Q_OBJECT
public:
    enum class Start {
        // A running copy took the items: this start ends.
        handedOver,
        // This is the running copy: it holds the lock (or none can be had) and listens.
        running,
        // Another living copy holds the settings and did not answer in time
        // (or was still quitting).
        notAnswering,
        // Another living copy holds the settings (the lock), and no socket
        // of it is found here: it runs with another runtime folder, or could
        // not make its socket.
        unreachable,
    };

    // The socket for one settings file in a runtime folder (the user's by default).
    static QString socketPathFor(const QString &settingsFile, const QString &runtimeFolder = QString());
    // The socket for the application's settings file.
    static QString defaultSocketPath();
    // The lock beside the application's settings file (its real path).
    static QString defaultLockPath();
    // The items as a person may be told them: files by their path, links
    // without what they carry after the server's address (passwords).
    static QStringList itemNames(const QStringList &items);
    // How long a start waits for a copy that holds the lock to answer.
    static constexpr int startPatienceMs = 5000;

    // Without a lock path the socket alone decides who runs.
    explicit SingleInstanceChannel(const QString &socketPath = defaultSocketPath(),
                                   const QString &lockPath = QString(), QObject *parent = nullptr);
    ~SingleInstanceChannel() override;

    // Hands the items to the running copy, or becomes the running copy. While
    // another copy holds the lock or its socket, hand-overs are tried until
    // patienceMs has passed (a copy that is starting listens a moment after
    // it took the lock).
    Start start(const QStringList &items, int patienceMs = startPatienceMs);

    // Hands the items to a running instance; true when one took them (this
    // start should end), false when none runs or it did not answer in time.
    bool handOver(const QStringList &items, int timeoutMs = 3000);
    // Becomes the running instance; false when another one listens or the
    // socket cannot be made.
    bool listen();
    bool isListening() const;
    QString socketPath() const { return m_socketPath; }
    // Every later start is told that this copy is quitting; a hand-over taken
    // before but not yet passed on is logged as not opened. Done by itself
    // as the application's event loop ends.
    void stopTaking();

signals:
    // In the running instance, on this object's thread, for every hand-over
    // (possibly empty: a plain second start).
    void itemsReceived(const QStringList &items);

private:
    enum class Offer {
        taken,
        // Nothing listens: no socket, or one a copy that died left behind.
        nobody,
        // Something listens and did not answer.
        noAnswer,
        // The running copy is quitting and takes nothing more.
        quitting,
    };
    enum class Listening {
        listening,
        // A living copy listens there already.
        taken,
        // The socket cannot be made.
        failed,
    };
    Offer offer(const QStringList &items, int timeoutMs);
    Listening tryListen();
    void pass(const QStringList &items);

    QString m_socketPath;
    std::unique_ptr<ProcessLock> m_lock;
    QThread m_thread;
    SingleInstanceListener *m_listener = nullptr;
    bool m_listening = false;
    bool m_taking = true;
};
