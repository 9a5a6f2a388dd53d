#include "core/ConfigFileLock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
int lockWithoutWaiting(int handle)
{
    int status;
    do {
        status = ::flock(handle, LOCK_EX | LOCK_NB);
    } while (status != 0 && errno == EINTR);
    return status == 0 ? 0 : errno;
}
#endif

QString systemError(int number)
{
    return QString::fromLocal8Bit(std::strerror(number));
}

} // namespace

ConfigFileLock::ConfigFileLock(const QString &configPath) : m_realPath(realPathOf(configPath)) { }

ConfigFileLock::~ConfigFileLock()
{
#ifdef Q_OS_UNIX
    writeHolder(false);
    if (m_lockFile >= 0)
        ::close(m_lockFile);
    if (m_configFile >= 0)
        ::close(m_configFile);
#endif
}

QString ConfigFileLock::realPathOf(const QString &path)
{
    QString current = QFileInfo(path).absoluteFilePath();
    for (int depth = 0; depth < 40; ++depth) {
        const QFileInfo info(current);
        const QString canonical = info.canonicalFilePath();
        if (!canonical.isEmpty())
            return canonical;
        // Not there (yet): the name in its folder's real path.
        const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
        if (folder.isEmpty())
            return current;
        const QString here = QDir(folder).filePath(info.fileName());
        if (!QFileInfo(here).isSymLink())
            return here;
#ifdef Q_OS_UNIX
        // A link to a file not made yet: followed from the folder it lives in.
        QByteArray target(4096, Qt::Uninitialized);
        const ssize_t length = ::readlink(QFile::encodeName(here).constData(), target.data(), size_t(target.size()));
        if (length <= 0 || length >= target.size())
            return here;
        target.truncate(length);
        const QString next = QFile::decodeName(target);
        current = QDir::isAbsolutePath(next) ? next : folder + QLatin1Char('/') + next;
#else
        return here;
#endif
    }
    return current;
}

ConfigFileLock::Take ConfigFileLock::takeLockFile()
{
#ifdef Q_OS_UNIX
    const QByteArray path = QFile::encodeName(lockPath());
    // Not inherited by programs the server starts: they would hold it after it ended.
    bool writable = true;
    int handle = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (handle < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        // One left in a folder that is read-only now still serves.
        writable = false;
        handle = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    }
    if (handle < 0) {
        m_error = QStringLiteral("%1: %2").arg(lockPath(), systemError(errno));
        return Take::cannotOpen;
    }
    if (const int error = lockWithoutWaiting(handle)) {
        if (error == EWOULDBLOCK) {
            readHolder();
            ::close(handle);
            return Take::heldElsewhere;
        }
        ::close(handle);
        m_error = QStringLiteral("%1: %2").arg(lockPath(), systemError(error));
        return Take::failed;
    }
    m_lockFile = handle;
    m_lockFileWritable = writable;
    return Take::acquired;
#else
    m_error = QStringLiteral("file locks are not supported here");
    return Take::failed;
#endif
}

void ConfigFileLock::writeHolder(bool holding)
{
#ifdef Q_OS_UNIX
    if (m_lockFile < 0 || !m_lockFileWritable)
        return;
    // For the words of a server that is refused; never judged by. Emptied
    // again at a clean stop, so that only a killed server leaves any.
    const QByteArray holder = holding ? QByteArray::number(QCoreApplication::applicationPid()) + '\n'
                                            + QCoreApplication::applicationName().toUtf8() + '\n'
                                            + QHostInfo::localHostName().toUtf8() + '\n'
                                      : QByteArray();
    if (::ftruncate(m_lockFile, 0) == 0 && !holder.isEmpty()) {
        [[maybe_unused]] const ssize_t written = ::pwrite(m_lockFile, holder.constData(), size_t(holder.size()), 0);
    }
#else
    Q_UNUSED(holding);
#endif
}

ConfigFileLock::Take ConfigFileLock::takeConfigFile()
{
#ifdef Q_OS_UNIX
    // Read-only: a lock needs no more, and the folder may allow no more.
    const int handle = ::open(QFile::encodeName(m_realPath).constData(), O_RDONLY | O_CLOEXEC);
    if (handle < 0) {
        m_error = QStringLiteral("%1: %2").arg(m_realPath, systemError(errno));
        return Take::cannotOpen;
    }
    if (const int error = lockWithoutWaiting(handle)) {
        ::close(handle);
        if (error == EWOULDBLOCK) {
            // Its holder could make no lock file: any there is another's.
            m_holder.clear();
            return Take::heldElsewhere;
        }
        m_error = QStringLiteral("%1: %2").arg(m_realPath, systemError(error));
        return Take::failed;
    }
    if (m_configFile >= 0)
        ::close(m_configFile);
    m_configFile = handle;
    return Take::acquired;
#else
    return Take::failed;
#endif
}

void ConfigFileLock::readHolder()
{
    m_holder.clear();
    QFile file(lockPath());
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QList<QByteArray> lines = file.read(4096).split('\n');
    bool ok = false;
    const qint64 pid = lines.value(0).trimmed().toLongLong(&ok);
    if (!ok || pid <= 0)
        return;
    const QString host = QString::fromUtf8(lines.value(2).trimmed());
    m_holder = host.isEmpty() ? QStringLiteral("process %1").arg(pid)
                              : QStringLiteral("process %1 on %2").arg(pid).arg(host);
}

ConfigFileLock::Result ConfigFileLock::tryLock()
{
    if (m_lockFile >= 0 || m_configFile >= 0)
        return Result::acquired;
    const Take taken = takeLockFile();
    if (taken == Take::heldElsewhere)
        return Result::heldElsewhere;
    if (taken == Take::acquired) {
        // A server that could lock only the file itself (from a read-only
        // folder) may still run on it.
        if (takeConfigFile() == Take::heldElsewhere) {
#ifdef Q_OS_UNIX
            ::close(m_lockFile);
#endif
            m_lockFile = -1;
            return Result::heldElsewhere;
        }
        writeHolder(true);
        m_error.clear();
        return Result::acquired;
    }
    const QString why = m_error;
    switch (takeConfigFile()) {
    case Take::acquired:
        m_error = why;
        return Result::acquired;
    case Take::heldElsewhere:
        return Result::heldElsewhere;
    case Take::cannotOpen:
    case Take::failed:
        break;
    }
    m_error = why;
    return Result::unavailable;
}

bool ConfigFileLock::mayReplace(QString *reason)
{
    if (m_lockFile >= 0 || m_configFile < 0)
        return true;
    // Locked by the file itself so far: the lock file, where it can be made now,
    // is what every other server looks at first.
    switch (takeLockFile()) {
    case Take::acquired:
        writeHolder(true);
        return true;
    case Take::heldElsewhere:
        if (reason)
            *reason = QStringLiteral("another server%1 holds %2")
                          .arg(m_holder.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(m_holder), lockPath());
        return false;
    case Take::cannotOpen:
    case Take::failed:
        break;
    }
    // A save cannot replace the file either, or the lock follows the new file
    // (see replaced()).
    return true;
}

void ConfigFileLock::replaced()
{
    // A lock on the old file guards nothing once the new one took its name.
    if (m_lockFile < 0 && m_configFile >= 0)
        takeConfigFile();
}
