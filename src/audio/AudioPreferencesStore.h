#pragma once

#include "settings/AudioDeviceCatalog.h"
#include "settings/AudioDevicePreference.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>

class AdvancedMicrophoneSettingsStore;
class AppPreferencesStore;
class AudioDeviceChangeMonitor;
class AudioDeviceControl;

// The view model of the audio pane: the devices offered for choice, which of
// them the preferences name, storing the user's choice and applying it to
// the running audio a moment later, restarting the sound system, and
// reloading the lists when the hardware changes. Main thread only.
class AudioPreferencesStore : public QObject
{
    Q_OBJECT

public:
    // The picker entry of the system's default device.
    static const QString systemDefaultID;

    struct State
    {
        AudioDevicePreference preferredInputDevice;
        AudioDevicePreference preferredOutputDevice;
        AudioDeviceCatalog catalog;
        // A listing or a sound-system restart is under way.
        bool isCatalogLoading = false;
        std::optional<QString> lastErrorMessage;
        std::optional<QString> advancedFeedbackMessage;
        std::optional<QString> advancedErrorMessage;

        bool operator==(const State &) const = default;
    };

    struct Timings
    {
        int deviceChangeDebounceMs = 500;
        int deviceChangeRefreshMs = 1000;
        int applyDelayMs = 200;
    };

    // The monitor may be null; its notices are then handed in through
    // audioDevicesDidChange().
    AudioPreferencesStore(AppPreferencesStore &rootStore, AudioDeviceControl &audioDevices,
                          AdvancedMicrophoneSettingsStore &advancedSettingsStore,
                          AudioDeviceChangeMonitor *monitor = nullptr, QObject *parent = nullptr);
    AudioPreferencesStore(AppPreferencesStore &rootStore, AudioDeviceControl &audioDevices,
                          AdvancedMicrophoneSettingsStore &advancedSettingsStore, AudioDeviceChangeMonitor *monitor,
                          Timings timings, QObject *parent = nullptr);

    const State &state() const { return m_state; }
    AppPreferencesStore &rootStore() const { return m_rootStore; }
    AdvancedMicrophoneSettingsStore &advancedSettingsStore() const { return m_advancedSettingsStore; }
    bool isVisible() const { return m_isVisible; }
    bool hasPrepared() const { return m_hasPrepared; }
    bool isCatalogStale() const { return m_catalogStale; }
    // A device choice waits to be applied to the running audio.
    bool isApplyPending() const { return m_applyTimer.isActive(); }

    // The pane is shown: loads the lists the first time, or again when the
    // hardware changed while it was hidden, and refreshes the microphone settings.
    void prepareIfNeeded();
    // The pane left view.
    void markHidden();
    // Unless forced, does nothing while lists are loaded or loading.
    void loadCatalogIfNeeded(bool forceRefresh);
    // The picker values the user chose; an absent value leaves that device's
    // preference as stored, so only the user's own choice writes one. Stores
    // a change at once and applies it to the running audio a moment later.
    void updateSelectedDevices(const std::optional<QString> &inputID, const std::optional<QString> &outputID);
    // The picker value that shows the preference: its device when listed,
    // else the system default (the preference itself stays as it is).
    static QString selectionID(const AudioDevicePreference &preference, const QList<AudioDeviceOption> &devices);
    void restartSoundSystem();

public slots:
    // "QuillmereAudioDevicesDidChange": debounced, then reloads the lists
    // while the pane is shown, or marks them stale.
    void audioDevicesDidChange();

signals:
    void stateWillChange();
    // After a change of the state, and after every change of the microphone
    // settings store, so that a view observing only this store redraws.
    void stateChanged();

private:
    template <typename T> void publish(T State::*field, const T &value);
    static AudioDevicePreference preference(const QString &pickerID, const QList<AudioDeviceOption> &devices);
    void scheduleApplyAudioPreferencesIfNeeded(const AudioDevicePreference &input, const AudioDevicePreference &output);
    void handleAudioDeviceChange();
    void syncAdvancedMessages();
    void catalogLoaded(const AudioDeviceCatalog &catalog);

    AppPreferencesStore &m_rootStore;
    AudioDeviceControl &m_audioDevices;
    AdvancedMicrophoneSettingsStore &m_advancedSettingsStore;
    const Timings m_timings;
    State m_state;
    bool m_hasPrepared = false;
    bool m_isVisible = false;
    bool m_catalogStale = false;
    // Listings asked for and not answered yet.
    int m_catalogLoads = 0;
    AudioDevicePreference m_lastAppliedInputPreference;
    AudioDevicePreference m_lastAppliedOutputPreference;
    QTimer m_applyTimer;
    QTimer m_deviceChangeDebounce;
    QTimer m_deviceChangeRefresh;
    // The choice the waiting application is for.
    AudioDevicePreference m_pendingApplyInput;
    AudioDevicePreference m_pendingApplyOutput;
};
