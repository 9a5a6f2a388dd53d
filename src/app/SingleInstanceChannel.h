#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

// One running program per user. A second start hands what it was asked to
// open (links and file URLs) to the running one over a local socket in the
// user's private runtime folder and then ends; the running one receives it.
class SingleInstanceChannel : public QObject
{
    Q_OBJECT
public:
    // The socket in the user's runtime folder, named after the program.
    static QString defaultSocketPath();
    // Longest hand-over accepted; anything longer is dropped unread.
    static constexpr qint64 maximumMessageSize = 64 * 1024;

    explicit SingleInstanceChannel(const QString &socketPath = defaultSocketPath(), QObject *parent = nullptr);
    ~SingleInstanceChannel() override;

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
    QLocalServer *m_server = nullptr;
};
