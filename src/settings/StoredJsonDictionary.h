#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

class UserDefaults;

// One user-defaults entry holding a dictionary as JSON object text. Reading an
// entry of another shape gives none; writing over such an entry keeps the old
// bytes under a backup key first, so they are never lost silently.
class StoredJsonDictionary
{
public:
    StoredJsonDictionary(UserDefaults &defaults, QString key);

    // The stored dictionary, or none when the entry is missing or unreadable.
    std::optional<QJsonObject> read() const;
    // The stored dictionary, or an empty one to start from.
    QJsonObject readForUpdate() const;
    void write(const QJsonObject &dictionary);

private:
    UserDefaults &m_defaults;
    QString m_key;
};
