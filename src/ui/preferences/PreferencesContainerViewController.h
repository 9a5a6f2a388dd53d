#pragma once

#include "ui/preferences/PreferencesPane.h"

#include <QMap>
#include <QPointer>
#include <QWidget>
#include <memory>

class AccessibilityPreferencesStore;
class AdvancedMicrophoneSettingsStore;
class AppPreferencesStore;
class AudioDeviceChangeMonitor;
class AudioPreferencesStore;
class ConnectionControllerAudioDeviceControl;
class ConnectionPreferencesStore;
class NotificationsPreferencesStore;
class PreferencesContentHostViewController;
class PreferencesSidebarViewController;
class RecordingPreferencesStore;
class TeamTalkConnectionController;

// The content of the preferences window: the sidebar beside the selected
// pane. Owns the five pane stores; makes each pane at its first selection
// and keeps it.
class PreferencesContainerViewController : public QWidget
{
    Q_OBJECT

public:
    static constexpr int sidebarWidth = 200;

    // Device changes reach the audio pane's store through the monitor, when given.
    PreferencesContainerViewController(AppPreferencesStore &preferencesStore,
                                       TeamTalkConnectionController &connectionController,
                                       AdvancedMicrophoneSettingsStore &advancedMicrophoneSettingsStore,
                                       AudioDeviceChangeMonitor *audioDeviceChangeMonitor = nullptr,
                                       QWidget *parent = nullptr);
    ~PreferencesContainerViewController() override;

    // Lays out the sidebar and the content and selects the General pane, once.
    void loadViewIfNeeded();
    bool isViewLoaded() const { return m_isViewLoaded; }

    void selectPane(PreferencesPane pane, bool updateSidebarSelection);
    PreferencesPane selectedPane() const { return m_selectedPane; }
    // The pane made so far, or null.
    QWidget *paneView(PreferencesPane pane) const { return m_paneViewControllers.value(pane); }

    // Starts loading the device lists and the speech voices ahead of use.
    void warmupExpensiveDependencies();

    ConnectionPreferencesStore &connectionPreferencesStore() const { return *m_connectionPreferencesStore; }
    AudioPreferencesStore &audioPreferencesStore() const { return *m_audioPreferencesStore; }
    NotificationsPreferencesStore &notificationsPreferencesStore() const { return *m_notificationsPreferencesStore; }
    AccessibilityPreferencesStore &accessibilityPreferencesStore() const { return *m_accessibilityPreferencesStore; }
    RecordingPreferencesStore &recordingPreferencesStore() const { return *m_recordingPreferencesStore; }
    PreferencesSidebarViewController *sidebarViewController() const { return m_sidebarViewController; }
    PreferencesContentHostViewController *contentHostViewController() const { return m_contentHostViewController; }

private:
    QWidget *makePaneViewController(PreferencesPane pane);

    AppPreferencesStore &m_preferencesStore;
    QPointer<TeamTalkConnectionController> m_connectionController;
    AdvancedMicrophoneSettingsStore &m_advancedMicrophoneSettingsStore;
    std::unique_ptr<ConnectionControllerAudioDeviceControl> m_audioDevices;
    ConnectionPreferencesStore *m_connectionPreferencesStore;
    AudioPreferencesStore *m_audioPreferencesStore;
    NotificationsPreferencesStore *m_notificationsPreferencesStore;
    AccessibilityPreferencesStore *m_accessibilityPreferencesStore;
    RecordingPreferencesStore *m_recordingPreferencesStore;
    PreferencesSidebarViewController *m_sidebarViewController;
    PreferencesContentHostViewController *m_contentHostViewController;
    PreferencesPane m_selectedPane = PreferencesPane::general;
    QMap<PreferencesPane, QWidget *> m_paneViewControllers;
    bool m_isViewLoaded = false;
};
