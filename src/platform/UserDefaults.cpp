#include "platform/UserDefaults.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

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

} // namespace

UserDefaults::UserDefaults()
    : m_settings(std::make_unique<QSettings>())
{
}

UserDefaults::UserDefaults(const QString &iniFilePath)
    : m_settings(std::make_unique<QSettings>(iniFilePath, QSettings::IniFormat))
{
}

UserDefaults::~UserDefaults()
{
    QMutexLocker lock(&m_mutex);
    m_settings->sync();
}

std::optional<QString> UserDefaults::string(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    const QVariant value = m_settings->value(key);
    if (!value.isValid())
        return std::nullopt;
    if (!isText(value))
        return QString::fromUtf8(renderedAsIniText(value));
    return value.toString();
}

void UserDefaults::setString(const QString &key, const QString &value)
{
    QMutexLocker lock(&m_mutex);
    m_settings->setValue(key, value);
}

std::optional<QByteArray> UserDefaults::data(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    const QVariant value = m_settings->value(key);
    if (!value.isValid())
        return std::nullopt;
    if (!isText(value))
        return renderedAsIniText(value);
    return value.toByteArray();
}

void UserDefaults::setData(const QString &key, const QByteArray &value)
{
    QMutexLocker lock(&m_mutex);
    m_settings->setValue(key, value);
}

bool UserDefaults::contains(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_settings->contains(key);
}

void UserDefaults::remove(const QString &key)
{
    QMutexLocker lock(&m_mutex);
    m_settings->remove(key);
}

void UserDefaults::sync()
{
    QMutexLocker lock(&m_mutex);
    m_settings->sync();
}

QString UserDefaults::fileName() const
{
    QMutexLocker lock(&m_mutex);
    return m_settings->fileName();
}
