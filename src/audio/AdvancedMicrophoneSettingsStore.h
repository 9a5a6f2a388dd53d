#pragma once

#include "audio/AdvancedMicrophoneAudioConfiguration.h"
#include "audio/AdvancedMicrophoneAudioEngineError.h"
#include "audio/InputAudioDeviceInfo.h"
#include "settings/AdvancedInputAudioPreferences.h"
#include "settings/InputChannelPresetOption.h"

#include <QList>
#include <QObject>
#include <QString>
#include <optional>

class AdvancedMicrophonePreviewController;
class AppPreferencesStore;
class AudioDeviceControl;

// The microphone settings of the audio pane for the input device that the
// stored choice means now: the channel presets it offers, a summary, a notice
// when a stored preset no longer fits it, the last error and the preview.
// Settings are stored per device through the root store; ones that no longer
// fit the device are repaired there. Main thread only.
class AdvancedMicrophoneSettingsStore : public QObject
{
    Q_OBJECT

public:
    AdvancedMicrophoneSettingsStore(AppPreferencesStore &preferencesStore, AudioDeviceControl &audioDevices,
                                    QObject *parent = nullptr);
    ~AdvancedMicrophoneSettingsStore() override;

    const std::optional<InputAudioDeviceInfo> &deviceInfo() const { return m_deviceInfo; }
    const QList<InputChannelPresetOption> &presetOptions() const { return m_presetOptions; }
    const QString &summaryText() const { return m_summaryText; }
    const std::optional<QString> &feedbackMessage() const { return m_feedbackMessage; }
    const std::optional<QString> &lastErrorMessage() const { return m_lastErrorMessage; }
    bool isPreviewRunning() const { return m_isPreviewRunning; }
    AdvancedMicrophonePreviewController &previewController() const { return *m_previewController; }

    // Resolves the device again and republishes. With normalizeIfNeeded, a
    // stored preset that does not fit the device is stored as automatic, and
    // a fallback profile becomes the profile of a device that has none.
    // True when the stored settings needed repair.
    bool refreshState(bool normalizeIfNeeded);

    // The stored settings of the current device, as stored.
    AdvancedInputAudioPreferences advancedPreferences() const;

    // Stores the settings for the current device, restarts a running preview
    // with them and applies them to the running audio.
    void apply(const AdvancedInputAudioPreferences &settings);

    void togglePreview();
    // Stops the preview (the audio pane leaves view).
    void stopPreview();

    // What the preview captures with for a device and its stored settings: the
    // preset repaired for the device, stereo for a pair or for automatic on a
    // device of several channels, the device's rate (48 kHz when it reports
    // none), 40 ms chunks, the input gain, and never echo cancellation.
    static AdvancedMicrophoneAudioConfiguration previewConfiguration(const InputAudioDeviceInfo &device,
                                                                     const AdvancedInputAudioPreferences &stored,
                                                                     double inputGainDB);

signals:
    // Before and after each change of a published value.
    void willChange();
    void changed();

private:
    template <typename T> void publish(T &field, const T &value);
    std::optional<AdvancedMicrophoneAudioEngineError> startPreview();

    AppPreferencesStore &m_preferencesStore;
    AudioDeviceControl &m_audioDevices;
    std::optional<InputAudioDeviceInfo> m_deviceInfo;
    QList<InputChannelPresetOption> m_presetOptions;
    QString m_summaryText;
    std::optional<QString> m_feedbackMessage;
    std::optional<QString> m_lastErrorMessage;
    bool m_isPreviewRunning = false;
    bool m_isNormalizing = false;
    AdvancedMicrophonePreviewController *m_previewController;
};
