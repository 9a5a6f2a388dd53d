#pragma once

#include "settings/AdvancedInputAudioPreferences.h"

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <optional>

// The advanced capture settings of every input device, keyed by the device's
// persistent identifier, with an optional profile for devices without one.
struct AdvancedInputAudioProfiles
{
    std::optional<AdvancedInputAudioPreferences> fallbackProfile;
    QMap<QString, AdvancedInputAudioPreferences> profilesByDeviceID;

    bool operator==(const AdvancedInputAudioProfiles &) const = default;

    // "profilesByDeviceID" always; "fallbackProfile" only when present.
    QJsonObject toJson() const;
    // "profilesByDeviceID" is required.
    static std::optional<AdvancedInputAudioProfiles> fromJson(const QJsonObject &object,
                                                              QString *error = nullptr);
};
