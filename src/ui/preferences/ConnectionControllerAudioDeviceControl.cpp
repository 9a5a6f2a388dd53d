/*
 * Forwards the audio preferences' device requests to the connection controller through a guarded
 * pointer, which becomes null when the controller is destroyed. Device lists then come back empty.
 * Completions for applying preferences and restarting sound are wrapped on the way, so the caller
 * receives error texts and not the controller's error type.
 */
#include "ui/preferences/ConnectionControllerAudioDeviceControl.h"

#include "session/TeamTalkConnectionController.h"

namespace {

// Adapts a completion that takes an optional text to one that takes an optional error. An empty
// completion is allowed and skipped; no error is passed on as nullopt, which means success.
TeamTalkConnectionController::Completion describing(AudioDeviceControl::Completion completion)
{
    return [completion = std::move(completion)](const std::optional<TeamTalkConnectionError> &error) {
        if (!completion)
            return;
        completion(error ? std::optional<QString>(error->errorDescription()) : std::nullopt);
    };
}

} // namespace

ConnectionControllerAudioDeviceControl::ConnectionControllerAudioDeviceControl(TeamTalkConnectionController &controller)
    : m_controller(&controller)
{
}

AudioDeviceCatalog ConnectionControllerAudioDeviceControl::availableAudioDevices()
{
    return m_controller ? m_controller->availableAudioDevices() : AudioDeviceCatalog::empty();
}

AudioDeviceCatalog ConnectionControllerAudioDeviceControl::refreshAvailableAudioDevices()
{
    return m_controller ? m_controller->refreshAvailableAudioDevices() : AudioDeviceCatalog::empty();
}

void ConnectionControllerAudioDeviceControl::loadAudioDevices(bool refresh, CatalogCompletion completion)
{
    // With the controller gone, the completion runs before this call returns, so a caller waiting
    // for the list still gets an answer.
    if (m_controller)
        m_controller->loadAudioDevices(refresh, std::move(completion));
    else
        completion(AudioDeviceCatalog::empty());
}

void ConnectionControllerAudioDeviceControl::applyAudioPreferences(const AppPreferences &preferences,
                                                                   Completion completion)
{
    if (m_controller)
        m_controller->applyAudioPreferences(preferences, describing(std::move(completion)));
}

void ConnectionControllerAudioDeviceControl::restartSoundSystem(Completion completion)
{
    if (m_controller)
        m_controller->restartSoundSystem(describing(std::move(completion)));
}
