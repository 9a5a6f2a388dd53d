#pragma once

#include <QString>

// One server per configuration file: two would each save over the other's
// changes. The lock is the system's lock on an open file, so it goes with the
// process however the process ends (a kill, a container stopped as its first
// process), while a stopped or hung server keeps it. Nothing is judged by what
// the lock file says: a process id written there (one of another machine, or
// that of the new server itself in a fresh container) is only for the words.
//
// The lock is taken on the file's real path, so every name of one file (links
// resolved as the system resolves them) meets the same lock. It is the file
// "<real path>.lock" beside the configuration; where that cannot be made (a
// read-only folder), the configuration file itself is locked instead, which
// keeps out a second server as long as the file is not replaced, and nothing
// can replace it there. Once the folder can be written again, the lock file is
// taken before the first save (see mayReplace()).
class ConfigFileLock
{
public:
    enum class Result {
        acquired,
        heldElsewhere,
        // Neither the lock file nor the configuration could be locked.
        unavailable,
    };

    explicit ConfigFileLock(const QString &configPath);
    ~ConfigFileLock();
    ConfigFileLock(const ConfigFileLock &) = delete;
    ConfigFileLock &operator=(const ConfigFileLock &) = delete;

    // Never waits.
    Result tryLock();
    // Before a save replaces the file: false when another server holds the
    // lock file by now (why in `reason`).
    bool mayReplace(QString *reason);
    // After a save replaced the file: where only the file itself is locked,
    // the new file is locked in its turn.
    void replaced();

    // The file that the system opens for the path given.
    QString realPath() const { return m_realPath; }
    QString lockPath() const { return m_realPath + QStringLiteral(".lock"); }
    // After heldElsewhere: "process 12 on host", as the holder wrote it, or
    // empty when it wrote nothing readable.
    QString holder() const { return m_holder; }
    // After unavailable: why.
    QString errorString() const { return m_error; }

    // The path with every link resolved as the system resolves it, also for a
    // file that does not exist yet (the folder's real path and the name).
    static QString realPathOf(const QString &path);

private:
    enum class Take { acquired, heldElsewhere, cannotOpen, failed };
    Take takeLockFile();
    Take takeConfigFile();
    void readHolder();
    // Writes this process's id and host into the lock file, or empties it.
    void writeHolder(bool holding);

    QString m_realPath;
    QString m_holder;
    QString m_error;
    int m_lockFile = -1;
    bool m_lockFileWritable = false;
    int m_configFile = -1;
};
