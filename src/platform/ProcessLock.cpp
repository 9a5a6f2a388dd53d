/*
 * Takes an advisory flock on a file and keeps the open descriptor as the lock: closing it in the
 * destructor gives the lock up. tryLock() stores the descriptor only after the lock is granted, so
 * a handle of -1 means that nothing is held.
 */
#include "platform/ProcessLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

ProcessLock::ProcessLock(QString path)
    : m_path(std::move(path))
{
}

ProcessLock::~ProcessLock()
{
#ifdef Q_OS_UNIX
    if (m_handle >= 0)
        ::close(m_handle);
#endif
}

ProcessLock::Result ProcessLock::tryLock()
{
    if (m_handle >= 0)
        return Result::acquired;
#ifdef Q_OS_UNIX
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    // Not inherited by programs this one starts: they would hold it after it ended.
    const int handle = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (handle < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return Result::unavailable;
    }
    int status;
    // Only an interruption by a signal is retried; a lock held elsewhere ends the loop at once
    // because of LOCK_NB.
    do {
        status = ::flock(handle, LOCK_EX | LOCK_NB);
    } while (status != 0 && errno == EINTR);
    if (status != 0) {
        // Kept before close(), which may overwrite errno; the value decides between heldElsewhere
        // and unavailable.
        const int error = errno;
        ::close(handle);
        if (error == EWOULDBLOCK)
            return Result::heldElsewhere;
        m_error = QString::fromLocal8Bit(std::strerror(error));
        return Result::unavailable;
    }
    m_handle = handle;
    return Result::acquired;
#else
    m_error = QStringLiteral("file locks are not supported here");
    return Result::unavailable;
#endif
}
