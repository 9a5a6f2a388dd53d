/*
 * Builds a chain of objects before each test, each made from ones that already exist, and takes it
 * down backwards afterwards. The root store and the defaults at its base come from the parent
 * fixture and outlive the chain.
 */
#pragma once

// The preferences window as the application makes it: the real controller
// (not connected), the microphone settings store and the real root store.
#include "audio/AdvancedMicrophoneSettingsStore.h"
#include "session/TeamTalkConnectionController.h"
#include "ui/preferences/ConnectionControllerAudioDeviceControl.h"
#include "ui/preferences/PreferencesWindowController.h"

#include "PreferencesTestSupport.h"

#include <memory>

class PreferencesWindowFixture : public PreferencesPaneTest
{
protected:
    void SetUp() override
    {
        PreferencesPaneTest::SetUp();
        m_controller = std::make_unique<TeamTalkConnectionController>(*m_root, *m_defaults);
        m_devices = std::make_unique<ConnectionControllerAudioDeviceControl>(*m_controller);
        m_microphone = std::make_unique<AdvancedMicrophoneSettingsStore>(*m_root, *m_devices);
        m_window = std::make_unique<PreferencesWindowController>(*m_root, *m_controller, *m_microphone);
    }
    void TearDown() override
    {
        // The window was given the microphone store and the controller, the microphone store the
        // devices, and the devices the controller, so the reverse of SetUp removes each user
        // before what it uses.
        m_window.reset();
        m_microphone.reset();
        m_devices.reset();
        m_controller.reset();
    }

    std::unique_ptr<TeamTalkConnectionController> m_controller;
    std::unique_ptr<ConnectionControllerAudioDeviceControl> m_devices;
    std::unique_ptr<AdvancedMicrophoneSettingsStore> m_microphone;
    std::unique_ptr<PreferencesWindowController> m_window;
};
