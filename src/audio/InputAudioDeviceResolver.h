#pragma once

#include "settings/AdvancedInputAudioPreferences.h"
#include "settings/AudioDevicePreference.h"
#include "audio/InputAudioDeviceInfo.h"
#include "settings/InputChannelPreset.h"
#include "settings/InputChannelPresetOption.h"

#include <QAudioDevice>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// What the system knows of audio input hardware and of the channel presets
// that fit a device. Stateless: every call reads the device list afresh.
class InputAudioDeviceResolver
{
public:
    InputAudioDeviceResolver() = delete;

    // Where the device list comes from: QMediaDevices unless a test replaces it.
    struct DeviceSource
    {
        // The input devices in the platform's order; none when the list
        // cannot be read.
        std::function<std::optional<QList<InputAudioDeviceInfo>>()> inputDevices;
        // The persistent id of the system's default input; none when unknown.
        std::function<std::optional<QString>()> defaultInputUID;
    };
    static void setDeviceSource(DeviceSource source);
    static void resetDeviceSource();

    // Sorted by name (locale-aware, case-insensitive, stable); logs one line.
    static QList<InputAudioDeviceInfo> availableInputDevices();
    // None only when no input device exists.
    static std::optional<InputAudioDeviceInfo> resolveCurrentInputDevice(const AudioDevicePreference &preference);
    // The present device with that persistent id.
    static std::optional<QAudioDevice> audioDevice(const QString &uid);

    struct NormalizedPreferences
    {
        AdvancedInputAudioPreferences preferences;
        bool didFallbackToAuto = false;
        bool operator==(const NormalizedPreferences &) const = default;
    };
    static NormalizedPreferences normalizedPreferences(const AdvancedInputAudioPreferences &preferences,
                                                       const std::optional<InputAudioDeviceInfo> &device);
    static QList<InputChannelPresetOption> availablePresetOptions(const std::optional<InputAudioDeviceInfo> &device);
    static QString title(const InputChannelPreset &preset);
    static QString summary(const AdvancedInputAudioPreferences &preferences);

    // A present QAudioDevice as listed; channels and rate from its preferred format.
    static InputAudioDeviceInfo deviceInfo(const QAudioDevice &device);

private:
    static std::optional<InputAudioDeviceInfo> defaultInputDevice(const QList<InputAudioDeviceInfo> &devices);
};
