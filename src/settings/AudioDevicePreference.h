#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

// A sound device the user chose; both fields absent means the system default.
struct AudioDevicePreference
{
    std::optional<QString> persistentID;
    std::optional<QString> displayName;

    bool operator==(const AudioDevicePreference &) const = default;

    // Each key only when its field is present.
    QJsonObject toJson() const;
    // Both keys optional.
    static std::optional<AudioDevicePreference> fromJson(const QJsonObject &object,
                                                         QString *error = nullptr);
};
