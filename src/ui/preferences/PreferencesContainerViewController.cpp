/*
 * Ties the preferences window together: it makes the stores that the panes share, lays out the
 * sidebar and the content host, and carries a pane choice to both. The stores exist from
 * construction on, while a pane is built at its first selection and then kept. loadViewIfNeeded
 * builds the layout and selects the first pane; after that, choices in the sidebar arrive in
 * selectPane. Entering or leaving certain panes also tells the audio and notifications stores to
 * prepare or that they are hidden.
 */
#include "ui/preferences/PreferencesContainerViewController.h"

#include "audio/AudioPreferencesStore.h"
#include "session/TeamTalkConnectionController.h"
#include "settings/AccessibilityPreferencesStore.h"
#include "settings/ConnectionPreferencesStore.h"
#include "settings/NotificationsPreferencesStore.h"
#include "settings/RecordingPreferencesStore.h"
#include "sound/MacOSTextToSpeechAnnouncementService.h"
#include "ui/preferences/ConnectionControllerAudioDeviceControl.h"
#include "ui/preferences/PaneNotificationHold.h"
#include "ui/preferences/PreferencesAnnouncementsView.h"
#include "ui/preferences/PreferencesAudioView.h"
#include "ui/preferences/PreferencesConnectionView.h"
#include "ui/preferences/PreferencesContentHostViewController.h"
#include "ui/preferences/PreferencesGeneralView.h"
#include "ui/preferences/PreferencesRecordingView.h"
#include "ui/preferences/PreferencesSidebarViewController.h"
#include "ui/preferences/PreferencesSoundsView.h"

#include <QFrame>
#include <QHBoxLayout>

PreferencesContainerViewController::PreferencesContainerViewController(
    AppPreferencesStore &preferencesStore, TeamTalkConnectionController &connectionController,
    AdvancedMicrophoneSettingsStore &advancedMicrophoneSettingsStore, AudioDeviceChangeMonitor *audioDeviceChangeMonitor,
    QWidget *parent)
    : QWidget(parent)
    , m_preferencesStore(preferencesStore)
    , m_connectionController(&connectionController)
    , m_advancedMicrophoneSettingsStore(advancedMicrophoneSettingsStore)
    , m_audioDevices(std::make_unique<ConnectionControllerAudioDeviceControl>(connectionController))
    , m_sidebarViewController(new PreferencesSidebarViewController(this))
    , m_contentHostViewController(new PreferencesContentHostViewController(this))
{
    // Changed subscription defaults go to the connected server while the controller lives.
    m_connectionPreferencesStore = new ConnectionPreferencesStore(
        preferencesStore,
        [controller = m_connectionController] {
            // The QPointer turns null when the controller is destroyed, so a default changed after
            // that is stored but sent nowhere.
            if (controller)
                controller->applyDefaultSubscriptionPreferences();
        },
        this);
    m_audioPreferencesStore = new AudioPreferencesStore(preferencesStore, *m_audioDevices,
                                                        advancedMicrophoneSettingsStore, audioDeviceChangeMonitor, this);
    m_notificationsPreferencesStore = new NotificationsPreferencesStore(preferencesStore, {}, this);
    m_accessibilityPreferencesStore = new AccessibilityPreferencesStore(preferencesStore, this);
    m_recordingPreferencesStore = new RecordingPreferencesStore(preferencesStore, this);
    // Both are already children but have no layout yet. Left visible, they would lie on top of
    // each other in the corner if the container were shown before loadViewIfNeeded.
    m_sidebarViewController->hide();
    m_contentHostViewController->hide();
}

// C++ destroys members before the QWidget base deletes its children. In that default order the
// device control would be gone while panes and stores that refer to it still exist.
PreferencesContainerViewController::~PreferencesContainerViewController()
{
    // The panes and stores refer to the device control; they go first.
    qDeleteAll(children());
}

void PreferencesContainerViewController::loadViewIfNeeded()
{
    if (m_isViewLoaded)
        return;
    m_isViewLoaded = true;
    auto *separator = new QFrame(this);
    separator->setFrameShape(QFrame::VLine);
    separator->setFrameShadow(QFrame::Sunken);
    separator->setFixedWidth(1);
    m_sidebarViewController->setFixedWidth(sidebarWidth);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_sidebarViewController);
    layout->addWidget(separator);
    layout->addWidget(m_contentHostViewController, 1);
    // A widget hidden explicitly does not appear with its parent, so the constructor's hide has to
    // be undone here.
    m_sidebarViewController->show();
    m_contentHostViewController->show();
    setTabOrder(m_sidebarViewController, m_contentHostViewController);

    // Passes false because the choice came from the sidebar, which shows it already.
    m_sidebarViewController->setOnSelectionChanged(
        [container = QPointer<PreferencesContainerViewController>(this)](PreferencesPane pane) {
            if (container)
                container->selectPane(pane, false);
        });
    // Here the sidebar has not been told of a selection yet, hence true.
    selectPane(PreferencesPane::general, true);
}

void PreferencesContainerViewController::selectPane(PreferencesPane pane, bool updateSidebarSelection)
{
    // Has to run while m_selectedPane still holds the pane being left. Going from audio to sounds
    // marks the store hidden; choosing audio again while it is selected does not.
    if (m_selectedPane == PreferencesPane::audio && pane != PreferencesPane::audio)
        m_audioPreferencesStore->markHidden();
    m_selectedPane = pane;
    // window() returns the container itself when it is not embedded in another window; its title
    // is then left alone.
    if (window() != this)
        window()->setWindowTitle(qtTrId("preferences.window.title"));
    if (updateSidebarSelection)
        m_sidebarViewController->selectPane(pane);
    if (!m_paneViewControllers.contains(pane)) {
        QWidget *view = nullptr;
        {
            // The inner block ends the hold once the pane is built, before it is added to the host
            // and shown.
            const PaneNotificationHold hold;
            view = makePaneViewController(pane);
        }
        m_paneViewControllers.insert(pane, view);
        m_contentHostViewController->addPaneViewController(view, pane);
    }
    m_contentHostViewController->showPane(pane);
    // Runs at every selection of these two panes, not just the first. The sounds pane uses the
    // same notifications store but does not ask it to prepare.
    if (pane == PreferencesPane::announcements)
        m_notificationsPreferencesStore->prepareIfNeeded();
    else if (pane == PreferencesPane::audio)
        m_audioPreferencesStore->prepareIfNeeded();
}

// The panes are made without a parent; the content host becomes their owner when it adds them to
// its stack.
QWidget *PreferencesContainerViewController::makePaneViewController(PreferencesPane pane)
{
    switch (pane) {
    case PreferencesPane::general:
        return new PreferencesGeneralView(*m_connectionPreferencesStore, m_preferencesStore);
    case PreferencesPane::connection:
        return new PreferencesConnectionView(*m_connectionPreferencesStore);
    case PreferencesPane::audio:
        return new PreferencesAudioView(*m_audioPreferencesStore);
    case PreferencesPane::sounds:
        return new PreferencesSoundsView(*m_notificationsPreferencesStore);
    case PreferencesPane::announcements:
        return new PreferencesAnnouncementsView(*m_notificationsPreferencesStore, *m_accessibilityPreferencesStore,
                                                new MacOSTextToSpeechAnnouncementService);
    case PreferencesPane::recording:
        return new PreferencesRecordingView(*m_recordingPreferencesStore);
    }
    // Reached only by a value outside the cases above. An empty widget keeps selectPane from
    // storing a null pane, which the host would refuse to add.
    return new QWidget;
}

// Works before loadViewIfNeeded and without any pane, since the constructor has already made both
// stores.
void PreferencesContainerViewController::warmupExpensiveDependencies()
{
    m_audioPreferencesStore->loadCatalogIfNeeded(false);
    m_notificationsPreferencesStore->prepareIfNeeded();
}
