#include "platform/UserDefaults.h"

#include "platform/RealFilePath.h"

#include <QDateTime>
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
#include <climits>
#include <cstdlib>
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

// Holds an advisory lock on a file while the check that it is unchanged and
// the rename over it happen; another copy doing the same waits. Where locks
// are not available (some network file systems) the check goes on without.
class FileLock
{
public:
    explicit FileLock(const QString &path)
    {
#ifdef Q_OS_UNIX
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0)
            return;
        // A copy stopped while holding it must not stop this one for good.
        const QDeadlineTimer deadline(2000);
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK && !deadline.hasExpired())
            QThread::msleep(5);
#else
        Q_UNUSED(path);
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

private:
    int m_fd = -1;
};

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

UserDefaults::Stamp UserDefaults::stampOf(const QString &path)
{
    Stamp stamp;
#ifdef Q_OS_UNIX
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = quint64(status.st_dev);
    stamp.inode = quint64(status.st_ino);
    stamp.size = qint64(status.st_size);
    stamp.modifiedNs = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
#else
    const QFileInfo info(path);
    stamp.exists = info.exists();
    stamp.size = info.size();
    stamp.modifiedNs = info.lastModified().toMSecsSinceEpoch() * 1000000;
#endif
    return stamp;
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
    const QFileInfo info(real);
    if (!info.exists())
        return;

    QString reason;
    if (!info.isFile()) {
        reason = QStringLiteral("it is not a file");
    } else {
        QFile file(real);
        if (!file.open(QIODevice::ReadOnly)) {
            reason = file.errorString();
        } else {
            file.close();
            QString alias = real;
#ifdef Q_OS_UNIX
            // Another name for the same file (no copy: a full disk has room for it).
            const WorkBeside reading(real);
            const QString link = reading.name("reading");
            if (::link(QFile::encodeName(real).constData(), QFile::encodeName(link).constData()) == 0)
                alias = link;
#endif
            // Taken before the read: a change made during it shows as a change.
            const Stamp stamp = stampOf(alias);
            const bool read = readValues(alias, m_format, m_values, reason);
            if (alias != real)
                QFile::remove(alias);
            if (read) {
                m_knownStamp = stamp;
                return;
            }
            m_values.clear();
        }
    }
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
    m_values.removeIf([&](const auto &entry) { return entry.key() == name || entry.key().startsWith(group); });
    if (m_values.size() != before)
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
            return !m_keptApartIn;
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

std::optional<QString> UserDefaults::keptApartIn() const
{
    QMutexLocker lock(&m_mutex);
    return m_keptApartIn;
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

bool UserDefaults::save()
{
    QMutexLocker saving(&m_saveMutex);
    Values values;
    quint64 changes = 0;
    std::optional<QString> readFailure;
    {
        QMutexLocker lock(&m_mutex);
        if (m_changes == m_savedChanges)
            return !m_keptApartIn;
        values = m_values;
        changes = m_changes;
        m_attemptedChanges = changes;
        readFailure = m_readFailure;
    }

    QString reason;
    const Outcome outcome = readFailure ? Outcome::failed : writeWhole(values, reason);
    if (readFailure)
        reason = QStringLiteral("it could not be read when it was opened (%1)").arg(*readFailure);

    bool firstFailure = false;
    bool recovered = false;
    {
        QMutexLocker lock(&m_mutex);
        switch (outcome) {
        case Outcome::written:
            m_savedChanges = changes;
            recovered = m_saveFailure.has_value();
            m_saveFailure.reset();
            break;
        case Outcome::keptApart:
            // Saved whole, but not where the next start reads; said once.
            m_savedChanges = changes;
            firstFailure = !m_saveFailure;
            if (!m_saveFailure)
                m_saveFailure = reason;
            break;
        case Outcome::failed:
            firstFailure = !m_saveFailure && !m_readFailure;
            m_saveFailure = reason;
            break;
        }
        if (firstFailure)
            m_untoldFailure = reason;
    }
    if (firstFailure) {
        qWarning().noquote() << QStringLiteral("Settings could not be saved to \"%1\" (%2).").arg(m_path, reason);
    } else if (recovered) {
        qInfo().noquote() << QStringLiteral("Settings saved to \"%1\" again.").arg(m_path);
    }
    return outcome == Outcome::written;
}

UserDefaults::Outcome UserDefaults::writeWhole(const Values &values, QString &reason)
{
    // Called with m_saveMutex held. Links are followed as the kernel follows
    // them, and the file at their end is replaced: the links stay links, and
    // the new file is made in the real file's folder, where the rename can
    // put it in place (a link may lead to another file system).
    const std::optional<QString> keptApart = keptApartIn();
    const QString target = keptApart ? *keptApart : realFilePath(m_path);
    const QFileInfo info(target);
    if (info.exists()) {
        if (!info.isFile()) {
            reason = QStringLiteral("it is not a file");
            return Outcome::failed;
        }
        // A file made read-only is left alone, though its folder would let it be replaced.
        if (!info.isWritable()) {
            reason = QStringLiteral("the file is read-only");
            return Outcome::failed;
        }
    }
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder)) {
        reason = QStringLiteral("its folder could not be made");
        return Outcome::failed;
    }

    const WorkBeside work(target);
    const QString written = work.name("saving");
    const QString checked = work.name("checked");
    const auto removeLeftovers = qScopeGuard([&] {
        QFile::remove(written);
        QFile::remove(written + QStringLiteral(".lock"));
        QFile::remove(checked);
    });

    // Made private before anything is in it; QSettings then keeps the mode of
    // the file it replaces for its own temporary file too.
    if (!createPrivate(written, reason))
        return Outcome::failed;
    if (!values.isEmpty()) {
        QSettings writer(written, m_format);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            writer.setValue(it.key(), it.value());
        writer.sync();
        if (writer.status() != QSettings::NoError) {
            reason = QStringLiteral("the file could not be written");
            return Outcome::failed;
        }
    }

    // Qt 6.4 may rename a file it could not write whole into place and report
    // success (a full disk): what was written is read back before it counts.
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(written).toStdString(), QFile::encodeName(checked).toStdString(), error);
    if (error) {
        reason = QString::fromStdString(error.message());
        return Outcome::failed;
    }
    Values back;
    QString readReason;
    if (!readValues(checked, m_format, back, readReason) || back != values) {
        reason = QStringLiteral("what was written did not read back whole; the disk may be full");
        return Outcome::failed;
    }
    if (!syncToDisk(checked, reason))
        return Outcome::failed;
    QFile::setPermissions(checked, info.exists() ? info.permissions() : QFile::ReadOwner | QFile::WriteOwner);
    const Stamp ours = stampOf(checked);

    // Another copy of the program (or an editor) may have changed the file
    // since it was read here: replacing it would lose what that one stored.
    // A file since removed holds nothing to lose.
    // The check and the rename happen under a lock that copies doing the same
    // take; one that cannot lock still sees a rename made before its own.
    QString destination = target;
    const FileLock lock(target);
    const Stamp now = stampOf(target);
    if (!keptApart && now.exists && now != m_knownStamp) {
        destination = target + QStringLiteral(".kept-")
            + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")) + QLatin1Char('-')
            + QString::number(QRandomGenerator::system()->bounded(1000000u), 36);
        reason = QStringLiteral("the file was changed by another copy of Quillmere or another program since it was "
                                "read; it is kept as it is, and these settings are saved in \"%1\" from now on")
                     .arg(destination);
    }
    std::filesystem::rename(QFile::encodeName(checked).toStdString(), QFile::encodeName(destination).toStdString(),
                            error);
    if (error) {
        reason = QString::fromStdString(error.message());
        return Outcome::failed;
    }
    syncFolderToDisk(folder);
    if (keptApart)
        return Outcome::keptApart;
    if (destination != target) {
        QMutexLocker lockState(&m_mutex);
        m_keptApartIn = destination;
        return Outcome::keptApart;
    }
    m_knownStamp = ours;
    return Outcome::written;
}
