#pragma once

#include "session/BannedUserProperties.h"
#include "session/ChannelInfo.h"
#include "session/ChannelProperties.h"
#include "session/ClientStatisticsData.h"
#include "model/ConnectedServerSession.h"
#include "session/ControllerEnvironment.h"
#include "session/HistorySuppression.h"
#include "session/ServerPropertiesData.h"
#include "session/SessionPublishInvalidation.h"
#include "session/SessionTreeCache.h"
#include "session/TeamTalkConnectOptions.h"
#include "session/TeamTalkConnectionControllerDelegate.h"
#include "session/TeamTalkConnectionError.h"
#include "session/TextMessageAssembler.h"
#include "session/UserAccountProperties.h"
#include "session/UserStatisticsData.h"
#include "settings/AppPreferences.h"
#include "settings/AudioDeviceCatalog.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

class AppPreferencesStore;
class DispatchQueue;
class LastChannelStore;
class QTimer;
class UserDefaults;
class UserVolumeStore;
class AudioDeviceChangeMonitor;
class ConferenceRecorder;
class LocalAudioRuntime;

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
    // The conferencing SDK's own version text.
    static QString sdkVersion();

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

    // Channels. channelInfo is a synchronous read; main thread only.
    std::optional<ChannelInfo> channelInfo(qint32 channelID) const;
    void joinChannel(qint32 channelID, const QString &password, Completion completion);
    void leaveCurrentChannel(Completion completion);
    void createChannel(qint32 parentID, const ChannelProperties &properties, bool joinAfterCreate,
                       Completion completion);
    void updateChannel(qint32 channelID, const ChannelProperties &properties, Completion completion);
    void deleteChannel(qint32 channelID, Completion completion);

    // Other users. Each waits for the server's answer, so that a refusal
    // reaches the caller with the server's text.
    void kickUser(qint32 userID, qint32 channelID, Completion completion);
    void kickAndBanUser(qint32 userID, quint32 banTypes, Completion completion);
    void moveUser(qint32 userID, qint32 channelID, Completion completion);
    void channelOp(qint32 userID, qint32 channelID, bool makeOperator, Completion completion);
    void channelOpEx(qint32 userID, qint32 channelID, const QString &password, bool makeOperator,
                     Completion completion);
    // Synchronous; main thread only.
    bool hasOperatorEnableRight() const;
    // The completion, when given, gets the mute flag; nothing without a session.
    void muteUser(qint32 userID, bool mute, std::function<void(bool)> completion = {});
    // The same, reporting whether the SDK took the change: an error without a
    // session or for a user it does not know.
    void muteUser(qint32 userID, bool mute, Completion completion);
    // Per-user volumes and speakers, stored by user name.
    UserVolumeStore &userVolumeStore() { return *m_userVolumeStore; }
    // Saved per user name (on the calling thread), then applied.
    void setUserVoiceVolume(qint32 userID, const QString &username, qint32 volume);
    void setUserVoiceVolumeImmediate(qint32 userID, qint32 volume);
    void setUserStereo(qint32 userID, bool leftSpeaker, bool rightSpeaker);
    // (left, right); (true, true) for an unknown user or without a session.
    void getUserStereo(qint32 userID, std::function<void(bool, bool)> completion);
    // None without a session or for a user the SDK does not know. The
    // synchronous form is for the main thread only; the request's completion
    // runs on the main thread and is dropped once the controller is gone.
    using UserStatisticsCompletion = std::function<void(const std::optional<UserStatisticsData> &)>;
    std::optional<UserStatisticsData> getUserStatistics(qint32 userID) const;
    void requestUserStatistics(qint32 userID, UserStatisticsCompletion completion);
    void setSubscription(UserSubscriptionOption option, const QList<qint32> &userIDs, bool enabled,
                         Completion completion);
    // Applies the preferences' defaults to every other user and publishes.
    void applyDefaultSubscriptionPreferences();

    // Channel files. Success means the server accepted the request; the
    // transfer itself reports through the delegate.
    void sendFile(qint32 channelID, const QString &localPath, Completion completion);
    // A folder as destination gets the file's safe base name.
    void receiveFile(qint32 channelID, qint32 fileID, const QString &localPath, Completion completion);
    void deleteChannelFile(qint32 channelID, qint32 fileID, Completion completion);
    void cancelFileTransfer(qint32 transferID);

    // Accounts and bans. The listings reach the delegate.
    void listUserAccounts();
    void createUserAccount(const UserAccountProperties &account, Completion completion);
    void updateUserAccount(const QString &originalUsername, const UserAccountProperties &updated,
                           Completion completion);
    void deleteUserAccount(const QString &username, Completion completion);
    void listBans();
    void addBan(const BannedUserProperties &ban, Completion completion);
    void removeBan(const BannedUserProperties &ban, Completion completion);
    static UserAccount makeSDKAccount(const UserAccountProperties &account);
    static UserAccountProperties makeUserAccountProperties(const UserAccount &account);
    static BannedUser makeSDKBan(const BannedUserProperties &ban);
    static BannedUserProperties makeBannedUserProperties(const BannedUser &ban);

    // The server. The synchronous reads are for the main thread only.
    std::optional<ServerPropertiesData> getServerProperties() const;
    // The same read without waiting on the queue; none without a session.
    using ServerPropertiesCompletion = std::function<void(const std::optional<ServerPropertiesData> &)>;
    void requestServerProperties(ServerPropertiesCompletion completion);
    void updateServerProperties(const ServerPropertiesData &properties, Completion completion);
    void saveServerConfig(Completion completion);
    // The statistics reach the delegate.
    void queryServerStats();
    // As the user statistics: none without a session.
    using ClientStatisticsCompletion = std::function<void(const std::optional<ClientStatisticsData> &)>;
    std::optional<ClientStatisticsData> getClientStatistics() const;
    void requestClientStatistics(ClientStatisticsCompletion completion);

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

    // Sound devices and voice. The catalog reads may run on the queue too.
    AudioDeviceCatalog availableAudioDevices() const;
    AudioDeviceCatalog refreshAvailableAudioDevices();
    // The same read queued behind the session's work, answered on the main
    // thread: the caller does not wait while a connection is under way.
    void loadAudioDevices(bool refresh, std::function<void(const AudioDeviceCatalog &)> completion);
    void activateVoiceTransmission(Completion completion);
    void deactivateVoiceTransmission(Completion completion);
    // The answer on the main queue; capture needs no permission here.
    static void requestMicrophoneAccess(std::function<void(bool)> completion);
    // Main thread; held weakly. Follows the sample rate of the opened microphone.
    void setAudioDeviceChangeMonitor(AudioDeviceChangeMonitor *monitor);

    // Gains, mute, hearing oneself, device re-initialisation and restart.
    void applyInputGainDB(double decibels);
    void applyOutputGainDB(double decibels);
    static qint32 teamTalkVolume(double decibels);
    static int percentFromUserVolume(qint32 volume);
    static qint32 userVolumeFromPercent(double percent);
    // The completion gets the new state; it is not called without a session.
    void toggleMasterMute(std::function<void(bool)> completion);
    void toggleHearMyself(std::function<void(bool)> completion);
    void applyAudioPreferences(const AppPreferences &preferences, Completion completion);
    void restartSoundSystem(Completion completion);

    // Recording. The mixed recording's completion gets the file name. The
    // format is the audio file format number of the recording preferences:
    // 1 Ogg, 2 WAV, 3 to 8 MP3.
    using RecordingCompletion = std::function<void(const std::optional<QString> &fileName,
                                                   const std::optional<TeamTalkConnectionError> &error)>;
    void startMuxedRecording(const QUrl &folder, quint32 format, RecordingCompletion completion);
    void stopMuxedRecording(std::function<void()> completion = {});
    void startSeparateRecording(const QUrl &folder, quint32 format, Completion completion);
    void stopSeparateRecording(std::function<void()> completion = {});
    static QString recordingTimestamp();

private:
    using Error = std::optional<TeamTalkConnectionError>;

    // Call forms.
    void runCommand(Completion completion, std::function<Error(TTInstance *, const SavedServerRecord &)> work);
    // Needs an instance only; without one the completion gets missingError.
    void runInstanceCommand(Completion completion, TeamTalkConnectionError missingError,
                            std::function<Error(TTInstance *)> work);
    Error waitUnderJoinSuppressionLocked(TTInstance *instance, qint32 commandID);
    void complete(const Completion &completion, const Error &error);
    void deliver(std::function<void(TeamTalkConnectionControllerDelegate &)> callback);

    // An event the environment drops is taken from the SDK and not handled.
    bool isDroppedLocked(const TTMessage &message) const;

    // Shared lookups.
    // The queue's copy of the preferences (queue only).
    const AppPreferences &preferences() const;
    QString displayNameLocked(qint32 userID, TTInstance *instance) const;
    std::optional<User> currentUserLocked(TTInstance *instance) const;
    QList<Channel> fetchServerChannelsLocked(TTInstance *instance) const;
    QList<User> fetchServerUsersLocked(TTInstance *instance) const;
    static std::optional<QString> clientErrorMessage(const TTMessage &message);

    // Connect and wait.
    Error connectAndLoginLocked(TTInstance *instance, const SavedServerRecord &record, const QString &password,
                                const TeamTalkConnectOptions &options);
    // The command id of the join it sent, 0 when it sent none.
    qint32 autoJoinAfterLoginLocked(TTInstance *instance, const TeamTalkConnectOptions &options);
    Error applyPostLoginOptionsLocked(TTInstance *instance, const TeamTalkConnectOptions &options);
    Error waitForCommandCompletionLocked(TTInstance *instance, qint32 commandID);
    // Fails at once for a command the SDK refused, else waits for the answer.
    Error awaitAcceptedCommandLocked(TTInstance *instance, qint32 commandID);
    void handleUserLoggedInLocked(TTInstance *instance, const User &user);
    // The wait restarts a mixed recording on the own join; the pump leaves
    // that to the application.
    void handleUserJoinedLocked(TTInstance *instance, const User &user, bool restartsMixedRecording);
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
    // On the queue: the snapshot goes to the main thread with the transfers running now.
    void deliverSession(ConnectedServerSession snapshot);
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
    Error sendChannelMessageLocked(TTInstance *instance, const SavedServerRecord &record, const QString &text);
    Error sendPrivateMessageLocked(TTInstance *instance, const SavedServerRecord &record, qint32 userID,
                                   const QString &text);
    void appendChatLocked(const ChannelChatMessage &message);

    // History.
    void appendHistoryLocked(SessionHistoryEntry::Kind kind, const QString &message,
                             std::optional<qint32> channelID = std::nullopt,
                             std::optional<qint32> userID = std::nullopt);
    QString historyChannelNameLocked(qint32 channelID, TTInstance *instance) const;
    QString historyActorNameLocked(const QString &username, TTInstance *instance) const;
    std::optional<qint32> userIDForUsernameLocked(const QString &username, TTInstance *instance) const;
    static QString kickerName(const TTMessage &message);
    void appendKickHistoryLocked(const TTMessage &message, TTInstance *instance);
    void appendUserLeftChannelHistoryLocked(const User &user, qint32 currentUserID, TTInstance *instance);
    void appendFileHistoryLocked(const RemoteFile &file, bool isAdded, TTInstance *instance);
    void appendSubscriptionHistoryIfNeededLocked(const User &user);
    void appendSubscriptionHistoryLocked(UserSubscriptionOption option, const QString &userName, bool enabled,
                                         std::optional<qint32> userID);
    void appendJoinedChannelHistoryLocked(qint32 channelID, TTInstance *instance);
    void appendLeftChannelHistoryLocked(qint32 channelID, const QString &channelName);
    void updateObservedSubscriptionStateLocked(UserSubscriptionOption option, bool enabled, qint32 userID);
    void saveLastChannelLocked(qint32 channelID, TTInstance *instance);
    QString lastChannelKey(const SavedServerRecord &record) const;

    // Private conversations.
    void ensurePrivateConversationLocked(qint32 peerUserID, const QString &peerDisplayName);
    QString privatePeerDisplayNameLocked(qint32 userID, const QString &fallback, TTInstance *instance) const;
    // The conversations most recent first, as the snapshot lists them.
    static QList<PrivateConversation> sortedConversations(const QMap<qint32, PrivateConversation> &conversations);
    // A private message of the user's that did not go: kept in its
    // conversation, marked, with the reason. False without that conversation.
    bool keepUndeliveredPrivateMessageLocked(QMap<qint32, PrivateConversation> &conversations, qint32 peerUserID,
                                             const QString &text, const QString &reason, const QString &ownName);

    // Status and auto-away.
    bool updateAutoAwayIfNeededLocked(TTInstance *instance);
    bool deactivateAutoAwayLocked(TTInstance *instance);
    void clearAutoAwayLocked();
    double currentIdleSecondsLocked() const;

    // Teardown and reconnection.
    // The kick's history entry; a kick off the server is remembered for the
    // logout or lost connection that follows it.
    void handleKickedLocked(const TTMessage &message, TTInstance *instance);
    // True when a kick off the server just happened: the session then ends
    // for good, with a message naming the kicker.
    bool endSessionAfterServerKickLocked();
    void destroyLocked();
    // What the lost session leaves for its reconnection: who the user was and
    // where, the chat, the history and the conversations, with the messages
    // still on their way marked as not delivered. Taken before the teardown.
    void keepSessionForReconnectionLocked();
    // The kept session as the user sees it while the reconnection is under way.
    void publishKeptSessionLocked();
    // The reconnection's new session takes up what the lost one kept.
    struct KeptSession;
    void resumeKeptSessionLocked(const SavedServerRecord &record, KeptSession kept);
    // Remembers who each conversation's peer is, while the server shows the
    // peer; once two users were that person at the same time, none.
    void notePrivatePeersLocked();
    // The same for one peer, as the tree last showed him, at each event of
    // his (the tree may lose him with it): a conversation with someone who
    // left before the loss is his again when he comes back.
    void notePrivatePeerLocked(qint32 userID);
    // Gives each conversation kept through a reconnection back to its peer,
    // when exactly one other user the tree knows is that person.
    void findKeptConversationPeersLocked(qint32 ownUserID);
    void closeInstanceLocked(TTInstance *instance);
    void handleConnectionLostLocked();
    void cancelReconnectLocked();
    void stopReconnectTimerLocked();
    void startReconnectTimerLocked();
    void attemptReconnectLocked();
    // Back into the channel of the lost session, else the auto-join; the
    // answer to that join is told when it leaves the user elsewhere.
    struct RejoinTarget;
    void rejoinAfterReconnectLocked(TTInstance *instance, const std::optional<RejoinTarget> &target,
                                    const TeamTalkConnectOptions &options);
    // Where a reconnection is to take the user back: the rejoin still on its
    // way when there is one, else the channel the user is in.
    std::optional<RejoinTarget> rejoinTargetAtLossLocked(qint32 channelID) const;
    // A channel's path as the controller last read it; empty when unknown.
    QString lastReadChannelPathLocked(qint32 channelID) const;
    // While a rejoin refused as full waits for room: an own join or move
    // ends the wait, someone leaving has the room counted at the next tick.
    void noteEventWhileRejoinWaitsLocked(const TTMessage &message);
    // At a tick while the rejoin waits: sends the join again once the channel
    // has room, or tells the refusal when the wait is over.
    SessionPublishInvalidation retryRejoinWhenRoomLocked();
    struct PendingRejoin;
    // Tells that the rejoin was refused, and where the user is.
    SessionPublishInvalidation tellRejoinRefusedLocked(const PendingRejoin &refused);
    // One of the user's own earlier logins holds a place in the channel.
    bool earlierLoginHoldsPlaceLocked(const PendingRejoin &rejoin) const;
    // The channel of exactly this path, letter case included; 0 when none.
    qint32 channelIDOfExactPathLocked(TTInstance *instance, const QString &path) const;
    // The user's status as it was, sent again after a reconnection's login.
    void restoreOwnStatusLocked(TTInstance *instance);
    // The name of a channel as the controller last read it, for a session
    // whose instance no longer knows it.
    QString lastReadChannelNameLocked(qint32 channelID) const;
    // Says where the user is once the reconnection's join is answered (or at
    // the first tick when none was sent). Returns the parts that changed.
    SessionPublishInvalidation settleRejoinLocked(const TTMessage *answer);
    // Own identity and status as the user set them.
    void keepOwnStatusLocked(quint32 statusWord, const QString &statusMessage);

    // Subscriptions, files and listings.
    void applyDefaultSubscriptionPreferencesLocked(TTInstance *instance);
    void applyDefaultSubscriptionPreferencesLocked(TTInstance *instance, qint32 userID);
    void applyDefaultSubscriptionPreferencesLocked(TTInstance *instance, const AppPreferences &preferences);
    void applyDefaultSubscriptionPreferencesLocked(TTInstance *instance, qint32 userID,
                                                   const AppPreferences &preferences);
    // True when the table of active transfers changed.
    bool handleFileTransferEventLocked(const FileTransfer &transfer);
    // The session's end ends its transfers: each is told as finished or failed.
    void endTransfersLocked(TTInstance *instance);
    bool isDownloadingToLocked(TTInstance *instance, const QString &localPath) const;
    void handleListingEventLocked(const TTMessage &message);
    // The server's answer to a command: a refused channel message may go to
    // the history, a refused private message is marked as not delivered.
    // Returns the parts of the snapshot that changed.
    SessionPublishInvalidation handleCommandErrorLocked(const TTMessage &message);
    // The user's own channel message whose echo just came back: no longer
    // on its way. Its row id, none when no such message was waiting.
    std::optional<QUuid> takeEchoedChannelMessageLocked(qint32 channelID, const QString &text);
    void handleCommandSuccessLocked(qint32 commandID);
    // Lists the accounts without reporting the listing.
    Error findUserAccountLocked(TTInstance *instance, const QString &username, bool *exists);
    std::optional<UserStatisticsData> userStatisticsLocked(qint32 userID) const;
    std::optional<ClientStatisticsData> clientStatisticsLocked() const;
    std::optional<ServerPropertiesData> serverPropertiesLocked() const;

    // Seams for the local audio runtime and recording. They do nothing until
    // those parts exist.
    Error ensureDirectOutputAudioReadyLocked(TTInstance *instance);
    void stopAdvancedMicrophoneInputLocked(TTInstance *instance);
    void restartMuxedRecordingForChannelChangeLocked();
    // Event 560: a recording file failed. True when the snapshot changed.
    bool handleRecordingFailureLocked(const TTMessage &message);
    // Where the own channel forbids recording to this user, every recording
    // stops and the user is told; true when one ran. Called whenever the own
    // channel or its rules may have changed.
    bool enforceChannelRecordingRuleLocked(TTInstance *instance);
    // Every listed user and the own voice (user id 0).
    QList<qint32> separateRecordingUserIDsLocked(TTInstance *instance) const;
    void publishRecordingInterruption(const RecordingInterruption &interruption);
    void publishAllIfConnectedLocked();
    // Opens the microphone path again after the own join; true when it runs.
    bool restoreVoiceTransmissionLocked(TTInstance *instance);
    QString makeAudioStatusText() const;

    // Set at construction, never changed.
    AppPreferencesStore &m_preferencesStore;
    std::unique_ptr<UserVolumeStore> m_userVolumeStore;
    std::unique_ptr<LastChannelStore> m_lastChannelStore;
    ControllerTimings m_timings;
    std::function<double()> m_idleSeconds;
    std::function<bool(TTInstance *)> m_openOutputDevice;
    std::function<void(TTInstance *)> m_closeInstance;
    std::function<bool(const TTMessage &)> m_dropsEvent;
    int m_maxChatEntries;
    int m_maxHistoryEntries;
    QString m_clientName;

    // Main thread.
    std::weak_ptr<TeamTalkConnectionControllerDelegate> m_delegate;
    std::optional<ConnectedServerSession> m_sessionSnapshot;
    bool m_isConnected = false;

    // Queue only.
    AppPreferences m_preferences;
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
    // The user's own channel message each part on its way belongs to, until
    // the server answers it: a refusal shows the message as not delivered.
    struct PendingChannelMessage
    {
        QUuid messageID;
        qint32 channelID = 0;
        qint32 senderUserID = 0;
        QString senderDisplayName;
        QString text;
    };
    QHash<qint32, PendingChannelMessage> m_pendingChannelMessageCommandIDs;
    // The user's own private message each part on its way belongs to, until
    // the server answers it: a refusal marks that message as not delivered.
    struct PendingPrivateMessage
    {
        qint32 peerUserID = 0;
        QUuid messageID;
    };
    QHash<qint32, PendingPrivateMessage> m_pendingPrivateMessageCommandIDs;
    QHash<qint32, QMap<UserSubscriptionOption, bool>> m_observedSubscriptionStates;
    HistorySuppression m_loginSuppression;
    HistorySuppression m_joinSuppression;
    QHash<qint32, QString> m_channelPasswords;
    QMap<qint32, PrivateConversation> m_privateConversations;
    // A person by the account and the nickname the server last showed: who a
    // conversation is with, found again after a reconnection. Many people may
    // share an account (a guest login), so the nickname counts too.
    using PrivatePeer = std::pair<QString, QString>;
    // By conversation id; none for a peer that was one of two users with the
    // same account and nickname, who cannot be told apart.
    QHash<QUuid, std::optional<PrivatePeer>> m_privatePeers;
    // Who the user is on the server, as they set it (auto-away aside): a
    // reconnection logs in and sets the status the same way.
    struct OwnIdentity
    {
        QString nickname;
        quint32 statusWord = 0;
        QString statusMessage;
    };
    std::optional<OwnIdentity> m_ownIdentity;
    // What an automatic reconnection gives back of the lost session. Kept
    // apart from the session's own state, which every failed attempt tears
    // down; forgotten with the rest of the reconnection state.
    struct KeptSession
    {
        std::optional<OwnIdentity> identity;
        bool masterMuted = false;
        bool hearMyself = false;
        // The last snapshot shown (none when none was), and the parts kept.
        std::optional<ConnectedServerSession> snapshot;
        QList<ChannelChatMessage> chat;
        QList<SessionHistoryEntry> history;
        // Under keys below 1 until their peers are found again.
        QMap<qint32, PrivateConversation> conversations;
        QHash<QUuid, std::optional<PrivatePeer>> peers;
        std::optional<qint32> selectedConversation;
    };
    std::optional<KeptSession> m_keptSession;
    // The last key given to a conversation whose peer is not found again yet.
    qint32 m_lastKeptPeerKey = 0;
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
    // The passwords of the lost session by channel path, so the rejoin of a
    // protected channel works: ids may name other channels after a restart.
    QHash<QString, QString> m_reconnectChannelPasswords;
    // One of the user's own logins of before a loss, as the server showed it
    // then. A path that died closes nothing, so the server may still hold
    // that login in its channel; what a dead login can no longer change (its
    // names, its program) tells it from another's that got its id after a
    // restart.
    struct EarlierLogin
    {
        qint32 userID = 0;
        QString username;
        QString nickname;
        QString clientName;
        quint32 version = 0;
    };
    // The channel a reconnection takes the user back to, known by its path:
    // a server started again may number its channels otherwise.
    struct RejoinTarget
    {
        QString path;
        QString name;
        QString password;
        QList<EarlierLogin> earlierLogins;
    };
    std::optional<RejoinTarget> m_rejoinTarget;
    // The join a reconnection sent to take the user back (or, the channel
    // being gone, the auto-join's); no command id when none went out. Kept
    // through further losses until it is answered.
    struct PendingRejoin
    {
        qint32 commandID = 0;
        QString channelName;
        bool channelGone = false;
        RejoinTarget target;
        qint32 channelID = 0;
        // Refused as full while an earlier login of the user's held a place
        // there: no join on its way, and sent again once the channel has
        // room, unless the user went elsewhere first.
        bool waitingForRoom = false;
        // Someone left or the channel changed since the room was last counted.
        bool roomMayHaveChanged = false;
        // From the first such refusal, across the joins sent again: the
        // server lets a dead login go after its user timeout; past this the
        // first refusal is told.
        std::optional<QDeadlineTimer> earlierLoginDeadline;
        QString refusal;
    };
    std::optional<PendingRejoin> m_pendingRejoin;
    // Monotonic milliseconds of the last auto-away check; none before the first.
    std::optional<qint64> m_lastAutoAwayCheckMs;
    struct ServerKick
    {
        QString kicker;
        QDeadlineTimer until;
    };
    std::optional<ServerKick> m_serverKick;
    bool m_isAutoAwayActive = false;
    QString m_autoAwayRestoreStatusMessage;
    qint32 m_listUserAccountsCmdID = -1;
    qint32 m_listBansCmdID = -1;
    QList<UserAccountProperties> m_pendingUserAccounts;
    QList<BannedUserProperties> m_pendingBannedUsers;
    std::optional<ConnectedServerSession> m_lastBuiltSessionSnapshot;
    // The tree of the last build, with what changed since.
    SessionTreeCache m_treeCache;

    // Queue only; they work on the audio and recording flags above. The
    // runtime outlives the queue, so it detaches its capture callback itself.
    std::unique_ptr<LocalAudioRuntime> m_audioRuntime;
    std::unique_ptr<ConferenceRecorder> m_recorder;

    // Last member: destroyed first, after the destructor has emptied it.
    std::unique_ptr<DispatchQueue> m_queue;
};
