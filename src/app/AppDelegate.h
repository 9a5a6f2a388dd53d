#pragma once

#include "app/AppMenuCommands.h"
#include "app/AppPrompts.h"
#include "model/ConnectedServerSession.h"
#include "session/ControllerEnvironment.h"
#include "session/TeamTalkConnectionController.h"
#include "settings/TTFileService.h"
#include "ui/common/SavedServersMenuState.h"
#include "ui/main/ConnectedServerViewController.h"
#include "ui/main/SavedServersViewController.h"
#include "ui/windows/BannedUsersViewController.h"
#include "ui/windows/ChannelFilesViewController.h"
#include "ui/windows/PrivateMessageDrafts.h"
#include "ui/windows/PrivateMessagesViewController.h"
#include "ui/windows/StatsViewController.h"
#include "ui/windows/UserAccountsViewController.h"
#include "ui/windows/UserInfoViewController.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AccessibilityAnnouncer;
class AdvancedMicrophoneSettingsStore;
class BannedUsersWindowController;
class ChannelFilesWindowController;
class ConnectionControllerAudioDeviceControl;
class PreferencesWindowController;
class PrivateMessagesWindowController;
class SecondaryWindowController;
class UserAccountsWindowController;
class UserInfoWindowController;
class AppMenuBar;
class QMenuBar;
class SecondaryWindow;
class AppPreferencesStore;
class AudioDeviceChangeMonitor;
class ControllerCallbackBridge;
class MacOSTextToSpeechAnnouncementService;
class SavedServerStore;
class SavedServersWindowController;
class ScriptRunner;
class ServerPasswordStore;
class SystemNotificationCenter;
class UserDefaults;
class VoiceOverAppleScriptAnnouncementService;

// What the application delegate takes from its surroundings. The defaults
// are those of the running program; tests replace some.
struct AppDelegateEnvironment
{
    // Empty: the application's own settings; else settings kept in this INI file.
    QString userDefaultsFile;
    QString passwordServiceName = QStringLiteral("com.tolvark.quillmere.saved-server-password");
    ControllerEnvironment controllerEnvironment;
    // Whether the application is the active one; empty: Qt's application state.
    std::function<bool()> isApplicationActive;
    // The command line; none: the application's own arguments.
    std::optional<QStringList> arguments;
    // The dialogs; null: the standard ones.
    std::shared_ptr<AppPrompts> prompts;
    // The script interpreter of the VoiceOver announcements; empty: the system's.
    std::optional<QString> scriptProgram;
    // How long quitting waits for the session to end before it leaves anyway.
    int quitTimeoutMs = 3000;
    // A burst of audio device changes restarts the sound system once, this long after the last.
    int deviceChangeRestartDelayMs = 500;
};

// Holds the application together: creates the stores and services, the
// connection controller and every window that is not a dialog; runs the
// launch; switches the main window between the saved-servers list and the
// connected-server view; receives the controller's callbacks; announces in
// the background; opens server files and links; drives recording, master mute
// and hearing oneself; and carries out the menu bar's commands. Main thread only.
//
// The work is split by concern over several source files:
//   AppDelegate.cpp                         construction, launch, activation and quit
//   AppDelegateWindows.cpp                  the main window and the secondary windows
//   AppDelegateCallbacks.cpp                the controller's callbacks
//   AppDelegateBackgroundAnnouncements.cpp  announcements while in the background
//   AppDelegateServerFiles.cpp              .tt files and tt:// links
//   AppDelegateRecording.cpp                recording, master mute and hearing oneself
//   AppDelegateMenuCommands.cpp             the menu bar's commands
class AppDelegate : public QObject, public AppMenuCommands
{
    Q_OBJECT
public:
    explicit AppDelegate(AppDelegateEnvironment environment = {}, QObject *parent = nullptr);
    ~AppDelegate() override;

    // Stores and services, made at construction.
    UserDefaults &userDefaults() { return *m_userDefaults; }
    SavedServerStore &store() { return *m_store; }
    ServerPasswordStore &passwordStore() { return *m_passwordStore; }
    AppPreferencesStore &preferencesStore() { return *m_preferencesStore; }
    TTFileService &ttFileService() { return m_ttFileService; }
    VoiceOverAppleScriptAnnouncementService &voiceOverAppleScriptAnnouncementService()
    {
        return *m_voiceOverAppleScriptAnnouncementService;
    }
    MacOSTextToSpeechAnnouncementService &macOSTextToSpeechAnnouncementService()
    {
        return *m_macOSTextToSpeechAnnouncementService;
    }
    SavedServersMenuState &menuState() { return m_menuState; }
    AudioDeviceChangeMonitor &audioDeviceChangeMonitor() { return *m_audioDeviceChangeMonitor; }
    AccessibilityAnnouncer &announcer() { return *m_announcer; }
    SystemNotificationCenter &notificationCenter() { return *m_notificationCenter; }
    // Created on first use.
    TeamTalkConnectionController &connectionController();
    AdvancedMicrophoneSettingsStore &advancedMicrophoneSettingsStore();

    // Launch, activation and quit.
    void applicationDidFinishLaunching();
    bool hasFinishedLaunching() const { return m_hasFinishedLaunching; }
    // Closing the last window quits.
    static bool applicationShouldTerminateAfterLastWindowClosed() { return true; }
    // Another start of the program, or the user asking for the application.
    void applicationShouldHandleReopen(bool hasVisibleWindows);
    void applicationDidBecomeActive();
    // Ends the session, waiting a short bounded time; true when it ended.
    bool applicationWillTerminate();
    bool isApplicationActive() const;

    // The main window.
    void showSavedServersWindow();
    void showConnectedServerWindow(const ConnectedServerSession &session);
    void restoreMainWindow();
    // The main window's answer to a close: false while connected (it
    // disconnects instead, or, while a typed chat message waits, keeps the
    // session and says why).
    bool windowShouldClose();
    SavedServersWindowController *savedServersWindowController() const { return m_savedServersWindowController.get(); }
    SavedServersViewController *savedServersViewController() const { return m_savedServersViewController; }
    ConnectedServerViewController *connectedServerViewController() const { return m_connectedServerViewController; }
    // Installs the menu bar into the main window (made when the window is built).
    void setMenuBarFactory(std::function<AppMenuBar *(QWidget *window)> factory);
    // Makes the menu bar of each other window (private messages, channel
    // files, preferences, statistics, user information, accounts, bans) as
    // it is built; without one those windows have none.
    void setWindowMenuBarFactory(std::function<QMenuBar *(QWidget *window)> factory);

    // Secondary windows.
    void showPrivateMessagesWindow(const ConnectedServerSession &session, std::optional<qint32> select, bool activate);
    void closePrivateMessagesWindow();
    void showChannelFilesWindow(const ConnectedServerSession &session, bool activate);
    void closeChannelFilesWindow();
    void closeUserAccountsWindow();
    void closeBannedUsersWindow();
    void closeUserInfoWindow();
    PrivateMessagesWindowController *privateMessagesWindowController() const;
    PrivateMessagesViewController *privateMessagesViewController() const { return m_privateMessagesViewController; }
    // What the user typed to each peer and did not send; kept while the
    // private-messages window comes and goes, dropped with the window when
    // the saved-servers list is shown.
    PrivateMessageDrafts &privateMessageDrafts() { return m_privateMessageDrafts; }
    ChannelFilesWindowController *channelFilesWindowController() const;
    ChannelFilesViewController *channelFilesViewController() const { return m_channelFilesViewController; }
    SecondaryWindowController *statsWindowController() const;
    StatsViewController *statsViewController() const { return m_statsViewController; }
    UserInfoWindowController *userInfoWindowController() const;
    UserInfoViewController *userInfoViewController() const { return m_userInfoViewController; }
    std::optional<qint32> userInfoUserID() const { return m_userInfoUserID; }
    UserAccountsWindowController *userAccountsWindowController() const;
    UserAccountsViewController *userAccountsViewController() const { return m_userAccountsViewController; }
    BannedUsersWindowController *bannedUsersWindowController() const;
    BannedUsersViewController *bannedUsersViewController() const { return m_bannedUsersViewController; }
    PreferencesWindowController *preferencesWindowController() const;

    // Controller callbacks.
    void didUpdateSession(const ConnectedServerSession &session);
    void didDisconnect(const std::optional<QString> &message);
    void didRequestPrivateMessagesWindow(std::optional<qint32> peerUserID, PrivateMessagesPresentationReason reason);
    void didFinishFileTransfer(const QString &fileName, bool isDownload, bool success);
    void didReceiveIncomingTextMessage(const IncomingTextMessageEvent &event);
    void didUpdateAudioRuntime(const ConnectedServerAudioRuntimeUpdate &update);
    void didUpdateActiveTransfers(const QList<FileTransferProgress> &transfers, qint32 currentChannelID);
    void didStartReconnecting();
    void didReceiveServerStatistics(const ServerStatisticsData &statistics);
    void didReceiveUserAccounts(const QList<UserAccountProperties> &accounts);
    void didReceiveBannedUsers(const QList<BannedUserProperties> &bans);
    void didInterruptRecording(const RecordingInterruption &interruption);
    static QList<ConnectedServerUser> flattenedUsers(const QList<ConnectedServerChannel> &channels);
    void presentDisconnectedAlert(const QString &message);

    // Background announcements.
    void handleBackgroundIncomingTextMessage(const IncomingTextMessageEvent &event);
    void handleBackgroundSessionHistory(const QList<SessionHistoryEntry> &previousEntries,
                                        const ConnectedServerSession &session);
    // The entries of the history that the previous one did not have, found by identity.
    static QList<SessionHistoryEntry> newHistoryEntries(const QList<SessionHistoryEntry> &previousEntries,
                                                        const QList<SessionHistoryEntry> &entries);
    void sendNotification(const QString &title, const QString &body, const QString &identifier);
    void announceWithVoiceOver(const QString &text);
    // A key that closes windows (Escape, Close Window) or the window
    // manager's close left this one open for the text typed in it: the user
    // hears why.
    void announceTypedTextKept(const QWidget *window);
    void speakWithTextToSpeech(const QString &text);

    // Server files and links.
    void openURLs(const QList<QUrl> &urls);
    void handleTTLink(const QUrl &url);
    void enqueueTTFileURLs(const QList<QUrl> &urls);
    void handleLaunchTTFilesIfNeeded();
    // The links and .tt files named on a command line, as URLs (files absolute).
    static QList<QUrl> commandLineURLs(const QStringList &arguments);
    // What another start of the program handed over.
    void openHandedOverURLs(const QList<QUrl> &urls);
    void handleIncomingTTFiles(const QList<QUrl> &urls);
    // The questions answer later (true: the first button); nothing is asked
    // in a nested event loop.
    void confirmOpenTTFileWhileConnected(const TTFilePayload &payload, std::function<void(bool)> answered);
    void openTTFilePayload(const TTFilePayload &payload);
    void applyClientSetupIfConfirmed(const TTFilePayload::ClientSetup &clientSetup, const QString &fileName,
                                     std::function<void(bool)> applied);
    void confirmApplyClientSetup(const TTFilePayload::ClientSetup &clientSetup, const QString &fileName,
                                 std::function<void(bool)> answered);
    const QList<QUrl> &pendingTTFileURLs() const { return m_pendingTTFileURLs; }

    // Recording, master mute and hearing oneself.
    void startRecordingToFolder(const QUrl &folder);
    void stopAllRecording();
    void promptRecordingFolder();
    void releaseRecordingFolderAccess();
    std::optional<QString> recordingAccessedFolder() const { return m_recordingAccessedFolder; }
    int activeRecordingMode() const { return m_activeRecordingMode; }

    // Menu commands.
    void openPreferences() override;
    void addSavedServer() override;
    void connectSelectedSavedServer() override;
    void importTeamTalkServers() override;
    void exportSelectedSavedServerTTFile() override;
    void editSelectedSavedServer() override;
    void deleteSelectedSavedServer() override;
    void changeNickname() override;
    void changeStatus() override;
    void openMessages() override;
    void openChannelFiles() override;
    void uploadFile() override;
    void createChannel() override;
    void updateChannel() override;
    void deleteChannel() override;
    void openUserAccounts() override;
    void openBannedUsers() override;
    void openServerProperties() override;
    void saveServerConfig() override;
    void openStats() override;
    void broadcastMessage() override;
    void copyServerLink() override;
    void disconnectFromServer() override;
    void openSelectedUserInfo() override;
    void toggleMuteSelectedUser() override;
    void adjustSelectedUserVolume() override;
    void toggleChannelOperator() override;
    void kickSelectedUser() override;
    void kickSelectedUserFromServer() override;
    void kickBanSelectedUser() override;
    void moveSelectedUser() override;
    void setSelectedUsersSubscription(UserSubscriptionOption option, bool enabled) override;
    void focusPrimaryArea() override;
    void focusSecondaryArea() override;
    void focusMessageArea() override;
    void focusHistoryArea() override;
    void joinSelectedChannel() override;
    void leaveCurrentChannel() override;
    void toggleMicrophone() override;
    void toggleMasterMute() override;
    void toggleRecording() override;
    void toggleHearMyself() override;
    void announceAudioState() override;
    void exportChat() override;
    void closeKeyWindow() override;
    void quit() override;
    void focusPrivateMessagesPrimaryArea();
    void focusPrivateMessagesSecondaryArea();
    void focusPrivateMessagesMessageArea();

    // The link that the copy command builds from the editor's draft; the
    // passwords only when the user chose to include them.
    static QString serverLink(const SavedServerDraft &draft, bool includePasswords);
    // Puts the confirmed link on the clipboard and says so.
    void copyServerLink(const SavedServerDraft &link, bool includePasswords);

signals:
    // After each session snapshot was handled (tests and tools follow the delegate).
    void sessionHandled();
    // After the end of a session was handled.
    void sessionEndHandled();
    // Once after a burst of audio device changes, as the sound system is restarted.
    void soundSystemRestartRequested();

private:
    // Windows (AppDelegateWindows.cpp).
    void buildMainWindow(QWidget *content);
    // Keeps the main window's place and size for the next run.
    void saveMainWindowFrame();
    SavedServersViewController *makeSavedServersViewController();
    ConnectedServerViewController *makeConnectedServerViewController(const ConnectedServerSession &session);
    void applySessionToConnectedServerView(const ConnectedServerSession &session);
    void makePreferencesWindowIfNeeded();
    void preloadPreferences();
    void showPreferencesWindow();
    void presentWindow(QWidget *window);
    void installWindowMenuBar(SecondaryWindow *window);
    // Gives the main window a new title when its content changes in place.
    // Call it before the content changes.
    void retitleMainWindow(const QString &title);
    // Closes a secondary window and lets it go once its own event handling is over.
    template<typename Window>
    void retireWindow(std::unique_ptr<Window> &window);
    void letGo(QObject *window);
    QWidget *mainWindowForDialogs() const;
    bool isPrivateMessagesWindowKey() const;

    // Launch (AppDelegate.cpp).
    void observeDeviceChanges();
    void scheduleSoundSystemRestart();
    // Settings that could not be read or written: said on the main window,
    // a failed write once for each run of failures.
    void tellUnreadableSettings();
    void settingsSaveFailed(const QString &reason);

    // Callbacks (AppDelegateCallbacks.cpp).
    void restartRecordingAfterChannelChangeIfNeeded(const ConnectedServerSession &session, qint32 previousChannelID);
    // Private messages the server refused since the last snapshot: the user
    // hears which, and why; their texts are back in their drafts where blank.
    void announceUndeliveredPrivateMessages(const ConnectedServerSession &session);
    void updateUserInfoWindow(const ConnectedServerSession &session);
    void resetSessionBookkeeping();

    // Files and links (AppDelegateServerFiles.cpp).
    void connectFromOutside(const SavedServerRecord &record, const QString &password,
                            const TeamTalkConnectOptions &options);
    void connectToConfirmedLink(const SavedServerDraft &confirmed);

    // Menu commands (AppDelegateMenuCommands.cpp).
    bool isListMode() const;
    bool isConnectedMode() const;
    // The connected view, its window brought back, for a command of its own;
    // none outside a connection.
    ConnectedServerViewController *connectedViewForCommand();
    // Makes the control its window's focus, when it and its window exist.
    void focusControl(QWidget *control);
    void queueConnectedViewAnnouncement(const QString &text);

    AppDelegateEnvironment m_environment;

    // Stores and services, in the order they are made.
    std::unique_ptr<UserDefaults> m_userDefaults;
    std::unique_ptr<SavedServerStore> m_store;
    std::unique_ptr<ServerPasswordStore> m_passwordStore;
    std::unique_ptr<AppPreferencesStore> m_preferencesStore;
    TTFileService m_ttFileService;
    std::unique_ptr<AccessibilityAnnouncer> m_announcer;
    std::unique_ptr<ScriptRunner> m_scriptRunner;
    std::unique_ptr<VoiceOverAppleScriptAnnouncementService> m_voiceOverAppleScriptAnnouncementService;
    std::unique_ptr<MacOSTextToSpeechAnnouncementService> m_macOSTextToSpeechAnnouncementService;
    SavedServersMenuState &m_menuState;
    std::unique_ptr<AudioDeviceChangeMonitor> m_audioDeviceChangeMonitor;
    std::unique_ptr<SystemNotificationCenter> m_notificationCenter;
    std::shared_ptr<AppPrompts> m_prompts;
    std::unique_ptr<TeamTalkConnectionController> m_connectionController;
    std::shared_ptr<ControllerCallbackBridge> m_controllerBridge;

    // Windows. The delegate owns the window controllers and follows the
    // views weakly; each use checks that a view still exists.
    std::unique_ptr<SavedServersWindowController> m_savedServersWindowController;
    std::function<AppMenuBar *(QWidget *)> m_menuBarFactory;
    std::function<QMenuBar *(QWidget *)> m_windowMenuBarFactory;
    QPointer<SavedServersViewController> m_savedServersViewController;
    QPointer<ConnectedServerViewController> m_connectedServerViewController;
    std::unique_ptr<PrivateMessagesWindowController> m_privateMessagesWindowController;
    QPointer<PrivateMessagesViewController> m_privateMessagesViewController;
    PrivateMessageDrafts m_privateMessageDrafts;
    std::unique_ptr<ChannelFilesWindowController> m_channelFilesWindowController;
    QPointer<ChannelFilesViewController> m_channelFilesViewController;
    std::unique_ptr<SecondaryWindowController> m_statsWindowController;
    QPointer<StatsViewController> m_statsViewController;
    std::unique_ptr<PreferencesWindowController> m_preferencesWindowController;
    std::unique_ptr<UserAccountsWindowController> m_userAccountsWindowController;
    QPointer<UserAccountsViewController> m_userAccountsViewController;
    std::unique_ptr<BannedUsersWindowController> m_bannedUsersWindowController;
    QPointer<BannedUsersViewController> m_bannedUsersViewController;
    std::unique_ptr<UserInfoWindowController> m_userInfoWindowController;
    // Windows closed and waiting for the event loop to delete them.
    std::vector<QPointer<QObject>> m_windowsLetGo;
    QPointer<UserInfoViewController> m_userInfoViewController;
    // The microphone settings of the preferences, made on first use.
    std::unique_ptr<ConnectionControllerAudioDeviceControl> m_audioDeviceControl;
    std::unique_ptr<AdvancedMicrophoneSettingsStore> m_advancedMicrophoneSettingsStore;

    // Launch, files and session bookkeeping.
    bool m_hasFinishedLaunching = false;
    bool m_isTerminating = false;
    bool m_sessionEndedWhileTerminating = false;
    // A write of the settings that failed before there was a window to say so in.
    std::optional<QString> m_unsaidSettingsSaveFailure;
    QList<QUrl> m_pendingTTFileURLs;
    std::optional<qint32> m_userInfoUserID;
    QList<SessionHistoryEntry> m_lastObservedSessionHistory;
    qint32 m_lastObservedChannelID = 0;

    // Recording.
    std::optional<QString> m_recordingAccessedFolder;
    int m_activeRecordingMode = 0;
    // Counts starts and stops: an outcome of a start that a later start or
    // stop overtook undoes nothing.
    quint64 m_recordingStartGeneration = 0;
    // The channel whose rule stopped the recording: no automatic restart there.
    qint32 m_recordingForbiddenChannelID = 0;

    // Audio device changes.
    QMetaObject::Connection m_deviceChangeObserver;
    QTimer m_globalDeviceChangeTimer;
};
