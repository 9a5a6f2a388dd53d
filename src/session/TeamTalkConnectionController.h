#pragma once

#include "ConnectedServerSession.h"
#include "ControllerEnvironment.h"
#include "HistorySuppression.h"
#include "SessionPublishInvalidation.h"
#include "TeamTalkConnectOptions.h"
#include "TeamTalkConnectionControllerDelegate.h"
#include "TeamTalkConnectionError.h"
#include "TextMessageAssembler.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class AppPreferencesStore;
class DispatchQueue;
class LastChannelStore;
class QTimer;
class UserDefaults;
class UserVolumeStore;
struct AppPreferences;

// The one owner of the SDK instance and of all state of the current session.
// Public operations are called from the main thread. All SDK work runs on the
// controller's private serial queue, which is its only lock: methods whose
// names end in Locked run there and nowhere else. Results and callbacks reach
// the main thread asynchronously and are dropped once the controller or its
// delegate is gone.
class TeamTalkConnectionController : public QObject
{
    Q_OBJECT

public:
    // No value: success.
    using Completion = std::function<void(const std::optional<TeamTalkConnectionError> &)>;

    TeamTalkConnectionController(AppPreferencesStore &preferencesStore, UserDefaults &userDefaults,
                                 ControllerEnvironment environment = {}, QObject *parent = nullptr);
    // Ends the session silently (as at quit) and drops undelivered callbacks.
    ~TeamTalkConnectionController() override;

    // Main thread. The delegate is held weakly.
    void setDelegate(std::weak_ptr<TeamTalkConnectionControllerDelegate> delegate);
    // Main thread: the last snapshot delivered, none after a disconnection.
    const std::optional<ConnectedServerSession> &sessionSnapshot() const { return m_sessionSnapshot; }
    bool isConnected() const { return m_isConnected; }
    QString clientName() const { return m_clientName; }

    // Connect, log in, join the first existing candidate channel, apply the
    // status; the previous session ends silently first.
    void connect(const SavedServerRecord &record, const QString &password,
                 const TeamTalkConnectOptions &options, Completion completion);

    void sendChannelMessage(const QString &text, Completion completion);
    void sendPrivateMessage(qint32 userID, const QString &text, Completion completion);
    void sendBroadcastMessage(const QString &text, Completion completion);

    void openPrivateConversation(qint32 userID, const QString &displayName, bool activate);
    void updatePrivateMessagesConsultation(bool isWindowVisible, std::optional<qint32> selectedUserID);
    void markPrivateConversationAsRead(qint32 userID);

    void changeNickname(const QString &nickname, Completion completion);
    void changeGender(TeamTalkGender gender, Completion completion);
    void changeStatus(TeamTalkStatusMode mode, const QString &message, Completion completion);

    void disconnect();
    // Blocks until the session is torn down; publishes nothing. Main thread only.
    void disconnectSynchronously();

    // Synchronous reads; main thread only.
    QString rememberedChannelPassword(qint32 channelID) const;
    // The server password of the current session.
    std::optional<QString> sessionServerPassword() const;

    // The nickname in force: the trimmed override, else the saved server's,
    // else the preferences' default, else "Quillmere".
    static QString effectiveNickname(const SavedServerRecord &record, const std::optional<QString> &override,
                                     const QString &defaultNickname);
    static QString makeStatusText(qint32 currentChannelID, const QString &nickname, TeamTalkStatusMode mode,
                                  const QString &statusMessage, const QList<Channel> &channels,
                                  qint32 rootChannelID);

private:
    using Error = std::optional<TeamTalkConnectionError>;

    // Call forms.
    void runCommand(Completion completion, std::function<Error(TTInstance *, const SavedServerRecord &)> work);
    void complete(const Completion &completion, const Error &error);
    void deliver(std::function<void(TeamTalkConnectionControllerDelegate &)> callback);

    // Shared lookups.
    AppPreferences preferences() const;
    QString displayNameLocked(qint32 userID, TTInstance *instance) const;
    std::optional<User> currentUserLocked(TTInstance *instance) const;
    QList<Channel> fetchServerChannelsLocked(TTInstance *instance) const;
    QList<User> fetchServerUsersLocked(TTInstance *instance) const;
    static std::optional<QString> clientErrorMessage(const TTMessage &message);

    // Connect and wait.
    Error connectAndLoginLocked(TTInstance *instance, const SavedServerRecord &record, const QString &password,
                                const TeamTalkConnectOptions &options);
    void autoJoinAfterLoginLocked(TTInstance *instance, const TeamTalkConnectOptions &options);
    Error applyPostLoginOptionsLocked(TTInstance *instance, const TeamTalkConnectOptions &options);
    Error waitForCommandCompletionLocked(TTInstance *instance, qint32 commandID);
    void handleUserLoggedInLocked(TTInstance *instance, const User &user);
    void handleUserJoinedLocked(TTInstance *instance, const User &user);
    bool isSuppressingFileHistoryLocked() const;

    // Event pump.
    void startPollingLocked();
    void stopPollingLocked();
    void drainMessagesLocked();
    // Handles one event between commands; false when the session ended.
    bool handlePumpMessageLocked(const TTMessage &message, SessionPublishInvalidation &flags);
    void handleInternalErrorLocked(TTInstance *instance, const TTMessage &message);

    // Snapshots and callbacks.
    void publishSessionLocked(TTInstance *instance, const SavedServerRecord &record,
                              SessionPublishInvalidation invalidation);
    ConnectedServerSession makeSessionSnapshotLocked(TTInstance *instance, const SavedServerRecord &record,
                                                     SessionPublishInvalidation invalidation);
    void publishDisconnected(const std::optional<QString> &message);
    void publishAudioRuntimeUpdateLocked(TTInstance *instance);
    void publishActiveTransfersLocked(qint32 currentChannelID);
    void publishReconnecting();
    void publishIncomingTextMessage(const IncomingTextMessageEvent &event);
    void publishPrivateMessagesWindowRequest(std::optional<qint32> userID, PrivateMessagesPresentationReason reason);

    // Text messages.
    bool handleTextMessageEventLocked(const TextMessage &message, TTInstance *instance,
                                      const SavedServerRecord &record);
    void appendChatLocked(const ChannelChatMessage &message);

    // History.
    void appendHistoryLocked(SessionHistoryEntry::Kind kind, const QString &message,
                             std::optional<qint32> channelID = std::nullopt,
                             std::optional<qint32> userID = std::nullopt);
    QString historyChannelNameLocked(qint32 channelID, TTInstance *instance) const;
    QString historyActorNameLocked(const QString &username, TTInstance *instance) const;
    std::optional<qint32> userIDForUsernameLocked(const QString &username, TTInstance *instance) const;
    void appendKickHistoryLocked(const TTMessage &message, TTInstance *instance);
    void appendUserLeftChannelHistoryLocked(const User &user, qint32 currentUserID, TTInstance *instance);
    void appendFileHistoryLocked(const RemoteFile &file, bool isAdded, TTInstance *instance);
    void appendSubscriptionHistoryIfNeededLocked(const User &user);
    void saveLastChannelLocked(qint32 channelID, TTInstance *instance);
    QString lastChannelKey(const SavedServerRecord &record) const;

    // Private conversations.
    void ensurePrivateConversationLocked(qint32 peerUserID, const QString &peerDisplayName);
    QString privatePeerDisplayNameLocked(qint32 userID, const QString &fallback, TTInstance *instance) const;

    // Status and auto-away.
    bool updateAutoAwayIfNeededLocked(TTInstance *instance);
    bool deactivateAutoAwayLocked(TTInstance *instance);
    void clearAutoAwayLocked();
    double currentIdleSecondsLocked() const;

    // Teardown and reconnection.
    void destroyLocked();
    void closeInstanceLocked(TTInstance *instance);
    void handleConnectionLostLocked();
    void cancelReconnectLocked();
    void stopReconnectTimerLocked();
    void startReconnectTimerLocked();
    void attemptReconnectLocked();

    // Seams for the local audio runtime, subscriptions, recording, files and
    // the account listings. They do nothing until those parts exist.
    Error ensureDirectOutputAudioReadyLocked(TTInstance *instance);
    void applyDefaultSubscriptionPreferencesLocked(TTInstance *instance);
    void applyDefaultSubscriptionPreferencesLocked(TTInstance *instance, qint32 userID);
    void stopAdvancedMicrophoneInputLocked(TTInstance *instance);
    void restartMuxedRecordingForChannelChangeLocked();
    // Opens the microphone path again after the own join; true when it runs.
    bool restoreVoiceTransmissionLocked(TTInstance *instance);
    bool handleFileTransferEventLocked(const FileTransfer &transfer);
    void handleListingEventLocked(const TTMessage &message);
    QString makeAudioStatusText() const;

    // Set at construction, never changed.
    AppPreferencesStore &m_preferencesStore;
    std::unique_ptr<UserVolumeStore> m_userVolumeStore;
    std::unique_ptr<LastChannelStore> m_lastChannelStore;
    ControllerTimings m_timings;
    std::function<double()> m_idleSeconds;
    std::function<bool(TTInstance *)> m_openOutputDevice;
    int m_maxChatEntries;
    int m_maxHistoryEntries;
    QString m_clientName;

    // Main thread.
    std::weak_ptr<TeamTalkConnectionControllerDelegate> m_delegate;
    std::optional<ConnectedServerSession> m_sessionSnapshot;
    bool m_isConnected = false;

    // Queue only.
    bool m_shuttingDown = false;
    TTInstance *m_instance = nullptr;
    // Set once the session's first snapshot went out; a loss before that fails
    // the connect instead of ending a session.
    bool m_sessionEstablished = false;
    QTimer *m_pollTimer = nullptr;
    std::optional<SavedServerRecord> m_connectedRecord;
    QList<ChannelChatMessage> m_channelChatHistory;
    QList<SessionHistoryEntry> m_sessionHistory;
    QMap<qint32, FileTransferProgress> m_activeTransferProgress;
    TextMessageAssembler m_textAssembler;
    QSet<qint32> m_pendingChannelMessageCommandIDs;
    QHash<qint32, QMap<UserSubscriptionOption, bool>> m_observedSubscriptionStates;
    HistorySuppression m_loginSuppression;
    HistorySuppression m_joinSuppression;
    QHash<qint32, QString> m_channelPasswords;
    QMap<qint32, PrivateConversation> m_privateConversations;
    std::optional<qint32> m_selectedPrivateConversationUserID;
    std::optional<qint32> m_visiblePrivateConversationUserID;
    bool m_isPrivateMessagesWindowVisible = false;
    bool m_outputAudioReady = false;
    bool m_inputAudioReady = false;
    bool m_voiceTransmissionEnabled = false;
    bool m_masterMuted = false;
    bool m_hearMyselfEnabled = false;
    bool m_recordingMuxedActive = false;
    bool m_recordingSeparateActive = false;
    bool m_teamTalkVirtualInputReady = false;
    // Events a command wait took from the SDK but does not handle; the pump
    // handles them first, in arrival order.
    QList<TTMessage> m_deferredMessages;
    QTimer *m_reconnectTimer = nullptr;
    std::optional<SavedServerRecord> m_reconnectRecord;
    std::optional<QString> m_reconnectPassword;
    TeamTalkConnectOptions m_reconnectOptions;
    qint32 m_lastChannelID = 0;
    // The passwords of the lost session, so the rejoin of a protected channel works.
    QHash<qint32, QString> m_reconnectChannelPasswords;
    // Monotonic milliseconds of the last auto-away check; none before the first.
    std::optional<qint64> m_lastAutoAwayCheckMs;
    bool m_isAutoAwayActive = false;
    QString m_autoAwayRestoreStatusMessage;
    qint32 m_listUserAccountsCmdID = -1;
    qint32 m_listBansCmdID = -1;
    std::optional<ConnectedServerSession> m_lastBuiltSessionSnapshot;

    // Last member: destroyed first, after the destructor has emptied it.
    std::unique_ptr<DispatchQueue> m_queue;
};
