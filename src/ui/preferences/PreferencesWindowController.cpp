/*
 * Builds one secondary window around a preferences container, sizes and centres it for the primary
 * screen, and leaves it hidden until asked for. Preloading and showing both have the container
 * load its view first, then go through the same one-time warm-up, so the two can be called
 * repeatedly and in either order.
 */
#include "ui/preferences/PreferencesWindowController.h"

#include "ui/common/SecondaryWindow.h"
#include "ui/preferences/PreferencesContainerViewController.h"

#include <QGuiApplication>
#include <QScreen>

PreferencesWindowController::PreferencesWindowController(AppPreferencesStore &preferencesStore,
                                                         TeamTalkConnectionController &connectionController,
                                                         AdvancedMicrophoneSettingsStore &advancedMicrophoneSettingsStore,
                                                         AudioDeviceChangeMonitor *audioDeviceChangeMonitor,
                                                         QObject *parent)
    : QObject(parent)
    , m_window(std::make_unique<SecondaryWindow>())
{
    // The window is handed over as the parent; this class keeps a plain pointer and never deletes
    // the container itself.
    m_container = new PreferencesContainerViewController(preferencesStore, connectionController,
                                                         advancedMicrophoneSettingsStore, audioDeviceChangeMonitor,
                                                         m_window.get());
    m_window->setObjectName(QStringLiteral("preferencesWindow"));
    m_window->setWindowTitle(qtTrId("preferences.window.title"));
    QSize size = contentSize;
    const QScreen *screen = QGuiApplication::primaryScreen();
    // A smaller screen still shows the whole window, title bar and menu bar
    // included; the panes scroll the more.
    if (screen)
        size.setHeight(qMin(size.height(), screen->availableGeometry().height() - 80));
    // With 600 pixels of available height the content becomes 700 by 520; with 728 the limit is
    // 648, so the full 640 stays. The width is not reduced.
    m_window->setFixedSize(size);
    m_window->setCentralWidget(m_container);
    if (screen) {
        // Measured after the size is fixed, since centring depends on the final size.
        QRect frame = m_window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        m_window->move(frame.topLeft());
    }
}

PreferencesWindowController::~PreferencesWindowController() = default;

void PreferencesWindowController::preloadPreferencesIfNeeded()
{
    m_container->loadViewIfNeeded();
    warmUpOnce();
}

void PreferencesWindowController::showPreferences()
{
    m_container->loadViewIfNeeded();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    warmUpOnce();
}

void PreferencesWindowController::warmUpOnce()
{
    if (m_hasWarmedUpDependencies)
        return;
    // Set before the call, so a nested request during the warm-up returns at once instead of
    // starting a second one.
    m_hasWarmedUpDependencies = true;
    m_container->warmupExpensiveDependencies();
}
