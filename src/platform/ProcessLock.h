#pragma once

#include <QString>

// An exclusive lock on a file, held until this object goes or the process
// ends, however it ends: the system lets go of it with the process, after a
// kill as after a quit. A process that is stopped or hangs keeps it. The
// file itself stays, empty; it is never removed, so that two processes can
// never hold locks on two different files of one name.
class ProcessLock
{
public:
    enum class Result {
        // This object holds the lock.
        acquired,
        // Another process, or another object of this one, holds it.
        heldElsewhere,
        // The lock file cannot be made or opened (a read-only folder).
        unavailable,
    };

    explicit ProcessLock(QString path);
    ~ProcessLock();

    ProcessLock(const ProcessLock &) = delete;
    ProcessLock &operator=(const ProcessLock &) = delete;

    // Never waits. Once acquired, later calls answer acquired at once.
    Result tryLock();
    bool isLocked() const { return m_handle >= 0; }
    QString path() const { return m_path; }
    // Why the last attempt found the lock unavailable.
    QString errorString() const { return m_error; }

private:
    QString m_path;
    QString m_error;
    int m_handle = -1;
};
