#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtDebug>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_UNIX
#include <fcntl.h>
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

// A name beside the file that nothing has used: "<name>.<tag>-<random>".
QString freshSibling(const QString &path, const char *tag)
{
    return path + QLatin1Char('.') + QLatin1String(tag) + QLatin1Char('-')
        + QString::number(QRandomGenerator::global()->generate64(), 36);
}

const char *const siblingTags[] = {"saving", "checked", "reading"};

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
    // A change still waiting is written now, so a quick quit loses nothing;
    // nobody is left to be told of a failure, which is logged.
    blockSignals(true);
    save();
}

QString UserDefaults::applicationFileName()
{
    return QSettings().fileName();
}

void UserDefaults::load()
{
    const QFileInfo info(m_path);
    QDir folder = info.absoluteDir();
    // What a save stopped part-way (a kill) left beside the file; the file itself is whole.
    for (const char *tag : siblingTags) {
        const QString pattern = info.fileName() + QLatin1Char('.') + QLatin1String(tag) + QStringLiteral("-*");
        for (const QString &stray : folder.entryList({pattern}, QDir::Files | QDir::Hidden | QDir::System))
            folder.remove(stray);
    }
    if (!info.exists())
        return;

    QString reason;
    if (!info.isFile()) {
        reason = QStringLiteral("it is not a file");
    } else {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly)) {
            reason = file.errorString();
        } else {
            file.close();
            QString alias = m_path;
#ifdef Q_OS_UNIX
            // Another name for the same file (no copy: a full disk has room for it).
            const QString link = freshSibling(m_path, "reading");
            if (::link(QFile::encodeName(m_path).constData(), QFile::encodeName(link).constData()) == 0)
                alias = link;
#endif
            const bool read = readValues(alias, m_format, m_values, reason);
            if (alias != m_path)
                QFile::remove(alias);
            if (read)
                return;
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
    return save();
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
    // Called with m_mutex held. Changes made in one turn are written together.
    ++m_changes;
    if (m_savePosted)
        return;
    m_savePosted = true;
    QMetaObject::invokeMethod(this, [this] { save(); }, Qt::QueuedConnection);
}

bool UserDefaults::save()
{
    QMutexLocker saving(&m_saveMutex);
    Values values;
    quint64 changes = 0;
    std::optional<QString> readFailure;
    {
        QMutexLocker lock(&m_mutex);
        m_savePosted = false;
        if (m_changes == m_savedChanges)
            return true;
        values = m_values;
        changes = m_changes;
        readFailure = m_readFailure;
    }

    QString reason;
    const bool written = !readFailure && writeWhole(values, reason);
    if (readFailure)
        reason = QStringLiteral("it could not be read when it was opened (%1)").arg(*readFailure);

    bool firstFailure = false;
    bool recovered = false;
    {
        QMutexLocker lock(&m_mutex);
        if (written) {
            m_savedChanges = changes;
            recovered = m_saveFailure.has_value();
            m_saveFailure.reset();
        } else {
            firstFailure = !m_saveFailure && !m_readFailure;
            m_saveFailure = reason;
        }
    }
    if (firstFailure) {
        qWarning().noquote() << QStringLiteral("Settings could not be saved to \"%1\" (%2); the file keeps what it "
                                               "held before.")
                                    .arg(m_path, reason);
        emit saveFailed(reason);
    } else if (recovered) {
        qInfo().noquote() << QStringLiteral("Settings saved to \"%1\" again.").arg(m_path);
    }
    return written;
}

bool UserDefaults::writeWhole(const Values &values, QString &reason) const
{
    // A link is followed: the file it names is the one replaced.
    QString target = m_path;
    QFileInfo info(target);
    if (info.isSymLink())
        target = info.symLinkTarget();
    info = QFileInfo(target);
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

    const QString written = freshSibling(target, "saving");
    const QString checked = freshSibling(target, "checked");
    const auto removeLeftovers = qScopeGuard([&] {
        QFile::remove(written);
        QFile::remove(written + QStringLiteral(".lock"));
        QFile::remove(checked);
    });

    if (values.isEmpty()) {
        QFile empty(written);
        if (!empty.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            reason = empty.errorString();
            return false;
        }
    } else {
        QSettings writer(written, m_format);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            writer.setValue(it.key(), it.value());
        writer.sync();
        if (writer.status() != QSettings::NoError) {
            reason = QStringLiteral("the file could not be written");
            return false;
        }
    }

    // Qt 6.4 may rename a file it could not write whole into place and report
    // success (a full disk): what was written is read back before it counts.
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(written).toStdString(), QFile::encodeName(checked).toStdString(), error);
    if (error) {
        reason = QString::fromStdString(error.message());
        return false;
    }
    Values back;
    QString readReason;
    if (!readValues(checked, m_format, back, readReason) || back != values) {
        reason = QStringLiteral("what was written did not read back whole; the disk may be full");
        return false;
    }
    if (!syncToDisk(checked, reason))
        return false;
    QFile::setPermissions(checked, info.exists() ? info.permissions() : QFile::ReadOwner | QFile::WriteOwner);

    std::filesystem::rename(QFile::encodeName(checked).toStdString(), QFile::encodeName(target).toStdString(), error);
    if (error) {
        reason = QString::fromStdString(error.message());
        return false;
    }
    syncFolderToDisk(folder);
    return true;
}
