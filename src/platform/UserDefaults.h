#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <QWaitCondition>
#include <optional>
#include <thread>

// Key-value store for small persisted texts (the stores keep JSON texts under
// fixed keys), in QSettings' file format: the native one in the user's config
// folder, or a given INI file for tests. Safe to use from any thread.
//
// The values live in memory. Changes are written by a thread of the object's
// own, so no caller waits on the disk: the first change after a quiet spell
// at once, then at most one write a second while changes keep coming (a kill
// loses at most that second); sync() and the destructor write what is left
// and wait for it.
//
// A write replaces the file only with a new file that was read back whole: a
// write that fails part-way (a full disk) leaves the old file as it was. A
// file that exists but cannot be read is never written: that would put what
// is in memory in place of what could not be read. A file reached through
// links is replaced where the kernel finds it; the links stay links.
//
// Several writers share the file (another copy of the program, an editor, a
// dotfiles tool): a change is a change of its key. Each save reads the file
// again when it no longer holds what this object last read or wrote there,
// writes the keys changed here since then over what it holds, and takes
// every other key from it, for what this object holds too. A file saved
// again with the same content is no change. A file that can no longer be read
// is left as it is (and that is told) until it can be read again.
class UserDefaults : public QObject
{
    Q_OBJECT
public:
    // The application's own settings (organisation and application name of the
    // running QCoreApplication, native format).
    explicit UserDefaults(QObject *parent = nullptr);
    // Settings kept in one INI file; used by tests and tools.
    explicit UserDefaults(const QString &iniFilePath, QObject *parent = nullptr);
    ~UserDefaults() override;

    UserDefaults(const UserDefaults &) = delete;
    UserDefaults &operator=(const UserDefaults &) = delete;

    // Where the application's own settings are kept.
    static QString applicationFileName();

    // The shortest time between two writes while changes keep coming.
    static constexpr int writeIntervalMs = 1000;

    // A stored value that is not text or bytes (a hand-edited line holding a
    // comma reads as a list) comes back as its INI text, never as empty.
    std::optional<QString> string(const QString &key) const;
    void setString(const QString &key, const QString &value);

    std::optional<QByteArray> data(const QString &key) const;
    void setData(const QString &key, const QByteArray &value);

    bool contains(const QString &key) const;
    void remove(const QString &key);

    // Writes pending changes now and waits for the write; false when they
    // could not be written to the settings file (the file then holds what it
    // held before).
    bool sync();

    QString fileName() const;

    // Why the file could not be read when it was opened; none when it was
    // read or did not exist yet. While there is one, nothing is written.
    std::optional<QString> readFailure() const;
    // Why the last write failed; none once a write succeeded, or before any.
    std::optional<QString> saveFailure() const;

signals:
    // A write failed where the one before succeeded (or the first write of the
    // file failed): once for each run of failures. Emitted on the thread that
    // called sync() when that write was its own, else on the object's thread.
    // Not emitted for a file that could not be read; readFailure() tells that.
    void saveFailed(const QString &reason);

private:
    using Values = QMap<QString, QVariant>;

    // What was changed here since the file was last read or written: keys
    // set or removed, and groups removed (which take the keys another copy
    // put in them too).
    struct Changes
    {
        QSet<QString> keys;
        QSet<QString> groups;
        void add(const Changes &other);
    };
    // What a file held when it was read: its bytes, none when there was no file.
    struct Content
    {
        bool exists = false;
        QByteArray bytes;
        bool operator==(const Content &) const = default;
    };
    static Values overlay(Values base, const Values &values, const Changes &changes);

    UserDefaults(const QString &path, QSettings::Format format, QObject *parent);
    void load();
    void changed();
    void startWriter();
    void writerLoop();
    bool save();
    void tellFailure();
    bool writeMerged(const Values &values, const Changes &changes, Values &merged, QString &reason);

    const QString m_path;
    const QSettings::Format m_format;

    mutable QMutex m_mutex;
    QWaitCondition m_wake;
    QWaitCondition m_flushed;
    Values m_values;
    Changes m_unsaved;
    quint64 m_changes = 0;
    quint64 m_savedChanges = 0;
    quint64 m_attemptedChanges = 0;
    quint64 m_flushesAsked = 0;
    quint64 m_flushesDone = 0;
    bool m_lastFlushWritten = true;
    bool m_stopping = false;
    bool m_quiet = false;
    QDeadlineTimer m_nextWriteAllowed;
    std::optional<QString> m_readFailure;
    std::optional<QString> m_saveFailure;
    std::optional<QString> m_untoldFailure;
    // A plain thread: it runs no event loop, and once joined it is gone
    // whole (a forked child of a test starts its own safely).
    std::thread m_writer;

    // One write at a time; holds what only a write reads or changes: what the
    // file held when this object last read or wrote it.
    QMutex m_saveMutex;
    Content m_known;
    Values m_knownValues;
};
