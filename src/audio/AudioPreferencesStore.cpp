/*
 * Holds the audio pane's state and changes it through publish(), between stateWillChange() and
 * stateChanged(). A picked device is written to the root store, whose change signal brings it back
 * into the state, and a timer then hands it to the running audio. Hardware changes pass through
 * two timers before the lists load again, or just mark them stale while the pane is hidden.
 * Answers from the audio side may outlive this object, so they hold it by QPointer.
 */
#include "audio/AudioPreferencesStore.h"

#include "audio/AdvancedMicrophoneSettingsStore.h"
#include "audio/AudioDeviceChangeMonitor.h"
#include "audio/AudioDeviceControl.h"
#include "settings/AppPreferencesStore.h"

#include <QPointer>

const QString AudioPreferencesStore::systemDefaultID = QStringLiteral("__system_default__");

AudioPreferencesStore::AudioPreferencesStore(AppPreferencesStore &rootStore, AudioDeviceControl &audioDevices,
                                             AdvancedMicrophoneSettingsStore &advancedSettingsStore,
                                             AudioDeviceChangeMonitor *monitor, QObject *parent)
    : AudioPreferencesStore(rootStore, audioDevices, advancedSettingsStore, monitor, Timings(), parent)
{
}

AudioPreferencesStore::AudioPreferencesStore(AppPreferencesStore &rootStore, AudioDeviceControl &audioDevices,
                                             AdvancedMicrophoneSettingsStore &advancedSettingsStore,
                                             AudioDeviceChangeMonitor *monitor, Timings timings, QObject *parent)
    : QObject(parent)
    , m_rootStore(rootStore)
    , m_audioDevices(audioDevices)
    , m_advancedSettingsStore(advancedSettingsStore)
    , m_timings(timings)
{
    const AppPreferences preferences = rootStore.preferences();
    m_state.preferredInputDevice = preferences.preferredInputDevice;
    m_state.preferredOutputDevice = preferences.preferredOutputDevice;
    m_state.advancedFeedbackMessage = advancedSettingsStore.feedbackMessage();
    m_state.advancedErrorMessage = advancedSettingsStore.lastErrorMessage();
    // The stored choice counts as the one in effect at the start, so returning to it later needs
    // no apply.
    m_lastAppliedInputPreference = preferences.preferredInputDevice;
    m_lastAppliedOutputPreference = preferences.preferredOutputDevice;

    // This is where the preferred devices in the state change after construction;
    // updateSelectedDevices() writes to the root store and relies on this connection.
    connect(&rootStore, &AppPreferencesStore::preferencesChanged, this, [this](const AppPreferences &preferences) {
        if (preferences.preferredInputDevice == m_state.preferredInputDevice
            && preferences.preferredOutputDevice == m_state.preferredOutputDevice)
            return;
        publish(&State::preferredInputDevice, preferences.preferredInputDevice);
        publish(&State::preferredOutputDevice, preferences.preferredOutputDevice);
    });
    connect(&advancedSettingsStore, &AdvancedMicrophoneSettingsStore::willChange, this,
            &AudioPreferencesStore::stateWillChange);
    // The advanced store's own changes count as changes of this state. When a message differs,
    // syncAdvancedMessages() emits a pair of signals inside the outer pair, so observers have to
    // bear nested pairs.
    connect(&advancedSettingsStore, &AdvancedMicrophoneSettingsStore::changed, this, [this] {
        syncAdvancedMessages();
        emit stateChanged();
    });

    m_applyTimer.setSingleShot(true);
    m_applyTimer.setInterval(m_timings.applyDelayMs);
    connect(&m_applyTimer, &QTimer::timeout, this, [this] {
        // Copied now, because a newer choice may replace the pending pair before the answer to
        // this one comes.
        const AudioDevicePreference input = m_pendingApplyInput;
        const AudioDevicePreference output = m_pendingApplyOutput;
        m_audioDevices.applyAudioPreferences(
            m_rootStore.preferences(),
            [store = QPointer<AudioPreferencesStore>(this), input, output](const std::optional<QString> &error) {
                if (!store)
                    return;
                if (error) {
                    // The last applied pair stays as it was, so a choice that failed is not taken
                    // for one in effect.
                    store->publish(&State::lastErrorMessage, error);
                    return;
                }
                store->m_lastAppliedInputPreference = input;
                store->m_lastAppliedOutputPreference = output;
                store->publish(&State::lastErrorMessage, std::optional<QString>());
            });
    });

    // Started again by each notification, so a burst of them ends in one call of
    // handleAudioDeviceChange().
    m_deviceChangeDebounce.setSingleShot(true);
    m_deviceChangeDebounce.setInterval(m_timings.deviceChangeDebounceMs);
    connect(&m_deviceChangeDebounce, &QTimer::timeout, this, &AudioPreferencesStore::handleAudioDeviceChange);
    // A further wait after the burst, before the lists are read. Another burst ending meanwhile
    // starts it anew, so one reload serves both.
    m_deviceChangeRefresh.setSingleShot(true);
    m_deviceChangeRefresh.setInterval(m_timings.deviceChangeRefreshMs);
    connect(&m_deviceChangeRefresh, &QTimer::timeout, this, [this] {
        loadCatalogIfNeeded(true);
        m_advancedSettingsStore.refreshState(true);
    });
    if (monitor)
        connect(monitor, &AudioDeviceChangeMonitor::audioDevicesDidChange, this,
                &AudioPreferencesStore::audioDevicesDidChange);
}

// Takes the field as a member pointer, so that the comparison, both signals and the assignment
// stay together for fields of different types. An equal value emits nothing.
template <typename T> void AudioPreferencesStore::publish(T State::*field, const T &value)
{
    if (m_state.*field == value)
        return;
    emit stateWillChange();
    m_state.*field = value;
    emit stateChanged();
}

void AudioPreferencesStore::syncAdvancedMessages()
{
    // Copied, since the getters return references into the other store, and observers run between
    // the two calls of publish() below.
    const auto feedback = m_advancedSettingsStore.feedbackMessage();
    const auto error = m_advancedSettingsStore.lastErrorMessage();
    if (feedback == m_state.advancedFeedbackMessage && error == m_state.advancedErrorMessage)
        return;
    publish(&State::advancedFeedbackMessage, feedback);
    publish(&State::advancedErrorMessage, error);
}

void AudioPreferencesStore::prepareIfNeeded()
{
    m_isVisible = true;
    // Devices changed while the pane was hidden, so the cached lists won't do. This test comes
    // before m_hasPrepared, which would otherwise end the call for a pane shown earlier.
    if (m_catalogStale) {
        m_catalogStale = false;
        loadCatalogIfNeeded(true);
        m_advancedSettingsStore.refreshState(true);
        m_hasPrepared = true;
        return;
    }
    if (m_hasPrepared)
        return;
    m_hasPrepared = true;
    // The first showing accepts cached lists; loadCatalogIfNeeded() does nothing if this store
    // already has some or is loading them.
    loadCatalogIfNeeded(false);
    m_advancedSettingsStore.refreshState(true);
}

void AudioPreferencesStore::markHidden()
{
    m_isVisible = false;
}

void AudioPreferencesStore::loadCatalogIfNeeded(bool forceRefresh)
{
    if (!forceRefresh) {
        if (!m_state.catalog.inputDevices.isEmpty() || !m_state.catalog.outputDevices.isEmpty())
            return;
        if (m_state.isCatalogLoading)
            return;
    }
    publish(&State::isCatalogLoading, true);
    // Counted when requested, not when run, so an earlier listing that ends in between does not
    // end the loading state.
    ++m_catalogLoads;
    // Listed after the current main-thread work, so the pane shows the
    // loading state first; the window does not wait for the lists.
    QTimer::singleShot(0, this, [this, forceRefresh] {
        m_audioDevices.loadAudioDevices(forceRefresh, [store = QPointer<AudioPreferencesStore>(this)](
                                                          const AudioDeviceCatalog &catalog) {
            if (store)
                store->catalogLoaded(catalog);
        });
    });
}

// With two listings under way, the first answer lowers the count from 2 to 1 and shows its lists
// while loading goes on; the second brings it to 0 and ends the loading state.
void AudioPreferencesStore::catalogLoaded(const AudioDeviceCatalog &catalog)
{
    publish(&State::catalog, catalog);
    // The lists keep loading while a later listing is still under way.
    if (--m_catalogLoads <= 0) {
        // Keeps an answer too many from leaving a negative count, which would end a later loading
        // state too early.
        m_catalogLoads = 0;
        publish(&State::isCatalogLoading, false);
    }
}

// Turns a picker's id into what is stored. An id that is not in the list gives the same empty
// preference as the system default.
AudioDevicePreference AudioPreferencesStore::preference(const QString &pickerID,
                                                        const QList<AudioDeviceOption> &devices)
{
    if (pickerID == systemDefaultID)
        return {};
    for (const AudioDeviceOption &device : devices) {
        if (device.id == pickerID)
            return {device.persistentID, device.displayName};
    }
    return {};
}

// The way back, for showing a stored choice. A preferred device that is not listed, say because it
// is unplugged, shows as the system default, while the stored preference stays and matches again
// once the device returns.
QString AudioPreferencesStore::selectionID(const AudioDevicePreference &preference,
                                           const QList<AudioDeviceOption> &devices)
{
    if (preference.persistentID) {
        for (const AudioDeviceOption &device : devices) {
            if (device.persistentID == *preference.persistentID)
                return device.persistentID;
        }
    }
    return systemDefaultID;
}

void AudioPreferencesStore::updateSelectedDevices(const std::optional<QString> &inputID,
                                                  const std::optional<QString> &outputID)
{
    // A missing id keeps the current choice for that direction. Both preferences are settled
    // before the writes below, since those change m_state through the subscription.
    const AudioDevicePreference input =
        inputID ? preference(*inputID, m_state.catalog.inputDevices) : m_state.preferredInputDevice;
    const AudioDevicePreference output =
        outputID ? preference(*outputID, m_state.catalog.outputDevices) : m_state.preferredOutputDevice;
    if (input == m_state.preferredInputDevice && output == m_state.preferredOutputDevice)
        return;
    m_rootStore.updatePreferredOutputDevice(output);
    m_rootStore.updatePreferredInputDevice(input);
    // Another input device has its own presets and stored settings, so these are resolved again
    // once the new choice is stored.
    m_advancedSettingsStore.refreshState(true);
    scheduleApplyAudioPreferencesIfNeeded(input, output);
}

void AudioPreferencesStore::scheduleApplyAudioPreferencesIfNeeded(const AudioDevicePreference &input,
                                                                  const AudioDevicePreference &output)
{
    // A new choice replaces one still waiting, not one already handed over.
    m_applyTimer.stop();
    // Going from A to B and back to A within the delay ends here: B's timer is stopped, A is still
    // in effect, and an old error no longer applies.
    if (input == m_lastAppliedInputPreference && output == m_lastAppliedOutputPreference) {
        publish(&State::lastErrorMessage, std::optional<QString>());
        return;
    }
    m_pendingApplyInput = input;
    m_pendingApplyOutput = output;
    m_applyTimer.start();
}

void AudioPreferencesStore::restartSoundSystem()
{
    publish(&State::isCatalogLoading, true);
    m_audioDevices.restartSoundSystem([store = QPointer<AudioPreferencesStore>(this)](const std::optional<QString> &error) {
        if (!store)
            return;
        if (error) {
            store->publish(&State::isCatalogLoading, false);
            store->publish(&State::lastErrorMessage, error);
            return;
        }
        // Matches the decrement in catalogLoaded(), which this listing also ends in.
        ++store->m_catalogLoads;
        // This is a second wait, during which the store may go, so the pointer is tested again
        // inside.
        store->m_audioDevices.loadAudioDevices(true, [store](const AudioDeviceCatalog &catalog) {
            if (!store)
                return;
            store->catalogLoaded(catalog);
            store->publish(&State::lastErrorMessage, std::optional<QString>());
            // Follows the new lists, since the restart may have changed which input device the
            // stored choice means.
            store->m_advancedSettingsStore.refreshState(true);
        });
    });
}

void AudioPreferencesStore::audioDevicesDidChange()
{
    m_deviceChangeDebounce.start();
}

// A hidden pane costs no listing: the flag makes the next prepareIfNeeded() reload instead.
void AudioPreferencesStore::handleAudioDeviceChange()
{
    if (!m_isVisible) {
        m_catalogStale = true;
        return;
    }
    m_deviceChangeRefresh.start();
}
