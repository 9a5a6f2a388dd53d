#pragma once

#include "settings/InputChannelPreset.h"

#include <QString>

// One entry of the microphone channel picker.
struct InputChannelPresetOption
{
    InputChannelPreset preset;
    QString title;

    QString id() const { return preset.identifier(); }

    bool operator==(const InputChannelPresetOption &) const = default;
};
