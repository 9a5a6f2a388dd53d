#include "app/AppDelegate.h"

#include "app/ControllerCallbackBridge.h"
#include "app/StandardAppPrompts.h"
#include "audio/AdvancedMicrophoneSettingsStore.h"
#include "audio/AudioDeviceChangeMonitor.h"
#include "platform/AccessibilityAnnouncer.h"
#include "platform/ScriptRunner.h"
#include "platform/SpokenText.h"
#include "platform/SystemNotificationCenter.h"
#include "platform/UserDefaults.h"
#include "settings/AppPreferencesStore.h"
#include "settings/SavedServerStore.h"
#include "settings/ServerPasswordStore.h"
#include "sound/AudioLogger.h"
#include "sound/MacOSTextToSpeechAnnouncementService.h"
#include "sound/VoiceOverAppleScriptAnnouncementService.h"
#include "audio/AdvancedMicrophoneSettingsStore.h"
#include "ui/main/SavedServersWindowController.h"
#include "ui/preferences/ConnectionControllerAudioDeviceControl.h"
#include "ui/preferences/PreferencesWindowController.h"
#include "ui/windows/BannedUsersWindowController.h"
#include "ui/windows/ChannelFilesWindowController.h"
#include "ui/windows/PrivateMessagesWindowController.h"
#include "ui/windows/SecondaryWindowController.h"
#include "ui/windows/UserAccountsWindowController.h"
#include "ui/windows/UserInfoWindowController.h"
#include "ui/preferences/ConnectionControllerAudioDeviceControl.h"
#include "ui/preferences/PreferencesWindowController.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QEventLoop>
#include <QTimer>
#include <QWindow>

AppDelegate::AppDelegate(AppDelegateEnvironment environment, QObject *parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_menuState(SavedServersMenuState::shared())
{
    m_userDefaults = m_environment.userDefaultsFile.isEmpty()
        ? std::make_unique<UserDefaults>()
        : std::make_unique<UserDefaults>(m_environment.userDefaultsFile);
    connect(m_userDefaults.get(), &UserDefaults::saveFailed, this, &AppDelegate::settingsSaveFailed);
    m_store = std::make_unique<SavedServerStore>(*m_userDefaults);
    m_passwordStore = std::make_unique<ServerPasswordStore>(m_environment.passwordServiceName);
    m_preferencesStore = std::make_unique<AppPreferencesStore>(*m_userDefaults);
    // The reader of .tt files supports version 5.0 (its default).
    m_announcer = std::make_unique<AccessibilityAnnouncer>();
    m_scriptRunner = m_environment.scriptProgram ? std::make_unique<ScriptRunner>(*m_environment.scriptProgram)
                                                 : std::make_unique<ScriptRunner>();
    m_voiceOverAppleScriptAnnouncementService = std::make_unique<VoiceOverAppleScriptAnnouncementService>(
        QStringLiteral("VoiceOver"), *m_scriptRunner, *m_announcer);
    m_macOSTextToSpeechAnnouncementService = std::make_unique<MacOSTextToSpeechAnnouncementService>();
    m_audioDeviceChangeMonitor = std::make_unique<AudioDeviceChangeMonitor>();
    m_notificationCenter = std::make_unique<SystemNotificationCenter>(qtTrId("app.name"));
    m_prompts = m_environment.prompts ? m_environment.prompts : std::make_shared<StandardAppPrompts>();

    m_globalDeviceChangeTimer.setSingleShot(true);
    m_globalDeviceChangeTimer.setInterval(m_environment.deviceChangeRestartDelayMs);
    connect(&m_globalDeviceChangeTimer, &QTimer::timeout, this, [this] {
        // A failed restart is left alone: the next change tries again.
        emit soundSystemRestartRequested();
        connectionController().restartSoundSystem({});
    });
}

AppDelegate::~AppDelegate()
{
    // Windows go before the controller and the stores they refer to.
    for (const QPointer<QObject> &window : m_windowsLetGo)
        delete window.data();
    m_userInfoWindowController.reset();
    m_bannedUsersWindowController.reset();
    m_userAccountsWindowController.reset();
    m_preferencesWindowController.reset();
    m_statsWindowController.reset();
    m_channelFilesWindowController.reset();
    m_privateMessagesWindowController.reset();
    m_savedServersWindowController.reset();
    m_advancedMicrophoneSettingsStore.reset();
    m_audioDeviceControl.reset();
    m_connectionController.reset();
    m_store->flush();
    m_preferencesStore->flush();
}

TeamTalkConnectionController &AppDelegate::connectionController()
{
    if (!m_connectionController) {
        m_connectionController = std::make_unique<TeamTalkConnectionController>(
            *m_preferencesStore, *m_userDefaults, m_environment.controllerEnvironment);
    }
    return *m_connectionController;
}

bool AppDelegate::isApplicationActive() const
{
    if (m_environment.isApplicationActive)
        return m_environment.isApplicationActive();
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void AppDelegate::applicationDidFinishLaunching()
{
    if (m_hasFinishedLaunching)
        return;
    AudioLogger::clear();
    AudioLogger::log(QStringLiteral("App launched — TeamTalk SDK %1").arg(TeamTalkConnectionController::sdkVersion()));

    // Channel passwords that older versions kept in the settings move to the keychain.
    m_store->moveStoredChannelPasswordsToKeychain(*m_passwordStore);

    TeamTalkConnectionController &controller = connectionController();
    m_controllerBridge = std::make_shared<ControllerCallbackBridge>(this);
    controller.setDelegate(m_controllerBridge);
    controller.setAudioDeviceChangeMonitor(m_audioDeviceChangeMonitor.get());

    m_audioDeviceChangeMonitor->start();
    observeDeviceChanges();
    m_notificationCenter->requestAuthorization();

    showSavedServersWindow();
    tellUnreadableSettings();
    if (m_unsaidSettingsSaveFailure)
        settingsSaveFailed(*std::exchange(m_unsaidSettingsSaveFailure, std::nullopt));
    // The preferences window is made on the next turn, hidden, so the first window shows at once.
    QTimer::singleShot(0, this, [this] { preloadPreferences(); });

    m_hasFinishedLaunching = true;
    handleLaunchTTFilesIfNeeded();
    if (!m_pendingTTFileURLs.isEmpty())
        handleIncomingTTFiles(std::exchange(m_pendingTTFileURLs, {}));

    if (qApp) {
        connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                applicationDidBecomeActive();
        });
    }
}

void AppDelegate::observeDeviceChanges()
{
    if (m_deviceChangeObserver)
        return;
    m_deviceChangeObserver = connect(m_audioDeviceChangeMonitor.get(), &AudioDeviceChangeMonitor::audioDevicesDidChange,
                                     this, &AppDelegate::scheduleSoundSystemRestart);
}

void AppDelegate::scheduleSoundSystemRestart()
{
    // Each change replaces the pending restart.
    m_globalDeviceChangeTimer.start();
}

void AppDelegate::tellUnreadableSettings()
{
    QString detail;
    if (const auto failure = m_userDefaults->readFailure())
        detail = SpokenText::format(qtTrId("settings.alert.unreadable.file"), {m_userDefaults->fileName(), *failure});
    else if (const auto list = m_store->unreadableList())
        detail = SpokenText::format(qtTrId("settings.alert.unreadable.list"), {list->reason, list->keptUnder});
    if (detail.isEmpty())
        return;
    const QString message = qtTrId("settings.alert.unreadable");
    m_prompts->showSheetAlert({AppPrompts::Style::warning, message, detail, {}}, m_savedServersWindowController.get());
    m_announcer->announce(message);
}

void AppDelegate::settingsSaveFailed(const QString &reason)
{
    // The settings keep what they held; the log has the failure. At quit nobody is left to read it.
    if (m_isTerminating)
        return;
    if (!m_savedServersWindowController) {
        m_unsaidSettingsSaveFailure = reason;
        return;
    }
    const QString message = qtTrId("settings.alert.notSaved");
    const QString detail =
        SpokenText::format(qtTrId("settings.alert.notSaved.detail"), {m_userDefaults->fileName(), reason});
    m_prompts->showSheetAlert({AppPrompts::Style::warning, message, detail, {}}, m_savedServersWindowController.get());
    m_announcer->announce(message);
}

void AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    if (!hasVisibleWindows)
        restoreMainWindow();
}

void AppDelegate::applicationDidBecomeActive()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (const QWidget *window : windows) {
        if (window->isWindow() && window->isVisible())
            return;
    }
    restoreMainWindow();
}

bool AppDelegate::applicationWillTerminate()
{
    if (m_isTerminating)
        return m_sessionEndedWhileTerminating;
    m_isTerminating = true;
    // Every way out keeps the main window where the user left it.
    saveMainWindowFrame();
    m_store->flush();
    m_preferencesStore->flush();
    if (!m_connectionController)
        return m_sessionEndedWhileTerminating = true;
    // Ask the controller to end the session and wait for the report, a short
    // bounded time, with events flowing so the windows stay responsive. This
    // loop runs once the main loop has ended, from main(), and belongs to the
    // delegate, which outlives it: the session end it waits for may retire
    // views, but nothing waits inside them.
    m_sessionEndedWhileTerminating = false;
    m_connectionController->disconnect();
    QEventLoop loop;
    const QMetaObject::Connection ended = connect(this, &AppDelegate::sessionEndHandled, &loop, &QEventLoop::quit);
    QTimer::singleShot(m_environment.quitTimeoutMs, &loop, &QEventLoop::quit);
    if (!m_sessionEndedWhileTerminating)
        loop.exec();
    disconnect(ended);
    if (!m_sessionEndedWhileTerminating)
        qWarning() << "Quillmere: the session did not end in time; leaving without waiting for it";
    return m_sessionEndedWhileTerminating;
}

void AppDelegate::quit()
{
    // Not QCoreApplication::quit(): that first closes every window, and the main
    // window refuses while connected (closing it only ends the session), which
    // would cancel the quit. The session ends in applicationWillTerminate().
    QCoreApplication::exit(0);
}
