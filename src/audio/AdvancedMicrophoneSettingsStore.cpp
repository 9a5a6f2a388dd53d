/*
 * Keeps the published microphone values in step with the input device that the preferences mean
 * now. Its centre is refreshState(), which resolves the device, reads the settings stored for it,
 * writes back a repair and then publishes. Both apply() and the root store's change signal lead
 * there, so a write made here can re-enter it, and m_isNormalizing marks that case. The preview
 * takes its settings from the root store when it starts, so apply() stores and refreshes before it
 * restarts a running one.
 */
#include "audio/AdvancedMicrophoneSettingsStore.h"

#include "audio/AdvancedMicrophonePreviewController.h"
#include "audio/AudioDeviceControl.h"
#include "audio/InputAudioDeviceResolver.h"
#include "settings/AppPreferencesStore.h"

#include <QPointer>

AdvancedMicrophoneSettingsStore::AdvancedMicrophoneSettingsStore(AppPreferencesStore &preferencesStore,
                                                                 AudioDeviceControl &audioDevices, QObject *parent)
    : QObject(parent)
    , m_preferencesStore(preferencesStore)
    , m_audioDevices(audioDevices)
    , m_presetOptions(InputAudioDeviceResolver::availablePresetOptions(std::nullopt))
    , m_previewController(new AdvancedMicrophonePreviewController(this))
{
    connect(&preferencesStore, &AppPreferencesStore::preferencesChanged, this,
            [this](const AppPreferences &) { refreshState(true); });
    // No observer can be connected yet, so the values set here cause no visible signal; a new
    // observer has to read the getters once. This first pass may already write a repair to the
    // root store.
    refreshState(true);
}

AdvancedMicrophoneSettingsStore::~AdvancedMicrophoneSettingsStore() = default;

// An equal value emits nothing, which also keeps observers that refresh in answer to a signal from
// going round in circles. During willChange() the getters still give the old value, during
// changed() the new one.
template <typename T> void AdvancedMicrophoneSettingsStore::publish(T &field, const T &value)
{
    if (field == value)
        return;
    emit willChange();
    field = value;
    emit changed();
}

bool AdvancedMicrophoneSettingsStore::refreshState(bool normalizeIfNeeded)
{
    const AppPreferences preferences = m_preferencesStore.preferences();
    const auto device = InputAudioDeviceResolver::resolveCurrentInputDevice(preferences.preferredInputDevice);
    const std::optional<QString> uid = device ? std::optional<QString>(device->uid) : std::nullopt;
    const AdvancedInputAudioPreferences stored = m_preferencesStore.advancedInputAudio(uid);
    const auto normalized = InputAudioDeviceResolver::normalizedPreferences(stored, device);

    const AdvancedInputAudioProfiles &profiles = preferences.advancedInputAudioProfiles;
    // A fallback profile moves only to a known device without a profile of its own; an existing
    // profile is left as it is.
    const bool migrate = device && !profiles.profilesByDeviceID.contains(device->uid)
                         && profiles.fallbackProfile.has_value();
    // The store's own write comes back through the subscription.
    const bool repair = normalizeIfNeeded && (normalized.didFallbackToAuto || migrate) && !m_isNormalizing;
    // The repair is stored before anything is published, so no observer sees
    // the notice or the new offer beside the preset they replace.
    if (repair) {
        // While this is set, a refresh caused by the two writes below publishes but neither stores
        // a repair again nor clears the notice.
        m_isNormalizing = true;
        // Written before the fallback is cleared, so there is no moment at which the device has
        // neither its own profile nor the fallback.
        m_preferencesStore.updateAdvancedInputAudio(normalized.preferences, uid);
        if (migrate)
            m_preferencesStore.clearAdvancedInputAudioFallbackProfile();
        m_isNormalizing = false;
    }

    publish(m_deviceInfo, device);
    publish(m_presetOptions, InputAudioDeviceResolver::availablePresetOptions(device));
    publish(m_summaryText, InputAudioDeviceResolver::summary(normalized.preferences));
    // The notice lasts until a later refresh finds nothing to replace, since that one publishes an
    // empty message.
    if (normalized.didFallbackToAuto)
        publish(m_feedbackMessage, std::optional<QString>(qtTrId("preferences.audio.advanced.feedback.fallbackAuto")));
    else if (!m_isNormalizing)
        publish(m_feedbackMessage, std::optional<QString>());

    // A refresh that may not repair tells whether the preset fails to fit; one that may tells
    // whether it stored something, a moved fallback profile included.
    if (!normalizeIfNeeded || m_isNormalizing)
        return normalized.didFallbackToAuto;
    return repair;
}

AdvancedInputAudioPreferences AdvancedMicrophoneSettingsStore::advancedPreferences() const
{
    std::optional<QString> uid;
    if (m_deviceInfo) {
        uid = m_deviceInfo->uid;
    } else if (const auto device = InputAudioDeviceResolver::resolveCurrentInputDevice(
                   m_preferencesStore.preferences().preferredInputDevice)) {
        uid = device->uid;
    }
    return m_preferencesStore.advancedInputAudio(uid);
}

void AdvancedMicrophoneSettingsStore::apply(const AdvancedInputAudioPreferences &settings)
{
    // An old notice belongs to the settings being replaced.
    publish(m_feedbackMessage, std::optional<QString>());
    m_preferencesStore.updateAdvancedInputAudio(
        settings, m_deviceInfo ? std::optional<QString>(m_deviceInfo->uid) : std::nullopt);
    refreshState(true);
    if (m_isPreviewRunning) {
        // startPreview() reads the settings back from the root store, so the preview gets them as
        // repaired by the refresh above, not as passed in.
        if (const auto error = startPreview()) {
            m_previewController->stop();
            publish(m_isPreviewRunning, false);
            publish(m_lastErrorMessage, std::optional<QString>(error->localizedDescription()));
        } else {
            publish(m_lastErrorMessage, std::optional<QString>());
        }
    }
    // The answer may come after this store has gone, hence the QPointer. An empty answer clears
    // the last error.
    m_audioDevices.applyAudioPreferences(
        m_preferencesStore.preferences(),
        [store = QPointer<AdvancedMicrophoneSettingsStore>(this)](const std::optional<QString> &error) {
            if (store)
                store->publish(store->m_lastErrorMessage, error);
        });
}

void AdvancedMicrophoneSettingsStore::togglePreview()
{
    if (m_isPreviewRunning) {
        stopPreview();
        return;
    }
    if (const auto error = startPreview()) {
        publish(m_lastErrorMessage, std::optional<QString>(error->localizedDescription()));
        publish(m_isPreviewRunning, false);
        return;
    }
    publish(m_lastErrorMessage, std::optional<QString>());
    publish(m_isPreviewRunning, true);
}

void AdvancedMicrophoneSettingsStore::stopPreview()
{
    m_previewController->stop();
    publish(m_isPreviewRunning, false);
}

// Returns nothing on success. It leaves m_isPreviewRunning and the error text to its callers,
// which publish them.
std::optional<AdvancedMicrophoneAudioEngineError> AdvancedMicrophoneSettingsStore::startPreview()
{
    if (!m_deviceInfo)
        return AdvancedMicrophoneAudioEngineError::Code::deviceUnavailable;
    return m_previewController->start(
        previewConfiguration(*m_deviceInfo, advancedPreferences(), m_preferencesStore.preferences().inputGainDB));
}

AdvancedMicrophoneAudioConfiguration AdvancedMicrophoneSettingsStore::previewConfiguration(
    const InputAudioDeviceInfo &device, const AdvancedInputAudioPreferences &stored, double inputGainDB)
{
    const int channels = device.inputChannels;
    const InputChannelPreset preset = InputAudioDeviceResolver::normalizedPreferences(stored, device).preferences.preset;
    // Automatic on a device of four channels gives 2 target channels, on one of a single channel
    // 1. A preset of another kind than these two gives 1, however many channels the device has.
    const bool stereo = preset.kind() == InputChannelPreset::Kind::stereoPair
                        || (preset.kind() == InputChannelPreset::Kind::automatic && channels > 1);

    AdvancedMicrophoneAudioConfiguration configuration;
    configuration.device = device;
    configuration.preset = preset;
    configuration.inputGainDB = inputGainDB;
    configuration.targetFormat.sampleRate = device.nominalSampleRate > 0 ? device.nominalSampleRate : 48000;
    configuration.targetFormat.channels = stereo ? 2 : 1;
    configuration.targetFormat.txIntervalMSec = 40;
    // The preview is there to hear the microphone itself: never cancel echo.
    configuration.echoCancellationEnabled = false;
    return configuration;
}
