#pragma once

#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <optional>

// Key-value store for small persisted texts (the stores keep JSON texts under
// fixed keys), in QSettings' file format: the native one in the user's config
// folder, or a given INI file for tests. Safe to use from any thread.
//
// The values live in memory; a change is written at the next turn of the
// owning thread's event loop, by sync(), or when the object goes. A write
// replaces the file only with a new file that was read back whole: a write
// that fails part-way (a full disk) leaves the old file as it was. A file
// that exists but cannot be read is never written: that would put what is in
// memory in place of what could not be read.
class UserDefaults : public QObject
{
    Q_OBJECT
public:
    // The application's own settings (organisation and application name of the
    // running QCoreApplication, native format).
    explicit UserDefaults(QObject *parent = nullptr);
    // Settings kept in one INI file; used by tests and tools.
    explicit UserDefaults(const QString &iniFilePath, QObject *parent = nullptr);
    ~UserDefaults() override;

    UserDefaults(const UserDefaults &) = delete;
    UserDefaults &operator=(const UserDefaults &) = delete;

    // Where the application's own settings are kept.
    static QString applicationFileName();

    // A stored value that is not text or bytes (a hand-edited line holding a
    // comma reads as a list) comes back as its INI text, never as empty.
    std::optional<QString> string(const QString &key) const;
    void setString(const QString &key, const QString &value);

    std::optional<QByteArray> data(const QString &key) const;
    void setData(const QString &key, const QByteArray &value);

    bool contains(const QString &key) const;
    void remove(const QString &key);

    // Writes pending changes now; false when they could not be written (the
    // file then holds what it held before).
    bool sync();

    QString fileName() const;

    // Why the file could not be read when it was opened; none when it was
    // read or did not exist yet. While there is one, nothing is written.
    std::optional<QString> readFailure() const;
    // Why the last write failed; none once a write succeeded, or before any.
    std::optional<QString> saveFailure() const;

signals:
    // A write failed where the one before succeeded (or the first write of the
    // file failed): once for each run of failures, from the thread that wrote.
    // Not emitted for a file that could not be read; readFailure() tells that.
    void saveFailed(const QString &reason);

private:
    using Values = QMap<QString, QVariant>;

    UserDefaults(const QString &path, QSettings::Format format, QObject *parent);
    void load();
    void changed();
    bool save();
    bool writeWhole(const Values &values, QString &reason) const;

    const QString m_path;
    const QSettings::Format m_format;

    mutable QMutex m_mutex;
    Values m_values;
    quint64 m_changes = 0;
    quint64 m_savedChanges = 0;
    bool m_savePosted = false;
    std::optional<QString> m_readFailure;
    std::optional<QString> m_saveFailure;

    // One write at a time, whichever thread asks.
    QMutex m_saveMutex;
};
