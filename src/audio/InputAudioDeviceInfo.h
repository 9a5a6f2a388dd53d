#pragma once

#include <QString>

// An input device as the capture engine opens it.
struct InputAudioDeviceInfo
{
    QString uid;              // persistent id (QAudioDevice::id())
    QString name;
    int inputChannels = 0;
    double nominalSampleRate = 48000.0;

    bool operator==(const InputAudioDeviceInfo &) const = default;
};
