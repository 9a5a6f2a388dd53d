#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QReadWriteLock>
#include <QString>
#include <memory>

class DispatchQueue;

// The one sink for diagnostic lines about the audio path: a plain text file
// with one time-stamped line per message. Callers never wait for the disk and
// never see a write failure; lines land in the order log() was called.
class AudioLogger
{
public:
    // A logger writing to filePath; its directory is created on first write.
    explicit AudioLogger(QString filePath);
    // Writes what is still queued, then stops.
    ~AudioLogger();

    AudioLogger(const AudioLogger &) = delete;
    AudioLogger &operator=(const AudioLogger &) = delete;

    // The shared diagnostics sink, writing to defaultLogFilePath().
    static AudioLogger &shared();
    // "<AppLocalDataLocation>/logs/audio.log".
    static QString defaultLogFilePath();

    // Appends "[hh:mm:ss.zzz] message\n" to the shared log, stamped now.
    static void log(const QString &message);
    // Empties the shared log (called once at launch).
    static void clear();

    // The same two operations on this logger.
    void append(const QString &message);
    void reset();

    // Blocks until every line handed over so far is written.
    void waitForPendingWrites() const;
    // Writes what is queued and stops the queue; later lines are dropped. The
    // shared logger does this as the application object goes away, so no
    // thread of ours outlives Qt.
    void shutDown();

    QString filePath() const;

    // One line as written: "[" + hh:mm:ss.zzz (local time, milliseconds
    // truncated) + "] " + message + line feed, in UTF-8.
    static QByteArray formatLine(const QDateTime &at, const QString &message);

private:
    // Queue-only work.
    void ensureDirectory();
    void write(const QByteArray &line);
    void truncate();

    QString m_filePath;
    mutable QReadWriteLock m_queueLock; // writers: shutDown() only
    bool m_directoryChecked = false; // touched only on the queue
    std::unique_ptr<DispatchQueue> m_queue;
};
