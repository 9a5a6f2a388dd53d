#pragma once

#include <QString>

// One sound device offered for choice.
struct AudioDeviceOption
{
    // The identity in lists; the persistent identifier in every option the
    // controller builds.
    QString id;
    QString persistentID;
    QString displayName;

    bool operator==(const AudioDeviceOption &) const = default;
};
