#pragma once

#include "settings/AudioDeviceOption.h"

#include <QList>

// The input and output devices offered for choice, in the controller's order.
struct AudioDeviceCatalog
{
    QList<AudioDeviceOption> inputDevices;
    QList<AudioDeviceOption> outputDevices;

    bool operator==(const AudioDeviceCatalog &) const = default;

    static AudioDeviceCatalog empty() { return {}; }
};
