#pragma once

#include "ui/common/SecondaryWindow.h"
#include "ui/preferences/PreferencesPane.h"

#include <QObject>
#include <QSize>
#include <memory>

class AdvancedMicrophoneSettingsStore;
class AppPreferencesStore;
class AudioDeviceChangeMonitor;
class PreferencesContainerViewController;
class TeamTalkConnectionController;

// The preferences window: made once, hidden after launch, shown from the
// menu, and only hidden when closed, so every pane keeps its state for the
// whole run.
class PreferencesWindowController : public QObject
{
    Q_OBJECT

public:
    using Pane = PreferencesPane;

    // The content's fixed size: tall enough that the general, connection,
    // audio and recording panes show whole, and with the window's frame and
    // menu bar still within a 1366×768 screen. The sounds and announcements
    // panes, longer than any screen, scroll.
    static constexpr QSize contentSize{700, 640};

    PreferencesWindowController(AppPreferencesStore &preferencesStore,
                                TeamTalkConnectionController &connectionController,
                                AdvancedMicrophoneSettingsStore &advancedMicrophoneSettingsStore,
                                AudioDeviceChangeMonitor *audioDeviceChangeMonitor = nullptr,
                                QObject *parent = nullptr);
    ~PreferencesWindowController() override;

    SecondaryWindow *window() const { return m_window.get(); }
    PreferencesContainerViewController *container() const { return m_container; }
    bool hasWarmedUpDependencies() const { return m_hasWarmedUpDependencies; }

    // Builds the content without showing the window and warms up once.
    void preloadPreferencesIfNeeded();
    // Shows the window, makes it active and warms up once.
    void showPreferences();

private:
    void warmUpOnce();

    std::unique_ptr<SecondaryWindow> m_window;
    PreferencesContainerViewController *m_container;
    bool m_hasWarmedUpDependencies = false;
};
