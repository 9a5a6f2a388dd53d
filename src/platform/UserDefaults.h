#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

class QSettings;

// Key-value store for small persisted texts (the stores keep JSON texts under
// fixed keys). Backed by QSettings: the native format in the user's config
// folder, or a given file for tests. Safe to use from any thread.
class UserDefaults
{
public:
    // The application's own settings (organisation and application name of the
    // running QCoreApplication, native format).
    UserDefaults();
    // Settings kept in one INI file; used by tests and tools.
    explicit UserDefaults(const QString &iniFilePath);
    ~UserDefaults();

    UserDefaults(const UserDefaults &) = delete;
    UserDefaults &operator=(const UserDefaults &) = delete;

    // A stored value that is not text or bytes (a hand-edited line holding a
    // comma reads as a list) comes back as its INI text, never as empty.
    std::optional<QString> string(const QString &key) const;
    void setString(const QString &key, const QString &value);

    std::optional<QByteArray> data(const QString &key) const;
    void setData(const QString &key, const QByteArray &value);

    bool contains(const QString &key) const;
    void remove(const QString &key);

    // Writes pending changes to permanent storage now.
    void sync();

    QString fileName() const;

private:
    mutable QMutex m_mutex;
    std::unique_ptr<QSettings> m_settings;
};
