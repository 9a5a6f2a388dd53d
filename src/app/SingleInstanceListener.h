#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

// The listening end of the single-instance hand-over. It lives on a thread of
// its own, so a start that hands over is answered at once even while the
// window is busy; what it received reaches the window's thread as a queued
// signal, acted on when that thread is free.
class SingleInstanceListener : public QObject
{
    Q_OBJECT
public:
    // Longest hand-over accepted; anything longer is dropped unread.
    static constexpr qint64 maximumMessageSize = 64 * 1024;
    // The one byte that tells the start its items were taken.
    static constexpr char acknowledgement = '\x06';
    // The one byte that tells the start this copy is quitting and takes
    // nothing more: it waits for the copy to end and runs itself.
    static constexpr char quitting = '\x15';

    explicit SingleInstanceListener(QObject *parent = nullptr);

    // On the listener's thread: takes the socket path over (what is left there
    // belongs to nobody, the caller made sure); false when it cannot be made.
    bool listen(const QString &socketPath);
    bool isListening() const;
    // On the listener's thread: every later hand-over is answered that this
    // copy is quitting, and nothing more is received.
    void stopTaking();

signals:
    // For every hand-over (possibly empty: a plain second start).
    void itemsReceived(const QStringList &items);

private:
    void readFrom(QLocalSocket *socket);

    QLocalServer *m_server = nullptr;
    bool m_taking = true;
};
