/*
 * Turns the platform's list of microphones into a filtered, sorted list, picks the device to open
 * for a saved preference, and works out which channel presets fit a device. The list and the
 * default id come from a source that can be replaced at run time. Choosing a device tries the
 * saved id, the saved name, the system default and finally the first entry. The injected source is
 * the state shared between calls, and a mutex guards it.
 */
#include "audio/InputAudioDeviceResolver.h"

#include "sound/AudioLogger.h"

#include <QCollator>
#include <QMediaDevices>
#include <QMutex>
#include <QStringList>

#include <algorithm>

namespace {

QMutex sourceMutex;
InputAudioDeviceResolver::DeviceSource injectedSource;

// Returns a copy, so the lock is released before the caller runs the source's functions. Such a
// function may itself replace the source without deadlocking.
InputAudioDeviceResolver::DeviceSource currentSource()
{
    QMutexLocker lock(&sourceMutex);
    return injectedSource;
}

std::optional<QList<InputAudioDeviceInfo>> platformInputDevices()
{
    QList<InputAudioDeviceInfo> devices;
    for (const QAudioDevice &device : QMediaDevices::audioInputs())
        devices.append(InputAudioDeviceResolver::deviceInfo(device));
    return devices;
}

std::optional<QString> platformDefaultInputUID()
{
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        return std::nullopt;
    return QString::fromUtf8(device.id());
}

// Channels count from 1. With 4 channels, 3 and 4 pass but 4 and 5 do not; 2 and 3 pass too,
// although availablePresetOptions offers just the pairs that start on an odd channel.
bool isAdjacentPair(const InputChannelPreset &preset, int channels)
{
    return preset.first() >= 1 && preset.second() == preset.first() + 1 && preset.second() <= channels;
}

} // namespace

void InputAudioDeviceResolver::setDeviceSource(DeviceSource source)
{
    QMutexLocker lock(&sourceMutex);
    injectedSource = std::move(source);
}

void InputAudioDeviceResolver::resetDeviceSource()
{
    setDeviceSource({});
}

InputAudioDeviceInfo InputAudioDeviceResolver::deviceInfo(const QAudioDevice &device)
{
    const QAudioFormat format = device.preferredFormat();
    InputAudioDeviceInfo info;
    info.uid = QString::fromUtf8(device.id());
    info.name = device.description();
    info.inputChannels = format.channelCount();
    info.nominalSampleRate = format.sampleRate() > 0 ? format.sampleRate() : 48000.0;
    return info;
}

QList<InputAudioDeviceInfo> InputAudioDeviceResolver::availableInputDevices()
{
    const DeviceSource source = currentSource();
    // Each function falls back on its own, so a source that sets one of them is mixed with the
    // platform's answer for the other.
    const auto listed = source.inputDevices ? source.inputDevices() : platformInputDevices();
    if (!listed)
        return {};
    QList<InputAudioDeviceInfo> devices;
    for (const InputAudioDeviceInfo &device : *listed) {
        // An entry lacking channels, a name or an id is dropped here, so resolveCurrentInputDevice
        // cannot return one.
        if (device.inputChannels < 1 || device.name.isEmpty() || device.uid.isEmpty())
            continue;
        devices.append(device);
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(devices.begin(), devices.end(),
                     [&](const InputAudioDeviceInfo &a, const InputAudioDeviceInfo &b) {
                         return collator.compare(a.name, b.name) < 0;
                     });
    QStringList described;
    for (const InputAudioDeviceInfo &device : devices)
        described.append(QStringLiteral("%1 (%2ch, %3Hz)")
                             .arg(device.name)
                             .arg(device.inputChannels)
                             .arg(static_cast<qint64>(device.nominalSampleRate)));
    AudioLogger::log(QStringLiteral("InputAudioDeviceResolver: %1 input devices — %2")
                         .arg(devices.size())
                         .arg(described.join(QStringLiteral(", "))));
    return devices;
}

// Matches against the given list, so a system default that availableInputDevices dropped counts as
// no default.
std::optional<InputAudioDeviceInfo> InputAudioDeviceResolver::defaultInputDevice(const QList<InputAudioDeviceInfo> &devices)
{
    const DeviceSource source = currentSource();
    const auto uid = source.defaultInputUID ? source.defaultInputUID() : platformDefaultInputUID();
    if (!uid)
        return std::nullopt;
    for (const InputAudioDeviceInfo &device : devices) {
        if (device.uid == *uid)
            return device;
    }
    return std::nullopt;
}

std::optional<InputAudioDeviceInfo> InputAudioDeviceResolver::resolveCurrentInputDevice(const AudioDevicePreference &preference)
{
    const QList<InputAudioDeviceInfo> devices = availableInputDevices();
    if (devices.isEmpty())
        return std::nullopt;
    if (preference.persistentID && !preference.persistentID->isEmpty()) {
        for (const InputAudioDeviceInfo &device : devices) {
            if (device.uid == *preference.persistentID)
                return device;
        }
        // The id is gone, so the name decides; of several devices with the same name the first in
        // sorted order wins. The name is not consulted when no id was saved.
        if (preference.displayName) {
            for (const InputAudioDeviceInfo &device : devices) {
                if (device.name == *preference.displayName)
                    return device;
            }
        }
    }
    if (auto fallback = defaultInputDevice(devices))
        return fallback;
    // Reached when the default is unknown or not listed; the emptiness check above makes first()
    // valid.
    return devices.first();
}

// Asks QMediaDevices directly, so an id that exists only in an injected source yields none.
std::optional<QAudioDevice> InputAudioDeviceResolver::audioDevice(const QString &uid)
{
    if (uid.isEmpty())
        return std::nullopt;
    for (const QAudioDevice &device : QMediaDevices::audioInputs()) {
        if (QString::fromUtf8(device.id()) == uid)
            return device;
    }
    return std::nullopt;
}

InputAudioDeviceResolver::NormalizedPreferences InputAudioDeviceResolver::normalizedPreferences(
    const AdvancedInputAudioPreferences &preferences, const std::optional<InputAudioDeviceInfo> &device)
{
    using Kind = InputChannelPreset::Kind;
    const InputChannelPreset &preset = preferences.preset;
    // No device counts as zero channels, and then only the automatic preset fits.
    const int channels = device ? device->inputChannels : 0;
    bool fits = true;
    if (preset.kind() != Kind::automatic) {
        if (channels < 1)
            fits = false;
        else if (preset.kind() == Kind::mono)
            fits = preset.first() >= 1 && preset.first() <= channels;
        else
            fits = isAdjacentPair(preset, channels);
    }
    // A preset that does not fit is replaced and flagged; the other preferences pass through
    // unchanged.
    NormalizedPreferences result{preferences, !fits};
    if (!fits)
        result.preferences.preset = InputChannelPreset::automatic();
    return result;
}

// Lists automatic first, then each channel alone, then the pairs. Four channels give 1 + 4 + 4 = 9
// options, as the pairs 1-2 and 3-4 each come as stereo and as mono mix.
QList<InputChannelPresetOption> InputAudioDeviceResolver::availablePresetOptions(const std::optional<InputAudioDeviceInfo> &device)
{
    QList<InputChannelPresetOption> options;
    auto add = [&](const InputChannelPreset &preset) { options.append({preset, title(preset)}); };
    add(InputChannelPreset::automatic());
    const int channels = device ? device->inputChannels : 0;
    if (channels < 1)
        return options;
    for (int channel = 1; channel <= channels; ++channel)
        add(InputChannelPreset::mono(channel));
    if (channels == 1)
        return options;
    // Stepping by two keeps pairs from overlapping. With 3 channels the one pair is 1-2: first = 3
    // would need channel 4, so channel 3 is offered alone.
    for (int first = 1; first + 1 <= channels; first += 2) {
        add(InputChannelPreset::stereoPair(first, first + 1));
        add(InputChannelPreset::monoMix(first, first + 1));
    }
    return options;
}

QString InputAudioDeviceResolver::title(const InputChannelPreset &preset)
{
    using Kind = InputChannelPreset::Kind;
    switch (preset.kind()) {
    case Kind::mono:
        return qtTrId("preferences.audio.advanced.preset.mono").arg(preset.first());
    case Kind::stereoPair:
        return qtTrId("preferences.audio.advanced.preset.stereoPair").arg(preset.first()).arg(preset.second());
    case Kind::monoMix:
        return qtTrId("preferences.audio.advanced.preset.monoMix").arg(preset.first()).arg(preset.second());
    case Kind::automatic:
        break;
    }
    return qtTrId("preferences.audio.advanced.preset.auto");
}

QString InputAudioDeviceResolver::summary(const AdvancedInputAudioPreferences &preferences)
{
    const QString echo = preferences.echoCancellationEnabled
                             ? qtTrId("preferences.audio.advanced.summary.aecOn")
                             : qtTrId("preferences.audio.advanced.summary.aecOff");
    // The two-argument form replaces both markers in one pass, so a percent sign inside the title
    // is not taken for a marker.
    return qtTrId("preferences.audio.advanced.summary.active").arg(title(preferences.preset), echo);
}
