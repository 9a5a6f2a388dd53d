#pragma once

#include "audio/AudioDeviceControl.h"

#include <QPointer>

class TeamTalkConnectionController;

// The connection controller as the audio preferences see it: its device
// lists, and its application of audio preferences and sound-system restart
// with the error's description. Does nothing once the controller is gone.
class ConnectionControllerAudioDeviceControl : public AudioDeviceControl
{
public:
    explicit ConnectionControllerAudioDeviceControl(TeamTalkConnectionController &controller);

    AudioDeviceCatalog availableAudioDevices() override;
    AudioDeviceCatalog refreshAvailableAudioDevices() override;
    void loadAudioDevices(bool refresh, CatalogCompletion completion) override;
    void applyAudioPreferences(const AppPreferences &preferences, Completion completion) override;
    void restartSoundSystem(Completion completion) override;

private:
    QPointer<TeamTalkConnectionController> m_controller;
};
