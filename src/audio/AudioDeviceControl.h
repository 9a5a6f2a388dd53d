#pragma once

#include "settings/AudioDeviceCatalog.h"

#include <QString>
#include <functional>
#include <optional>

struct AppPreferences;

// What the audio preferences need of the session's sound devices: the device
// lists, applying changed device choices and microphone settings to the
// running audio, and restarting the sound system. The connection controller
// stands behind it in the application.
class AudioDeviceControl
{
public:
    // Called on the main thread; no value: success, else the error's description.
    using Completion = std::function<void(const std::optional<QString> &errorDescription)>;
    // Called on the main thread with the lists.
    using CatalogCompletion = std::function<void(const AudioDeviceCatalog &catalog)>;

    virtual ~AudioDeviceControl() = default;

    // The cached lists, listed first when there are none.
    virtual AudioDeviceCatalog availableAudioDevices() = 0;
    // Lists the devices again.
    virtual AudioDeviceCatalog refreshAvailableAudioDevices() = 0;
    // The same lists without waiting for them (the session may be busy
    // connecting for seconds); by default read at once.
    virtual void loadAudioDevices(bool refresh, CatalogCompletion completion)
    {
        completion(refresh ? refreshAvailableAudioDevices() : availableAudioDevices());
    }
    virtual void applyAudioPreferences(const AppPreferences &preferences, Completion completion) = 0;
    virtual void restartSoundSystem(Completion completion) = 0;
};
