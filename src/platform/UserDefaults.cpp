#include "platform/UserDefaults.h"

#include <QSettings>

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
