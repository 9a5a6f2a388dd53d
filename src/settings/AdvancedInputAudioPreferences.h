#pragma once

#include "settings/InputChannelPreset.h"

#include <QJsonObject>
#include <optional>

// The advanced capture settings of one input device.
struct AdvancedInputAudioPreferences
{
    InputChannelPreset preset;
    bool echoCancellationEnabled = false;

    bool operator==(const AdvancedInputAudioPreferences &) const = default;

    // Both keys, always.
    QJsonObject toJson() const;
    // Both keys optional: the automatic preset, echo cancellation off.
    static std::optional<AdvancedInputAudioPreferences> fromJson(const QJsonObject &object,
                                                                 QString *error = nullptr);
};
