/*
 * Carries audio requests from the rest of the program to m_audioRuntime and brings the results
 * back. Public requests that touch the session are put on m_queue, where they check m_shuttingDown
 * and, where needed, the instance and record before calling a runtime method whose name ends in
 * Locked. The controller methods ending in Locked do not queue anything themselves: their caller
 * must already be on the queue. A change to transmission or devices is followed by a full session
 * publish, and the outcome goes back through the completion.
 */
#include "session/TeamTalkConnectionController.h"

#include "platform/DispatchQueue.h"
#include "session/ConferenceRecorder.h"
#include "session/LocalAudioRuntime.h"
#include "settings/AppPreferencesStore.h"

// Sound devices, voice transmission, gains and mute: the controller's side of
// the local audio runtime.

TeamTalkConnectionController::Error TeamTalkConnectionController::ensureDirectOutputAudioReadyLocked(TTInstance *instance)
{
    return m_audioRuntime->ensureDirectOutputAudioReadyLocked(instance);
}

void TeamTalkConnectionController::stopAdvancedMicrophoneInputLocked(TTInstance *instance)
{
    m_audioRuntime->stopAdvancedMicrophoneInputLocked(instance, QStringLiteral("destroyLocked"));
}

// Before connect() has set m_sessionEstablished this does nothing, so a connect still under way is
// not shown by a caller elsewhere.
void TeamTalkConnectionController::publishAllIfConnectedLocked()
{
    if (m_instance && m_connectedRecord && m_sessionEstablished)
        publishSessionLocked(m_instance, *m_connectedRecord, SessionPublishInvalidationFlag::all);
}

bool TeamTalkConnectionController::restoreVoiceTransmissionLocked(TTInstance *instance)
{
    return m_audioRuntime->restoreVoiceTransmissionLocked(instance);
}

// Runs where it is called, without a turn on the queue. Either recording mode, muxed or separate,
// counts as recording.
QString TeamTalkConnectionController::makeAudioStatusText() const
{
    return m_audioRuntime->makeAudioStatusText(m_recordingMuxedActive || m_recordingSeparateActive,
                                               m_recorder->restartFailure().has_value());
}

AudioDeviceCatalog TeamTalkConnectionController::availableAudioDevices() const
{
    AudioDeviceCatalog catalog;
    // The block may capture catalog by reference because sync returns only after the block has
    // run; an async call here would write to a dead local.
    m_queue->sync([&] { catalog = m_audioRuntime->availableAudioDevicesLocked(false); });
    return catalog;
}

AudioDeviceCatalog TeamTalkConnectionController::refreshAvailableAudioDevices()
{
    AudioDeviceCatalog catalog;
    m_queue->sync([&] { catalog = m_audioRuntime->refreshAvailableAudioDevicesLocked(); });
    return catalog;
}

// The non-blocking counterpart of the two methods above. The completion runs on the main thread
// and is called without a test, so the caller must pass a real function.
void TeamTalkConnectionController::loadAudioDevices(bool refresh,
                                                    std::function<void(const AudioDeviceCatalog &)> completion)
{
    m_queue->async([this, refresh, completion = std::move(completion)] {
        const AudioDeviceCatalog catalog = refresh ? m_audioRuntime->refreshAvailableAudioDevicesLocked()
                                                   : m_audioRuntime->availableAudioDevicesLocked(false);
        DispatchQueue::mainAsync(this, [completion, catalog] { completion(catalog); });
    });
}

// A failure in the runtime returns before the publish and before the preference is written, so the
// saved choice changes only when transmission really started.
void TeamTalkConnectionController::activateVoiceTransmission(Completion completion)
{
    m_queue->async([this, completion = std::move(completion)] {
        if (m_shuttingDown || !m_instance || !m_connectedRecord) {
            complete(completion, TeamTalkConnectionError::connectionFailed());
            return;
        }
        if (const Error error = m_audioRuntime->activateVoiceTransmissionLocked(m_instance)) {
            complete(completion, error);
            return;
        }
        publishSessionLocked(m_instance, *m_connectedRecord, SessionPublishInvalidationFlag::all);
        // The preference is written before the completion is called, so a completion that reads
        // the store finds the new value. The saved choice is what handleUserJoinedLocked goes by
        // when it restores transmission in a newly joined channel.
        DispatchQueue::mainAsync(this, [this, completion] {
            m_preferencesStore.updateLastVoiceTransmissionEnabled(true);
            if (completion)
                completion(std::nullopt);
        });
    });
}

void TeamTalkConnectionController::deactivateVoiceTransmission(Completion completion)
{
    m_queue->async([this, completion = std::move(completion)] {
        if (m_shuttingDown || !m_instance || !m_connectedRecord) {
            complete(completion, TeamTalkConnectionError::connectionFailed());
            return;
        }
        // Switching off yields no error to pass on, so past the guard above this path ends in
        // success.
        m_audioRuntime->deactivateVoiceTransmissionLocked(m_instance);
        publishSessionLocked(m_instance, *m_connectedRecord, SessionPublishInvalidationFlag::all);
        DispatchQueue::mainAsync(this, [this, completion] {
            m_preferencesStore.updateLastVoiceTransmissionEnabled(false);
            if (completion)
                completion(std::nullopt);
        });
    });
}

void TeamTalkConnectionController::requestMicrophoneAccess(std::function<void(bool)> completion)
{
    // Answers yes without asking the system anything. The answer still comes through the main
    // queue, so callers can treat it like any other asynchronous reply.
    if (completion)
        DispatchQueue::mainAsync([completion] { completion(true); });
}

void TeamTalkConnectionController::setAudioDeviceChangeMonitor(AudioDeviceChangeMonitor *monitor)
{
    m_audioRuntime->setAudioDeviceChangeMonitor(monitor);
}

void TeamTalkConnectionController::applyInputGainDB(double decibels)
{
    // Normalised before the block is queued, so the queue receives a finished number and the raw
    // slider value goes no further.
    const double gain = LocalAudioRuntime::normalizedGainDB(decibels);
    m_queue->async([this, gain] {
        // Input gain needs no session, so it can be set while disconnected. The output gain below
        // is applied to an instance and is dropped without one.
        if (!m_shuttingDown)
            m_audioRuntime->applyInputGainDBLocked(gain);
    });
}

void TeamTalkConnectionController::applyOutputGainDB(double decibels)
{
    const double gain = LocalAudioRuntime::normalizedGainDB(decibels);
    m_queue->async([this, gain] {
        if (!m_shuttingDown && m_instance && m_connectedRecord)
            m_audioRuntime->applyOutputGainDBLocked(m_instance, gain);
    });
}

qint32 TeamTalkConnectionController::teamTalkVolume(double decibels)
{
    return LocalAudioRuntime::teamTalkVolume(decibels);
}

int TeamTalkConnectionController::percentFromUserVolume(qint32 volume)
{
    return LocalAudioRuntime::percentFromUserVolume(volume);
}

qint32 TeamTalkConnectionController::userVolumeFromPercent(double percent)
{
    return LocalAudioRuntime::userVolumeFromPercent(percent);
}

void TeamTalkConnectionController::toggleMasterMute(std::function<void(bool)> completion)
{
    m_queue->async([this, completion = std::move(completion)] {
        // With no instance there is no mute state to report, so the completion is not called;
        // callers must not wait for it.
        if (m_shuttingDown || !m_instance)
            return;
        const bool muted = m_audioRuntime->toggleMasterMuteLocked(m_instance);
        if (completion)
            DispatchQueue::mainAsync([completion, muted] { completion(muted); });
    });
}

void TeamTalkConnectionController::toggleHearMyself(std::function<void(bool)> completion)
{
    m_queue->async([this, completion = std::move(completion)] {
        if (m_shuttingDown || !m_instance)
            return;
        // An empty result means there is no state to report, and the completion stays uncalled, as
        // it does without an instance.
        const std::optional<bool> enabled = m_audioRuntime->toggleHearMyselfLocked(m_instance);
        if (enabled && completion)
            DispatchQueue::mainAsync([completion, value = *enabled] { completion(value); });
    });
}

void TeamTalkConnectionController::applyAudioPreferences(const AppPreferences &, Completion completion)
{
    // The devices and processing settings come from the queue's copy of the
    // preferences, which the store handed over before the caller got here.
    m_queue->async([this, completion = std::move(completion)] {
        // Without a session there is no device to reopen, and that counts as success, unlike in
        // activateVoiceTransmission.
        if (m_shuttingDown || !m_instance || !m_connectedRecord) {
            complete(completion, std::nullopt);
            return;
        }
        if (const Error error = m_audioRuntime->reinitializeAudioDevicesLocked(m_instance)) {
            complete(completion, error);
            return;
        }
        publishSessionLocked(m_instance, *m_connectedRecord, SessionPublishInvalidationFlag::all);
        complete(completion, std::nullopt);
    });
}

void TeamTalkConnectionController::restartSoundSystem(Completion completion)
{
    m_queue->async([this, completion = std::move(completion)] {
        // Only shutdown stops the restart. m_instance is passed on even when it is null, so a
        // restart can be asked for without a connection.
        if (m_shuttingDown) {
            complete(completion, std::nullopt);
            return;
        }
        complete(completion, m_audioRuntime->restartSoundSystemLocked(m_instance));
    });
}
