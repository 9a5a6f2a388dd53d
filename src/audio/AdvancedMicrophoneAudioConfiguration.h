/*
 * Plain value that carries what one capture start needs; the engine keeps a copy with the rate and
 * channel count it really opened.
 */
#pragma once

#include "audio/AdvancedMicrophoneAudioTargetFormat.h"
#include "audio/InputAudioDeviceInfo.h"
#include "settings/InputChannelPreset.h"

// One capture request.
struct AdvancedMicrophoneAudioConfiguration
{
    InputAudioDeviceInfo device;
    InputChannelPreset preset;
    double inputGainDB = 0.0;
    AdvancedMicrophoneAudioTargetFormat targetFormat;
    bool echoCancellationEnabled = false;

    bool operator==(const AdvancedMicrophoneAudioConfiguration &) const = default;
};
