#include "platform/UserDefaults.h"

#include "platform/RealFilePath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QtDebug>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// A value QSettings did not read as text or bytes: a hand-edited line with a
// comma reads as a list, "@Rect(...)" as a rectangle. Callers expect text, and
// taking such a value as empty would let the next save erase it; so it comes
// back as the line QSettings itself would write for it, which no store can
// mistake for its own data and which keeps it for the user to recover.
QByteArray renderedAsIniText(const QVariant &value)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return QByteArrayLiteral("@Unreadable()");
    const QString path = dir.filePath(QStringLiteral("value.ini"));
    {
        QSettings scratch(path, QSettings::IniFormat);
        scratch.setValue(QStringLiteral("value"), value);
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("@Unreadable()");
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("value="))
            return line.mid(6).trimmed();
    }
    return QByteArrayLiteral("@Unreadable()");
}

bool isText(const QVariant &value)
{
    const int type = value.metaType().id();
    return type == QMetaType::QString || type == QMetaType::QByteArray;
}

// The key as QSettings keeps it: no empty parts between slashes.
QString normalizedKey(const QString &key)
{
    return key.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

// What one save (or one read) puts beside the file is named
// "<name>.<tag>-<id>...", with one id for all of it, and "<name>.held-<id>"
// stays locked while the work goes on. An open clears only what nobody holds:
// what a killed save left, never what another copy is writing right now.
const char *const siblingTags[] = {"saving", "checked", "reading", "held"};

class WorkBeside
{
public:
    explicit WorkBeside(const QString &path)
        : m_path(path)
        // From the system's generator: a forked child repeats the global one's sequence.
        , m_id(QString::number(QRandomGenerator::system()->generate64(), 36))
    {
#ifdef Q_OS_UNIX
        const QByteArray held = QFile::encodeName(name("held"));
#ifdef O_TMPFILE
        // Locked before it has a name: an open that finds it finds it held.
        const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
        m_held = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (m_held >= 0) {
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_held);
            if (::flock(m_held, LOCK_EX) != 0
                || ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, held.constData(), AT_SYMLINK_FOLLOW) != 0) {
                ::close(m_held);
                m_held = -1;
            }
        }
        if (m_held >= 0)
            return;
#endif
        // Where unnamed files cannot be made, an open in the moment between
        // the creation and the lock may take this for a killed save's.
        m_held = ::open(held.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (m_held >= 0)
            ::flock(m_held, LOCK_EX | LOCK_NB);
#endif
    }
    ~WorkBeside()
    {
#ifdef Q_OS_UNIX
        if (m_held >= 0) {
            ::unlink(QFile::encodeName(name("held")).constData());
            ::close(m_held);
        }
#endif
    }
    WorkBeside(const WorkBeside &) = delete;
    WorkBeside &operator=(const WorkBeside &) = delete;

    // A name beside the file that nothing has used.
    QString name(const char *tag) const
    {
        return m_path + QLatin1Char('.') + QLatin1String(tag) + QLatin1Char('-') + m_id;
    }

private:
    QString m_path;
    QString m_id;
    int m_held = -1;
};

// Whether a live process (this one included) holds the work of this id.
bool isHeld(const QString &heldPath)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(heldPath).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
#else
    Q_UNUSED(heldPath);
    return false;
#endif
}

// Removes what saves stopped part-way (a kill) left beside the file at `path`.
void clearLeftovers(const QString &path)
{
    const QFileInfo info(path);
    QDir folder = info.absoluteDir();
    const QString prefix = info.fileName() + QLatin1Char('.');
    QStringList patterns;
    for (const char *tag : siblingTags)
        patterns << prefix + QLatin1String(tag) + QStringLiteral("-*");
    QHash<QString, bool> heldById;
    for (const QString &stray : folder.entryList(patterns, QDir::Files | QDir::Hidden | QDir::System)) {
        const QString rest = stray.mid(prefix.size());
        const qsizetype dash = rest.indexOf(QLatin1Char('-'));
        const qsizetype dot = rest.indexOf(QLatin1Char('.'), dash);
        const QString id = rest.mid(dash + 1, dot < 0 ? -1 : dot - dash - 1);
        auto held = heldById.find(id);
        if (held == heldById.end())
            held = heldById.insert(id, isHeld(folder.filePath(prefix + QStringLiteral("held-") + id)));
        if (!*held)
            folder.remove(stray);
    }
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// QSettings keeps what it parsed of a file, under the file's path, for the
// rest of the process, and takes it again while the file's size and time of
// change (to the millisecond) look the same; so a file it has seen must be
// read under a name it has not.
bool readValues(const QString &freshPath, QSettings::Format format, QMap<QString, QVariant> &values, QString &reason)
{
    QSettings reader(freshPath, format);
    const QStringList keys = reader.allKeys();
    if (reader.status() != QSettings::NoError) {
        reason = reader.status() == QSettings::FormatError ? QStringLiteral("it is not in the settings file format")
                                                           : QStringLiteral("it could not be read");
        return false;
    }
    values.clear();
    for (const QString &key : keys)
        values.insert(key, reader.value(key));
    return true;
}

bool syncToDisk(const QString &path, QString &reason)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        reason = systemError(errno);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    ::close(fd);
#else
    Q_UNUSED(path);
    Q_UNUSED(reason);
#endif
    return true;
}

void syncFolderToDisk(const QString &folder)
{
#ifdef Q_OS_UNIX
    // Makes the rename last; a folder that cannot be synced loses nothing but that.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(folder);
#endif
}

// Creates a file only this user may read, before anything is written to it;
// a file that is about to hold the settings is never readable by others, not
// even for a moment.
bool createPrivate(const QString &path, QString &reason)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        reason = systemError(errno);
        return false;
    }
    ::close(fd);
    return true;
#else
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        reason = file.errorString();
        return false;
    }
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return true;
#endif
}

// The bytes of an open file, from its start.
bool readAll(int fd, QByteArray &bytes, QString &reason)
{
    bytes.clear();
#ifdef Q_OS_UNIX
    char buffer[65536];
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            reason = systemError(errno);
            return false;
        }
        if (got == 0)
            return true;
        bytes.append(buffer, got);
        at += got;
    }
#else
    Q_UNUSED(fd);
    Q_UNUSED(reason);
    return true;
#endif
}

// What the file at `path` holds: its bytes, and when `values` is given what
// QSettings reads from those same bytes. A file that is not there holds
// nothing; one that is there but cannot be read gives a reason.
bool readFile(const QString &path, QSettings::Format format, bool &exists, QByteArray &bytes,
              QMap<QString, QVariant> *values, QString &reason)
{
    exists = false;
    bytes.clear();
    if (values)
        values->clear();
#ifdef Q_OS_UNIX
    // Not held up by a pipe put in its place.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return true;
        reason = systemError(errno);
        return false;
    }
    const auto closing = qScopeGuard([fd] { ::close(fd); });
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        reason = QStringLiteral("it is not a file");
        return false;
    }
    if (!readAll(fd, bytes, reason))
        return false;
    exists = true;
    if (!values)
        return true;
    // Read under a name QSettings has not seen, naming the very file the
    // bytes came from: another name for it where the file system has them
    // (no copy: a full disk has room for it), else a private copy; in a
    // folder that takes neither, under its own name.
    const WorkBeside reading(path);
    QString alias = reading.name("reading");
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    const auto removing = qScopeGuard([&] {
        if (alias != path)
            QFile::remove(alias);
    });
    if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, QFile::encodeName(alias).constData(), AT_SYMLINK_FOLLOW) != 0) {
        QString ignored;
        QFile copy(alias);
        if (!createPrivate(alias, ignored) || !copy.open(QIODevice::WriteOnly) || copy.write(bytes) != bytes.size()
            || !copy.flush()) {
            QFile::remove(alias);
            alias = path;
        }
    }
    return readValues(alias, format, *values, reason);
#else
    QFile file(path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        reason = file.errorString();
        return false;
    }
    bytes = file.readAll();
    exists = true;
    return !values || readValues(path, format, *values, reason);
#endif
}

// Holds an advisory lock on the file at a path while a save reads it and puts
// its new content in its place; another copy doing the same waits. The lock is
// on the file the path names once it is held: a file put in its place
// meanwhile is locked anew. Where locks are not available (some network file
// systems) the save goes on without, and compares the file with what it read
// before it replaces it.
class FileLock
{
public:
    explicit FileLock(const QString &path)
    {
#ifdef Q_OS_UNIX
        const QByteArray name = QFile::encodeName(path);
        for (;;) {
            if (!openFile(name))
                return;
            // Others may save many times meanwhile (each puts a new file in
            // place, which this then locks anew); a copy stopped while holding
            // it, which changes nothing, must not stop this one for good.
            const QDeadlineTimer deadline(stillnessLimitMs);
            while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK && !deadline.hasExpired())
                QThread::msleep(5);
            struct stat locked {}, named {};
            if (::fstat(m_fd, &locked) != 0 || ::stat(name.constData(), &named) != 0
                || (locked.st_dev == named.st_dev && locked.st_ino == named.st_ino)) {
                return;
            }
            // Replaced while this waited: what is locked and read must be the file there now.
            ::close(m_fd);
            m_fd = -1;
        }
#else
        m_path = path;
#endif
    }
    ~FileLock()
    {
#ifdef Q_OS_UNIX
        if (m_fd >= 0)
            ::close(m_fd);
#endif
    }
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    // What the locked file holds now.
    bool read(bool &exists, QByteArray &bytes, QString &reason) const
    {
#ifndef Q_OS_UNIX
        return readFile(m_path, QSettings::IniFormat, exists, bytes, nullptr, reason);
#endif
        exists = m_fd >= 0;
        bytes.clear();
        if (m_fd < 0 && m_openError != ENOENT) {
            reason = systemError(m_openError);
            return false;
        }
        return m_fd < 0 || readAll(m_fd, bytes, reason);
    }

private:
    // How long a holder may keep the file without replacing it.
    static constexpr int stillnessLimitMs = 5000;

    bool openFile(const QByteArray &name)
    {
#ifdef Q_OS_UNIX
        m_fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0)
            m_openError = errno;
#else
        Q_UNUSED(name);
#endif
        return m_fd >= 0;
    }

    int m_fd = -1;
    int m_openError = ENOENT;
    QString m_path;
};

// Puts `from` in the place of `to`; when `to` was not there, only while it is
// still not there.
bool replace(const QString &from, const QString &to, bool toExists, bool &taken, QString &reason)
{
    taken = false;
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
#ifdef Q_OS_LINUX
    if (!toExists) {
        if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno == EEXIST) {
            taken = true;
            return false;
        }
        if (errno != EINVAL && errno != ENOSYS) {
            reason = systemError(errno);
            return false;
        }
    }
#else
    Q_UNUSED(toExists);
#endif
    std::error_code error;
    std::filesystem::rename(source.toStdString(), target.toStdString(), error);
    if (error) {
        reason = QString::fromStdString(error.message());
        return false;
    }
    return true;
}

} // namespace

UserDefaults::UserDefaults(QObject *parent)
    : UserDefaults(applicationFileName(), QSettings::NativeFormat, parent)
{
}

UserDefaults::UserDefaults(const QString &iniFilePath, QObject *parent)
    : UserDefaults(iniFilePath, QSettings::IniFormat, parent)
{
}

UserDefaults::UserDefaults(const QString &path, QSettings::Format format, QObject *parent)
    : QObject(parent), m_path(QFileInfo(path).absoluteFilePath()), m_format(format)
{
    load();
}

UserDefaults::~UserDefaults()
{
    // A change still waiting is written now, so a quit loses nothing; nobody
    // is left to be told of a failure, which is logged.
    {
        QMutexLocker lock(&m_mutex);
        m_quiet = true;
    }
    if (!m_writer.joinable())
        return;
    sync();
    {
        QMutexLocker lock(&m_mutex);
        m_stopping = true;
        m_wake.wakeAll();
    }
    m_writer.join();
}

QString UserDefaults::applicationFileName()
{
    return QSettings().fileName();
}

void UserDefaults::load()
{
    const QString real = realFilePath(m_path);
    // What a save stopped part-way (a kill) left beside the file, where the
    // file really is; the file itself is whole. Older versions left theirs
    // beside the link, so that folder is cleared too.
    clearLeftovers(real);
    if (QFileInfo(m_path).absolutePath() != QFileInfo(real).absolutePath())
        clearLeftovers(m_path);

    QString reason;
    if (readFile(real, m_format, m_known.exists, m_known.bytes, &m_values, reason)) {
        m_knownValues = m_values;
        return;
    }
    m_values.clear();
    m_known = {};
    m_readFailure = reason;
    qWarning().noquote() << QStringLiteral("Settings in \"%1\" could not be read (%2); the file is left as it is "
                                           "and nothing is written to it.")
                                .arg(m_path, reason);
}

std::optional<QString> UserDefaults::string(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    const QVariant value = m_values.value(normalizedKey(key));
    if (!value.isValid())
        return std::nullopt;
    if (!isText(value))
        return QString::fromUtf8(renderedAsIniText(value));
    return value.toString();
}

void UserDefaults::setString(const QString &key, const QString &value)
{
    QMutexLocker lock(&m_mutex);
    const QString name = normalizedKey(key);
    const auto existing = m_values.constFind(name);
    if (existing != m_values.cend() && existing->metaType().id() == QMetaType::QString && existing->toString() == value)
        return;
    m_values.insert(name, value);
    m_unsaved.keys.insert(name);
    changed();
}

std::optional<QByteArray> UserDefaults::data(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    const QVariant value = m_values.value(normalizedKey(key));
    if (!value.isValid())
        return std::nullopt;
    if (!isText(value))
        return renderedAsIniText(value);
    return value.toByteArray();
}

void UserDefaults::setData(const QString &key, const QByteArray &value)
{
    QMutexLocker lock(&m_mutex);
    const QString name = normalizedKey(key);
    const auto existing = m_values.constFind(name);
    if (existing != m_values.cend() && existing->metaType().id() == QMetaType::QByteArray
        && existing->toByteArray() == value)
        return;
    m_values.insert(name, value);
    m_unsaved.keys.insert(name);
    changed();
}

bool UserDefaults::contains(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_values.contains(normalizedKey(key));
}

void UserDefaults::remove(const QString &key)
{
    // As QSettings does: a key removes the group of that name with it.
    QMutexLocker lock(&m_mutex);
    const QString name = normalizedKey(key);
    const QString group = name + QLatin1Char('/');
    const qsizetype before = m_values.size();
    m_values.removeIf([&](const auto &entry) {
        if (entry.key() != name && !entry.key().startsWith(group))
            return false;
        m_unsaved.keys.insert(entry.key());
        return true;
    });
    if (m_values.size() == before)
        return;
    m_unsaved.groups.insert(name);
    changed();
}

bool UserDefaults::sync()
{
    // The writer runs no code but its own (failures are told on other
    // threads), so this never waits on the thread it runs on.
    bool written = true;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_writer.joinable()) {
            // Nothing was ever changed.
            return true;
        }
        const quint64 ticket = ++m_flushesAsked;
        m_wake.wakeAll();
        while (m_flushesDone < ticket)
            m_flushed.wait(&m_mutex);
        written = m_lastFlushWritten;
    }
    tellFailure();
    return written;
}

QString UserDefaults::fileName() const
{
    return m_path;
}

std::optional<QString> UserDefaults::readFailure() const
{
    QMutexLocker lock(&m_mutex);
    return m_readFailure;
}

std::optional<QString> UserDefaults::saveFailure() const
{
    QMutexLocker lock(&m_mutex);
    return m_saveFailure;
}

void UserDefaults::changed()
{
    // Called with m_mutex held.
    ++m_changes;
    startWriter();
    m_wake.wakeAll();
}

void UserDefaults::startWriter()
{
    // Called with m_mutex held; the writer waits for it before it looks.
    if (m_writer.joinable())
        return;
    m_writer = std::thread([this] { writerLoop(); });
}

void UserDefaults::writerLoop()
{
    QMutexLocker lock(&m_mutex);
    for (;;) {
        const bool flush = m_flushesDone < m_flushesAsked;
        const bool pending = m_changes != m_attemptedChanges;
        if (!flush && !pending) {
            if (m_stopping)
                return;
            m_wake.wait(&m_mutex);
            continue;
        }
        // While changes keep coming they are gathered into one write a second;
        // a flush does not wait.
        if (!flush && !m_stopping && !m_nextWriteAllowed.hasExpired()) {
            m_wake.wait(&m_mutex, m_nextWriteAllowed);
            continue;
        }
        const quint64 ticket = m_flushesAsked;
        lock.unlock();
        const bool written = save();
        lock.relock();
        m_nextWriteAllowed.setRemainingTime(writeIntervalMs);
        if (flush) {
            m_lastFlushWritten = written;
            m_flushesDone = ticket;
            m_flushed.wakeAll();
        } else if (m_untoldFailure && !m_quiet) {
            QMetaObject::invokeMethod(this, &UserDefaults::tellFailure, Qt::QueuedConnection);
        }
    }
}

void UserDefaults::tellFailure()
{
    std::optional<QString> reason;
    {
        QMutexLocker lock(&m_mutex);
        reason = std::exchange(m_untoldFailure, std::nullopt);
        if (m_quiet)
            return;
    }
    if (reason)
        emit saveFailed(*reason);
}

void UserDefaults::Changes::add(const Changes &other)
{
    keys.unite(other.keys);
    groups.unite(other.groups);
}

UserDefaults::Values UserDefaults::overlay(Values base, const Values &values, const Changes &changes)
{
    for (const QString &group : changes.groups) {
        const QString inside = group + QLatin1Char('/');
        base.removeIf([&](const auto &entry) { return entry.key() == group || entry.key().startsWith(inside); });
    }
    for (const QString &key : changes.keys) {
        const auto value = values.constFind(key);
        if (value == values.cend())
            base.remove(key);
        else
            base.insert(key, *value);
    }
    return base;
}

bool UserDefaults::save()
{
    QMutexLocker saving(&m_saveMutex);
    Values values;
    Changes changes;
    quint64 count = 0;
    std::optional<QString> readFailure;
    {
        QMutexLocker lock(&m_mutex);
        if (m_changes == m_savedChanges)
            return true;
        values = m_values;
        changes = std::exchange(m_unsaved, {});
        count = m_changes;
        m_attemptedChanges = count;
        readFailure = m_readFailure;
    }

    QString reason;
    Values merged;
    const bool written = !readFailure && writeMerged(values, changes, merged, reason);
    if (readFailure)
        reason = QStringLiteral("it could not be read when it was opened (%1)").arg(*readFailure);

    bool firstFailure = false;
    bool recovered = false;
    {
        QMutexLocker lock(&m_mutex);
        if (written) {
            m_savedChanges = count;
            // What the file holds now, under what was changed here meanwhile.
            m_values = overlay(std::move(merged), m_values, m_unsaved);
            recovered = m_saveFailure.has_value();
            m_saveFailure.reset();
        } else {
            m_unsaved.add(changes);
            firstFailure = !m_saveFailure && !m_readFailure;
            m_saveFailure = reason;
            if (firstFailure)
                m_untoldFailure = reason;
        }
    }
    if (firstFailure) {
        qWarning().noquote() << QStringLiteral("Settings could not be saved to \"%1\" (%2).").arg(m_path, reason);
    } else if (recovered) {
        qInfo().noquote() << QStringLiteral("Settings saved to \"%1\" again.").arg(m_path);
    }
    return written;
}

bool UserDefaults::writeMerged(const Values &values, const Changes &changes, Values &merged, QString &reason)
{
    // Called with m_saveMutex held. Links are followed as the kernel follows
    // them, and the file at their end is replaced: the links stay links, and
    // the new file is made in the real file's folder, where the rename can
    // put it in place (a link may lead to another file system).
    const QString target = realFilePath(m_path);
    const QFileInfo info(target);
    if (info.exists()) {
        if (!info.isFile()) {
            reason = QStringLiteral("it is not a file");
            return false;
        }
        // A file made read-only is left alone, though its folder would let it be replaced.
        if (!info.isWritable()) {
            reason = QStringLiteral("the file is read-only");
            return false;
        }
    }
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder)) {
        reason = QStringLiteral("its folder could not be made");
        return false;
    }

    const WorkBeside work(target);
    const QString written = work.name("saving");
    const QString checked = work.name("checked");
    // Copies of the program save one at a time, under a lock they all take;
    // another program that does not lock may still replace the file between
    // the read and the rename, and the save then starts again from what that
    // one wrote.
    constexpr int attempts = 20;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const auto removeLeftovers = qScopeGuard([&] {
            QFile::remove(written);
            QFile::remove(written + QStringLiteral(".lock"));
            QFile::remove(checked);
        });
        std::optional<FileLock> lock;
        lock.emplace(target);

        // What the file holds now; read again only when it is not what was
        // last read or written here.
        Content now;
        Values base;
        if (!lock->read(now.exists, now.bytes, reason))
            return false;
        if (!now.exists) {
            // Removed meanwhile, or not made yet: it holds nothing to keep.
            base = values;
        } else if (now == m_known) {
            base = m_knownValues;
        } else {
            QString readReason;
            if (!readFile(target, m_format, now.exists, now.bytes, &base, readReason)) {
                reason = QStringLiteral("it was changed since it was read, and %1; it is left as it is").arg(readReason);
                return false;
            }
        }
        merged = overlay(base, values, changes);
        if (now.exists && merged == base) {
            // The file already holds every change.
            m_known = now;
            m_knownValues = std::move(base);
            return true;
        }

        // Made private before anything is in it; QSettings then keeps the mode
        // of the file it replaces for its own temporary file too.
        if (!createPrivate(written, reason))
            return false;
        if (!merged.isEmpty()) {
            QSettings writer(written, m_format);
            for (auto it = merged.cbegin(); it != merged.cend(); ++it)
                writer.setValue(it.key(), it.value());
            writer.sync();
            if (writer.status() != QSettings::NoError) {
                reason = QStringLiteral("the file could not be written");
                return false;
            }
        }

        // Qt 6.4 may rename a file it could not write whole into place and
        // report success (a full disk): what was written is read back before
        // it counts.
        std::error_code error;
        std::filesystem::rename(QFile::encodeName(written).toStdString(), QFile::encodeName(checked).toStdString(),
                                error);
        if (error) {
            reason = QString::fromStdString(error.message());
            return false;
        }
        // A name QSettings has not seen: read as it is.
        Content ours;
        Values back;
        QString readReason;
        if (!readFile(checked, m_format, ours.exists, ours.bytes, nullptr, readReason)
            || !readValues(checked, m_format, back, readReason) || back != merged) {
            reason = QStringLiteral("what was written did not read back whole; the disk may be full");
            return false;
        }
        if (!syncToDisk(checked, reason))
            return false;
        QFile::setPermissions(checked, info.exists() ? info.permissions() : QFile::ReadOwner | QFile::WriteOwner);

        // The file is replaced only while it holds what the merge started from.
        Content still;
        if (!readFile(target, m_format, still.exists, still.bytes, nullptr, reason))
            return false;
        if (still != now)
            continue;
        bool taken = false;
        if (!replace(checked, target, now.exists, taken, reason)) {
            if (taken)
                continue;
            return false;
        }
        lock.reset();
        syncFolderToDisk(folder);
        m_known = std::move(ours);
        m_knownValues = merged;
        return true;
    }
    reason = QStringLiteral("another program kept changing it while it was being saved");
    return false;
}
