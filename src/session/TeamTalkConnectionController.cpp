#include "session/TeamTalkConnectionController.h"

#include "session/SdkListing.h"

#include "session/AccountEditPlan.h"
#include "settings/AppPreferencesStore.h"
#include "sound/AudioLogger.h"
#include "session/ChannelCodecEditor.h"
#include "session/ConferenceRecorder.h"
#include "platform/DispatchQueue.h"
#include "session/InternalErrorHistory.h"
#include "settings/LastChannelStore.h"
#include "session/LocalAudioRuntime.h"
#include "session/SafeFileName.h"
#include "session/SessionTreeBuilder.h"
#include "sound/SoundPlayer.h"
#include "session/StatusWord.h"
#include "platform/SystemIdleTime.h"
#include "session/TeamTalkText.h"
#include "session/TextMessageSplitter.h"
#include "platform/UserDefaults.h"
#include "settings/UserVolumeStore.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <cstring>

namespace {

template<typename T>
T zeroed()
{
    T value;
    std::memset(static_cast<void *>(&value), 0, sizeof value);
    return value;
}

qint64 monotonicMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return clock.elapsed();
}

QString trimmed(const QString &text)
{
    return text.trimmed();
}

// Refusals a retry cannot cure: the account or the address is not let in.
bool isPermanentLoginRefusal(qint32 errorNumber)
{
    return errorNumber == TT_ERR_INVALID_ACCOUNT || errorNumber == TT_ERR_SERVER_BANNED
        || errorNumber == TT_ERR_ACCOUNT_DISABLED;
}

bool isInterceptOption(UserSubscriptionOption option)
{
    switch (option) {
    case UserSubscriptionOption::interceptPrivateMessages:
    case UserSubscriptionOption::interceptChannelMessages:
    case UserSubscriptionOption::interceptVoice:
    case UserSubscriptionOption::interceptDesktop:
    case UserSubscriptionOption::interceptMediaFile:
        return true;
    default:
        return false;
    }
}

bool isSubscriptionEnabledByDefault(const AppPreferences &prefs, UserSubscriptionOption option)
{
    switch (option) {
    case UserSubscriptionOption::privateMessages:
        return prefs.subscribePrivateMessages;
    case UserSubscriptionOption::channelMessages:
        return prefs.subscribeChannelMessages;
    case UserSubscriptionOption::broadcastMessages:
        return prefs.subscribeBroadcastMessages;
    case UserSubscriptionOption::voice:
        return prefs.subscribeVoice;
    case UserSubscriptionOption::desktop:
        return prefs.subscribeDesktop;
    case UserSubscriptionOption::mediaFile:
        return prefs.subscribeMediaFile;
    case UserSubscriptionOption::interceptPrivateMessages:
        return prefs.interceptPrivateMessages;
    case UserSubscriptionOption::interceptChannelMessages:
        return prefs.interceptChannelMessages;
    case UserSubscriptionOption::interceptVoice:
        return prefs.interceptVoice;
    case UserSubscriptionOption::interceptDesktop:
        return prefs.interceptDesktop;
    case UserSubscriptionOption::interceptMediaFile:
        return prefs.interceptMediaFile;
    }
    return false;
}

constexpr quint32 channelFlagBits = 0x1 | 0x2 | 0x10 | 0x20;

quint32 channelFlags(const ChannelProperties &properties)
{
    return (properties.isPermanent ? 0x1u : 0u) | (properties.isSoloTransmit ? 0x2u : 0u)
        | (properties.isNoVoiceActivation ? 0x10u : 0u) | (properties.isNoRecording ? 0x20u : 0u);
}

void copyText(const QString &text, char *field)
{
    std::memset(field, 0, TeamTalkText::fieldSize);
    TeamTalkText::copy(text, field);
}

template<typename T>
void appendBounded(QList<T> &list, const T &value, int limit)
{
    list.append(value);
    if (list.size() > limit)
        list.remove(0, list.size() - limit);
}

} // namespace

// ---------------------------------------------------------------------------
// Construction and call forms

TeamTalkConnectionController::TeamTalkConnectionController(AppPreferencesStore &preferencesStore,
                                                           UserDefaults &userDefaults,
                                                           ControllerEnvironment environment, QObject *parent)
    : QObject(parent),
      m_preferencesStore(preferencesStore),
      m_userVolumeStore(std::make_unique<UserVolumeStore>(userDefaults)),
      m_lastChannelStore(std::make_unique<LastChannelStore>(userDefaults)),
      m_timings(environment.timings),
      m_idleSeconds(environment.idleSeconds ? environment.idleSeconds : &SystemIdleTime::seconds),
      m_openOutputDevice(environment.openOutputDevice),
      m_maxChatEntries(qMax(1, environment.maxChatEntries)),
      m_maxHistoryEntries(qMax(1, environment.maxHistoryEntries)),
      m_loginSuppression(std::chrono::milliseconds(environment.timings.historyGraceMs)),
      m_joinSuppression(std::chrono::milliseconds(environment.timings.historyGraceMs)),
      m_queue(std::make_unique<DispatchQueue>(QStringLiteral("com.tolvark.quillmere.teamtalk")))
{
    const QString applicationName = QCoreApplication::applicationName();
    m_clientName = applicationName.isEmpty() ? QStringLiteral("Quillmere") : applicationName;

    LocalAudioRuntime::Hooks hooks;
    hooks.currentInstance = [this] { return m_instance; };
    hooks.publishAll = [this] { publishAllIfConnectedLocked(); };
    hooks.openOutputDevice = m_openOutputDevice;
    m_audioRuntime = std::make_unique<LocalAudioRuntime>(
        m_preferencesStore, *m_queue,
        LocalAudioRuntime::Flags{m_outputAudioReady, m_teamTalkVirtualInputReady, m_inputAudioReady,
                                 m_voiceTransmissionEnabled, m_masterMuted, m_hearMyselfEnabled},
        std::move(hooks));
    m_recorder = std::make_unique<ConferenceRecorder>(
        ConferenceRecorder::Flags{m_recordingMuxedActive, m_recordingSeparateActive});
}

TeamTalkConnectionController::~TeamTalkConnectionController()
{
    m_queue->sync([this] {
        m_shuttingDown = true;
        cancelReconnectLocked();
        destroyLocked();
    });
}

void TeamTalkConnectionController::setDelegate(std::weak_ptr<TeamTalkConnectionControllerDelegate> delegate)
{
    m_delegate = std::move(delegate);
}

void TeamTalkConnectionController::complete(const Completion &completion, const Error &error)
{
    if (!completion)
        return;
    DispatchQueue::mainAsync([completion, error] { completion(error); });
}

void TeamTalkConnectionController::deliver(std::function<void(TeamTalkConnectionControllerDelegate &)> callback)
{
    DispatchQueue::mainAsync(this, [this, callback = std::move(callback)] {
        if (auto delegate = m_delegate.lock())
            callback(*delegate);
    });
}

void TeamTalkConnectionController::runCommand(
    Completion completion, std::function<Error(TTInstance *, const SavedServerRecord &)> work)
{
    m_queue->async([this, completion = std::move(completion), work = std::move(work)] {
        if (m_shuttingDown || !m_instance || !m_connectedRecord) {
            complete(completion, TeamTalkConnectionError::connectionFailed());
            return;
        }
        const SavedServerRecord record = *m_connectedRecord;
        complete(completion, work(m_instance, record));
    });
}

AppPreferences TeamTalkConnectionController::preferences() const
{
    return m_preferencesStore.preferences();
}

// ---------------------------------------------------------------------------
// Shared lookups

QString TeamTalkConnectionController::effectiveNickname(const SavedServerRecord &record,
                                                        const std::optional<QString> &override,
                                                        const QString &defaultNickname)
{
    for (const QString &candidate : {override.value_or(QString()), record.nickname, defaultNickname}) {
        const QString value = trimmed(candidate);
        if (!value.isEmpty())
            return value;
    }
    return QStringLiteral("Quillmere");
}

QString TeamTalkConnectionController::displayNameLocked(qint32 userID, TTInstance *instance) const
{
    User user = zeroed<User>();
    if (instance && TT_GetUser(instance, userID, &user))
        return SessionTreeBuilder::displayName(user);
    return qtTrId("connectedServer.chat.sender.unknown").arg(QString::number(userID));
}

std::optional<User> TeamTalkConnectionController::currentUserLocked(TTInstance *instance) const
{
    const qint32 ownID = TT_GetMyUserID(instance);
    if (ownID < 1)
        return std::nullopt;
    User user = zeroed<User>();
    if (!TT_GetUser(instance, ownID, &user))
        return std::nullopt;
    return user;
}

QList<Channel> TeamTalkConnectionController::fetchServerChannelsLocked(TTInstance *instance) const
{
    return fetchSdkListing<Channel>(
        [instance](Channel *buffer, INT32 *count) { return TT_GetServerChannels(instance, buffer, count); });
}

QList<User> TeamTalkConnectionController::fetchServerUsersLocked(TTInstance *instance) const
{
    return fetchSdkListing<User>(
        [instance](User *buffer, INT32 *count) { return TT_GetServerUsers(instance, buffer, count); });
}

std::optional<QString> TeamTalkConnectionController::clientErrorMessage(const TTMessage &message)
{
    if (message.ttType != TTTYPE_CLIENTERRORMSG)
        return std::nullopt;
    const QString text = TeamTalkText::read(message.clienterrormsg.szErrorMsg);
    if (!text.isEmpty())
        return text;
    if (message.clienterrormsg.nErrorNo != 0) {
        TTCHAR buffer[TT_STRLEN] = {};
        TT_GetErrorMessage(message.clienterrormsg.nErrorNo, buffer);
        const QString sdkText = TeamTalkText::read(buffer);
        if (!sdkText.isEmpty())
            return sdkText;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Connect, login and auto-join

void TeamTalkConnectionController::connect(const SavedServerRecord &record, const QString &password,
                                           const TeamTalkConnectOptions &options, Completion completion)
{
    m_queue->async([this, record, password, options, completion = std::move(completion)] {
        if (m_shuttingDown) {
            complete(completion, TeamTalkConnectionError::sdkUnavailable());
            return;
        }
        cancelReconnectLocked();
        destroyLocked();
        TTInstance *instance = TT_InitTeamTalkPoll();
        if (!instance) {
            destroyLocked();
            complete(completion, TeamTalkConnectionError::sdkUnavailable());
            return;
        }

        m_loginSuppression.begin();
        Error error = connectAndLoginLocked(instance, record, password, options);
        m_loginSuppression.end();
        QString statusRefusal;
        if (!error) {
            m_instance = instance;
            m_connectedRecord = record;
            autoJoinAfterLoginLocked(instance, options);
            if (const Error statusError = applyPostLoginOptionsLocked(instance, options)) {
                // A refused status leaves a working session: tell the user, keep it.
                if (statusError->kind() == TeamTalkConnectionError::Kind::connectionFailed)
                    error = statusError;
                else
                    statusRefusal = statusError->errorDescription();
            }
        }
        if (!error) {
            applyDefaultSubscriptionPreferencesLocked(instance);
            if (!m_outputAudioReady)
                error = ensureDirectOutputAudioReadyLocked(instance);
        }
        if (error) {
            // The instance is closed once: by the teardown when it was stored, else here.
            if (m_instance != instance)
                closeInstanceLocked(instance);
            destroyLocked();
            complete(completion, error);
            return;
        }

        m_reconnectPassword = password;
        if (statusRefusal.isEmpty())
            appendHistoryLocked(SessionHistoryEntry::Kind::connected, qtTrId("history.connected").arg(record.name));
        else
            appendHistoryLocked(SessionHistoryEntry::Kind::connected,
                                qtTrId("history.connected.statusRefused").arg(record.name, statusRefusal));
        m_sessionEstablished = true;
        publishSessionLocked(instance, record, SessionPublishInvalidationFlag::all);
        startPollingLocked();
        complete(completion, std::nullopt);
    });
}

TeamTalkConnectionController::Error TeamTalkConnectionController::connectAndLoginLocked(
    TTInstance *instance, const SavedServerRecord &record, const QString &password,
    const TeamTalkConnectOptions &options)
{
    if (!TT_Connect(instance, record.host.toUtf8().constData(), static_cast<INT32>(record.tcpPort),
                    static_cast<INT32>(record.udpPort), 0, 0, record.encrypted ? TRUE : FALSE))
        return TeamTalkConnectionError::connectionStartFailed();

    QElapsedTimer deadline;
    deadline.start();
    qint32 loginCommandID = 0;
    while (true) {
        TTMessage message = zeroed<TTMessage>();
        if (TT_GetMessage(instance, &message, m_timings.commandPollMs)) {
            switch (message.nEvent) {
            case TT_EVENT_CON_SUCCESS: {
                const QString nickname =
                    effectiveNickname(record, options.nicknameOverride, preferences().defaultNickname);
                loginCommandID = TT_DoLoginEx(instance, nickname.toUtf8().constData(),
                                              record.username.toUtf8().constData(),
                                              password.toUtf8().constData(), m_clientName.toUtf8().constData());
                if (loginCommandID < 1)
                    return TeamTalkConnectionError::loginStartFailed();
                break;
            }
            case TT_EVENT_CON_CRYPT_ERROR:
            case TT_EVENT_CON_FAILED:
                return TeamTalkConnectionError::connectionFailed();
            case TT_EVENT_CMD_ERROR:
                if (loginCommandID < 1 || message.nSource == loginCommandID) {
                    return TeamTalkConnectionError::loginFailed(
                        clientErrorMessage(message).value_or(qtTrId("teamtalk.connection.error.loginFailed")),
                        message.ttType == TTTYPE_CLIENTERRORMSG ? message.clienterrormsg.nErrorNo : 0);
                }
                break;
            case TT_EVENT_MYSELF_LOGGEDIN:
                return std::nullopt;
            case TT_EVENT_INTERNAL_ERROR:
                return TeamTalkConnectionError::internalError(
                    clientErrorMessage(message).value_or(qtTrId("teamtalk.connection.error.internal")));
            default:
                break;
            }
        }
        if (deadline.hasExpired(m_timings.commandTimeoutMs))
            return TeamTalkConnectionError::connectionTimeout();
    }
}

void TeamTalkConnectionController::autoJoinAfterLoginLocked(TTInstance *instance,
                                                            const TeamTalkConnectOptions &options)
{
    auto join = [&](qint32 channelID, const QString &password) {
        TT_DoJoinChannelByID(instance, channelID, password.toUtf8().constData());
    };
    auto resolve = [&](const QString &path) -> qint32 {
        return path.isEmpty() ? 0 : TT_GetChannelIDFromPath(instance, path.toUtf8().constData());
    };

    const QString initialPath = trimmed(options.initialChannelPath.value_or(QString()));
    if (const qint32 id = resolve(initialPath); id > 0) {
        m_channelPasswords.insert(id, options.initialChannelPassword);
        join(id, options.initialChannelPassword);
        return;
    }
    if (options.preferJoinLastChannelFromServer) {
        if (m_connectedRecord) {
            const std::optional<QString> path = m_lastChannelStore->channelPath(lastChannelKey(*m_connectedRecord));
            if (path) {
                if (const qint32 id = resolve(*path); id > 0)
                    join(id, m_channelPasswords.value(id));
            }
        }
        return;
    }
    UserAccount account = zeroed<UserAccount>();
    if (TT_GetMyUserAccount(instance, &account)) {
        if (const qint32 id = resolve(TeamTalkText::read(account.szInitChannel)); id > 0) {
            join(id, QString());
            return;
        }
    }
    const QString savedPath = m_connectedRecord ? trimmed(m_connectedRecord->initialChannelPath) : QString();
    if (const qint32 id = resolve(savedPath); id > 0) {
        const QString password = m_connectedRecord ? m_connectedRecord->initialChannelPassword : QString();
        m_channelPasswords.insert(id, password);
        join(id, password);
        return;
    }
    if (preferences().autoJoinRootChannel) {
        if (const qint32 root = TT_GetRootChannelID(instance); root > 0)
            join(root, QString());
    }
}

TeamTalkConnectionController::Error TeamTalkConnectionController::applyPostLoginOptionsLocked(
    TTInstance *instance, const TeamTalkConnectOptions &options)
{
    const AppPreferences prefs = preferences();
    const QString message = trimmed(options.statusMessage.value_or(prefs.defaultStatusMessage));
    const TeamTalkGender gender = options.genderOverride.value_or(prefs.defaultGender);
    const std::optional<User> own = currentUserLocked(instance);
    const quint32 current = own ? static_cast<quint32>(own->nStatusMode) : 0;
    const quint32 word = StatusWord::withGender(current, gender);
    if (message.isEmpty() && word == current)
        return std::nullopt;
    const qint32 commandID =
        TT_DoChangeStatus(instance, static_cast<INT32>(word), message.toUtf8().constData());
    if (commandID < 1)
        return std::nullopt;
    return waitForCommandCompletionLocked(instance, commandID);
}

bool TeamTalkConnectionController::isSuppressingFileHistoryLocked() const
{
    return m_loginSuppression.isActive() || m_joinSuppression.isActive();
}

TeamTalkConnectionController::Error TeamTalkConnectionController::awaitAcceptedCommandLocked(TTInstance *instance,
                                                                                  qint32 commandID)
{
    // An id below 1 means the SDK refused the command: a failure, never a wait.
    if (commandID < 1)
        return TeamTalkConnectionError::connectionFailed();
    return waitForCommandCompletionLocked(instance, commandID);
}

TeamTalkConnectionController::Error TeamTalkConnectionController::waitForCommandCompletionLocked(
    TTInstance *instance, qint32 commandID)
{
    QElapsedTimer deadline;
    deadline.start();
    while (true) {
        TTMessage message = zeroed<TTMessage>();
        if (TT_GetMessage(instance, &message, m_timings.commandPollMs)) {
            const qint32 ownID = TT_GetMyUserID(instance);
            const bool hasRecord = m_connectedRecord.has_value();
            // Nothing goes out before the connect's own first snapshot: a connect
            // that still fails must leave no session behind in the windows.
            auto publishAll = [&] {
                if (m_connectedRecord && m_sessionEstablished)
                    publishSessionLocked(instance, *m_connectedRecord, SessionPublishInvalidationFlag::all);
            };
            switch (message.nEvent) {
            case TT_EVENT_CMD_SUCCESS:
                m_pendingChannelMessageCommandIDs.remove(message.nSource);
                if (message.nSource == commandID)
                    return std::nullopt;
                // A listing's completion belongs to the pump, after its rows.
                if (message.nSource == m_listUserAccountsCmdID || message.nSource == m_listBansCmdID)
                    m_deferredMessages.append(message);
                break;
            case TT_EVENT_CMD_ERROR: {
                const qint32 errorNumber =
                    message.ttType == TTTYPE_CLIENTERRORMSG ? message.clienterrormsg.nErrorNo : 0;
                if (m_pendingChannelMessageCommandIDs.remove(message.nSource)
                    && errorNumber == TT_ERR_TRANSMISSION_BLOCKED && hasRecord) {
                    appendHistoryLocked(SessionHistoryEntry::Kind::transmissionBlocked,
                                        qtTrId("history.transmissionBlocked"));
                    publishAll();
                }
                if (message.nSource == commandID) {
                    const std::optional<QString> text = clientErrorMessage(message);
                    if (errorNumber == TT_ERR_INCORRECT_CHANNEL_PASSWORD)
                        return TeamTalkConnectionError::incorrectChannelPassword(
                            text.value_or(qtTrId("connectedServer.channelPassword.error.incorrect")));
                    return TeamTalkConnectionError::loginFailed(
                        text.value_or(qtTrId("teamtalk.connection.error.internal")), errorNumber);
                }
                break;
            }
            case TT_EVENT_CON_LOST:
                // A session already shown ends as any lost connection does,
                // reconnection included; a connect still under way just fails.
                if (m_sessionEstablished)
                    handleConnectionLostLocked();
                return TeamTalkConnectionError::connectionFailed();
            case TT_EVENT_MYSELF_LOGGEDOUT:
                if (m_sessionEstablished) {
                    destroyLocked();
                    publishDisconnected(qtTrId("connectedServer.disconnect.connectionLost"));
                }
                return TeamTalkConnectionError::connectionFailed();
            case TT_EVENT_INTERNAL_ERROR:
                return TeamTalkConnectionError::internalError(
                    clientErrorMessage(message).value_or(qtTrId("teamtalk.connection.error.internal")));
            case TT_EVENT_MYSELF_KICKED:
                if (hasRecord) {
                    appendKickHistoryLocked(message, instance);
                    publishAll();
                }
                break;
            case TT_EVENT_USER_LOGGEDIN:
                if (hasRecord) {
                    handleUserLoggedInLocked(instance, message.user);
                    publishAll();
                }
                break;
            case TT_EVENT_USER_LOGGEDOUT:
                if (hasRecord) {
                    if (message.user.nUserID != ownID)
                        appendHistoryLocked(SessionHistoryEntry::Kind::userLoggedOut,
                                            qtTrId("history.userLoggedOut")
                                                .arg(SessionTreeBuilder::displayName(message.user)),
                                            std::nullopt, message.user.nUserID);
                    publishAll();
                }
                break;
            case TT_EVENT_USER_UPDATE:
                if (hasRecord) {
                    appendSubscriptionHistoryIfNeededLocked(message.user);
                    publishAll();
                }
                break;
            case TT_EVENT_USER_JOINED:
                if (hasRecord) {
                    handleUserJoinedLocked(instance, message.user);
                    publishAll();
                }
                break;
            case TT_EVENT_USER_LEFT:
                if (hasRecord) {
                    if (!m_joinSuppression.isActive())
                        appendUserLeftChannelHistoryLocked(message.user, ownID, instance);
                    publishAll();
                }
                break;
            case TT_EVENT_USER_TEXTMSG:
                if (hasRecord && handleTextMessageEventLocked(message.textmessage, instance, *m_connectedRecord))
                    publishAll();
                break;
            case TT_EVENT_CHANNEL_NEW:
            case TT_EVENT_CHANNEL_UPDATE:
            case TT_EVENT_CHANNEL_REMOVE:
                if (hasRecord)
                    publishAll();
                break;
            case TT_EVENT_FILE_NEW:
            case TT_EVENT_FILE_REMOVE:
                if (hasRecord) {
                    if (!isSuppressingFileHistoryLocked())
                        appendFileHistoryLocked(message.remotefile, message.nEvent == TT_EVENT_FILE_NEW, instance);
                    publishAll();
                }
                break;
            case TT_EVENT_SERVER_UPDATE:
            case TT_EVENT_SERVER_STATISTICS:
            case TT_EVENT_USERACCOUNT:
            case TT_EVENT_BANNEDUSER:
            case TT_EVENT_USER_STATECHANGE:
            case TT_EVENT_USER_RECORD_MEDIAFILE:
            case TT_EVENT_FILETRANSFER:
                // Not the wait's business, but not to be lost either.
                m_deferredMessages.append(message);
                break;
            default:
                break;
            }
        }
        if (deadline.hasExpired(m_timings.commandTimeoutMs))
            return TeamTalkConnectionError::connectionTimeout();
    }
}

void TeamTalkConnectionController::handleUserLoggedInLocked(TTInstance *instance, const User &user)
{
    const qint32 ownID = TT_GetMyUserID(instance);
    if (!m_loginSuppression.isActive() && user.nUserID != ownID)
        appendHistoryLocked(SessionHistoryEntry::Kind::userLoggedIn,
                            qtTrId("history.userLoggedIn").arg(SessionTreeBuilder::displayName(user)),
                            std::nullopt, user.nUserID);
    if (user.nUserID != ownID) {
        applyDefaultSubscriptionPreferencesLocked(instance, user.nUserID);
        m_recorder->addSeparateUserLocked(instance, user.nUserID);
    }
}

void TeamTalkConnectionController::handleUserJoinedLocked(TTInstance *instance, const User &user)
{
    const qint32 ownID = TT_GetMyUserID(instance);
    if (!m_loginSuppression.isActive() && user.nUserID != ownID)
        appendHistoryLocked(SessionHistoryEntry::Kind::userJoinedChannel,
                            qtTrId("history.userJoinedChannel")
                                .arg(SessionTreeBuilder::displayName(user),
                                     historyChannelNameLocked(user.nChannelID, instance)),
                            user.nChannelID, user.nUserID);
    if (user.nUserID == ownID) {
        if (m_voiceTransmissionEnabled) {
            m_audioRuntime->refreshAdvancedMicrophoneTargetIfNeededLocked(instance);
        } else if (preferences().lastVoiceTransmissionEnabled && restoreVoiceTransmissionLocked(instance)) {
            m_voiceTransmissionEnabled = true;
            SoundPlayer::shared().play(NotificationSound::voxMeEnable);
        }
        restartMuxedRecordingForChannelChangeLocked();
    }

    const QString username = TeamTalkText::read(user.szUsername);
    if (const std::optional<qint32> volume = m_userVolumeStore->volume(username))
        TT_SetUserVolume(instance, user.nUserID, STREAMTYPE_VOICE, *volume);
    if (const std::optional<UserVolumeStore::StereoBalance> balance = m_userVolumeStore->stereoBalance(username))
        TT_SetUserStereo(instance, user.nUserID, STREAMTYPE_VOICE, balance->left, balance->right);
    JitterConfig jitter = zeroed<JitterConfig>();
    const bool adaptive = preferences().adaptiveJitterBuffer;
    jitter.nFixedDelayMSec = 0;
    jitter.bUseAdaptiveDejitter = adaptive ? TRUE : FALSE;
    jitter.nMaxAdaptiveDelayMSec = adaptive ? 1000 : 0;
    jitter.nActiveAdaptiveDelayMSec = 0;
    TT_SetUserJitterControl(instance, user.nUserID, STREAMTYPE_VOICE, &jitter);
}

// ---------------------------------------------------------------------------
// Event pump

void TeamTalkConnectionController::startPollingLocked()
{
    stopPollingLocked();
    m_pollTimer = new QTimer(m_queue->context());
    m_pollTimer->setInterval(m_timings.pumpIntervalMs);
    m_pollTimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_pollTimer, &QTimer::timeout, m_queue->context(), [this] {
        if (!m_shuttingDown)
            drainMessagesLocked();
    });
    m_pollTimer->start();
}

void TeamTalkConnectionController::stopPollingLocked()
{
    if (!m_pollTimer)
        return;
    // Deleted later: the teardown may run inside this timer's own tick.
    m_pollTimer->stop();
    m_pollTimer->deleteLater();
    m_pollTimer = nullptr;
}

void TeamTalkConnectionController::drainMessagesLocked()
{
    if (!m_instance)
        return;
    SessionPublishInvalidation flags;
    while (!m_deferredMessages.isEmpty()) {
        const TTMessage message = m_deferredMessages.takeFirst();
        if (!handlePumpMessageLocked(message, flags))
            return;
    }
    while (m_instance) {
        TTMessage message = zeroed<TTMessage>();
        if (!TT_GetMessage(m_instance, &message, 0))
            break;
        if (!handlePumpMessageLocked(message, flags))
            return;
    }
    if (!m_instance)
        return;

    TTInstance *instance = m_instance;
    if (!m_activeTransferProgress.isEmpty() && m_connectedRecord) {
        for (auto it = m_activeTransferProgress.begin(); it != m_activeTransferProgress.end(); ++it) {
            FileTransfer info = zeroed<FileTransfer>();
            if (!TT_GetFileTransferInfo(instance, it.key(), &info))
                continue;
            FileTransferProgress progress;
            progress.transferID = it.key();
            progress.fileName = TeamTalkText::read(info.szRemoteFileName);
            progress.transferred = info.nTransferred;
            progress.total = info.nFileSize;
            progress.isDownload = info.bInbound != 0;
            if (progress != it.value()) {
                it.value() = progress;
                flags |= SessionPublishInvalidationFlag::activeTransfers;
            }
        }
    }
    if (m_connectedRecord) {
        const qint64 now = monotonicMs();
        if (!m_lastAutoAwayCheckMs || now - *m_lastAutoAwayCheckMs >= m_timings.autoAwayCheckIntervalMs) {
            m_lastAutoAwayCheckMs = now;
            if (updateAutoAwayIfNeededLocked(instance))
                flags = SessionPublishInvalidationFlag::all;
            if (!m_instance)
                return;
        }
    }
    if (flags == SessionPublishInvalidation(SessionPublishInvalidationFlag::activeTransfers)) {
        publishActiveTransfersLocked(TT_GetMyChannelID(instance));
    } else if (flags && m_connectedRecord) {
        publishSessionLocked(instance, *m_connectedRecord, flags);
    }
}

bool TeamTalkConnectionController::handlePumpMessageLocked(const TTMessage &message,
                                                           SessionPublishInvalidation &flags)
{
    TTInstance *instance = m_instance;
    const bool hasRecord = m_connectedRecord.has_value();
    const qint32 ownID = TT_GetMyUserID(instance);
    using Flag = SessionPublishInvalidationFlag;

    switch (message.nEvent) {
    case TT_EVENT_CON_LOST:
        handleConnectionLostLocked();
        return false;
    case TT_EVENT_MYSELF_LOGGEDOUT:
        destroyLocked();
        publishDisconnected(qtTrId("connectedServer.disconnect.connectionLost"));
        return false;
    case TT_EVENT_CMD_ERROR: {
        const qint32 errorNumber = message.ttType == TTTYPE_CLIENTERRORMSG ? message.clienterrormsg.nErrorNo : 0;
        if (m_pendingChannelMessageCommandIDs.remove(message.nSource) && errorNumber == TT_ERR_TRANSMISSION_BLOCKED
            && hasRecord) {
            appendHistoryLocked(SessionHistoryEntry::Kind::transmissionBlocked, qtTrId("history.transmissionBlocked"));
            flags |= Flag::sessionHistory;
        }
        break;
    }
    case TT_EVENT_CMD_SUCCESS:
        m_pendingChannelMessageCommandIDs.remove(message.nSource);
        if (message.nSource == m_listUserAccountsCmdID || message.nSource == m_listBansCmdID)
            handleListingEventLocked(message);
        break;
    case TT_EVENT_MYSELF_KICKED:
        if (hasRecord) {
            appendKickHistoryLocked(message, instance);
            flags |= Flag::all;
        }
        break;
    case TT_EVENT_USER_LOGGEDIN:
        if (hasRecord) {
            const bool historyOn = !m_loginSuppression.isActive();
            handleUserLoggedInLocked(instance, message.user);
            if (historyOn && message.user.nUserID != ownID)
                SoundPlayer::shared().play(NotificationSound::loggedOn);
            flags |= Flag::all;
        }
        break;
    case TT_EVENT_USER_LOGGEDOUT:
        if (hasRecord) {
            if (message.user.nUserID != ownID) {
                appendHistoryLocked(SessionHistoryEntry::Kind::userLoggedOut,
                                    qtTrId("history.userLoggedOut").arg(SessionTreeBuilder::displayName(message.user)),
                                    std::nullopt, message.user.nUserID);
                SoundPlayer::shared().play(NotificationSound::loggedOff);
            }
            flags |= Flag::all;
        }
        break;
    case TT_EVENT_USER_UPDATE:
        if (hasRecord) {
            appendSubscriptionHistoryIfNeededLocked(message.user);
            flags |= Flag::all;
        }
        break;
    case TT_EVENT_USER_JOINED:
        if (hasRecord) {
            const bool historyOn = !m_loginSuppression.isActive();
            handleUserJoinedLocked(instance, message.user);
            if (historyOn && message.user.nUserID != ownID
                && message.user.nChannelID == TT_GetMyChannelID(instance))
                SoundPlayer::shared().play(NotificationSound::newUser);
            flags |= Flag::all;
        }
        break;
    case TT_EVENT_USER_LEFT:
        if (hasRecord) {
            if (!m_joinSuppression.isActive())
                appendUserLeftChannelHistoryLocked(message.user, ownID, instance);
            const qint32 myChannel = TT_GetMyChannelID(instance);
            if (message.user.nUserID != ownID
                && (message.user.nChannelID == myChannel || message.user.nChannelID == 0))
                SoundPlayer::shared().play(NotificationSound::removeUser);
            flags |= Flag::all;
        }
        break;
    case TT_EVENT_USER_TEXTMSG:
        if (hasRecord && handleTextMessageEventLocked(message.textmessage, instance, *m_connectedRecord))
            flags |= Flag::channelChat | Flag::sessionHistory | Flag::privateConversations;
        break;
    case TT_EVENT_CHANNEL_NEW:
    case TT_EVENT_CHANNEL_UPDATE:
    case TT_EVENT_CHANNEL_REMOVE:
    case TT_EVENT_SERVER_UPDATE:
        if (hasRecord)
            flags |= Flag::all;
        break;
    case TT_EVENT_SERVER_STATISTICS: {
        const ServerStatistics statistics = message.serverstatistics;
        deliver([this, statistics](TeamTalkConnectionControllerDelegate &delegate) {
            delegate.didReceiveServerStatistics(*this, statistics);
        });
        break;
    }
    case TT_EVENT_FILE_NEW:
    case TT_EVENT_FILE_REMOVE:
        if (hasRecord) {
            if (!isSuppressingFileHistoryLocked())
                appendFileHistoryLocked(message.remotefile, message.nEvent == TT_EVENT_FILE_NEW, instance);
            flags |= Flag::sessionHistory | Flag::channelFiles;
        }
        break;
    case TT_EVENT_USERACCOUNT:
    case TT_EVENT_BANNEDUSER:
        handleListingEventLocked(message);
        break;
    case TT_EVENT_USER_STATECHANGE:
        if (hasRecord)
            publishAudioRuntimeUpdateLocked(instance);
        break;
    case TT_EVENT_USER_AUDIOBLOCK:
        m_audioRuntime->handleAudioBlockEventLocked(instance, message.nSource);
        break;
    case TT_EVENT_USER_RECORD_MEDIAFILE:
        if (hasRecord
            && (message.mediafileinfo.nStatus == MFS_ERROR || message.mediafileinfo.nStatus == MFS_ABORTED)
            && m_recordingMuxedActive) {
            m_recordingMuxedActive = false;
            flags |= Flag::all;
        }
        break;
    case TT_EVENT_INTERNAL_ERROR:
        if (hasRecord) {
            handleInternalErrorLocked(instance, message);
            flags |= Flag::sessionHistory;
        }
        break;
    case TT_EVENT_FILETRANSFER:
        if (handleFileTransferEventLocked(message.filetransfer) && hasRecord)
            flags |= Flag::activeTransfers;
        break;
    default:
        break;
    }

    return true;
}

void TeamTalkConnectionController::handleInternalErrorLocked(TTInstance *instance, const TTMessage &message)
{
    const QString text = clientErrorMessage(message).value_or(qtTrId("teamtalk.connection.error.internal"));
    const qint32 code = message.ttType == TTTYPE_CLIENTERRORMSG ? message.clienterrormsg.nErrorNo : 0;
    AudioLogger::log(QStringLiteral("INTERNAL_ERROR in session: code=%1 msg=%2").arg(code).arg(text));

    if (code == TT_INTERR_QUEUE_OVERFLOW)
        AudioLogger::log(QStringLiteral("INTERNAL_ERROR: message queue overflow — events may have been lost"));
    if (code == TT_INTERR_SNDOUTPUT_FAILURE) {
        AudioLogger::log(QStringLiteral("INTERNAL_ERROR: output device failure, reopening"));
        if (m_outputAudioReady) {
            TT_CloseSoundOutputDevice(instance);
            m_outputAudioReady = false;
        }
        if (const Error error = ensureDirectOutputAudioReadyLocked(instance)) {
            AudioLogger::log(
                QStringLiteral("INTERNAL_ERROR: failed to reopen output — %1").arg(error->errorDescription()));
        } else if (m_masterMuted) {
            TT_SetSoundOutputMute(instance, TRUE);
        }
    }
    const InternalErrorHistory::Entry entry = InternalErrorHistory::describe(code, text);
    appendHistoryLocked(entry.kind, entry.message);
}

// ---------------------------------------------------------------------------
// Snapshots and callbacks

void TeamTalkConnectionController::publishSessionLocked(TTInstance *instance, const SavedServerRecord &record,
                                                        SessionPublishInvalidation invalidation)
{
    const ConnectedServerSession snapshot = makeSessionSnapshotLocked(instance, record, invalidation);
    m_lastBuiltSessionSnapshot = snapshot;
    DispatchQueue::mainAsync(this, [this, snapshot] {
        m_sessionSnapshot = snapshot;
        m_isConnected = true;
        if (auto delegate = m_delegate.lock())
            delegate->didUpdateSession(*this, snapshot);
    });
}

ConnectedServerSession TeamTalkConnectionController::makeSessionSnapshotLocked(
    TTInstance *instance, const SavedServerRecord &record, SessionPublishInvalidation invalidation)
{
    using Flag = SessionPublishInvalidationFlag;
    const std::optional<ConnectedServerSession> &previous = m_lastBuiltSessionSnapshot;
    auto rebuild = [&](Flag flag) { return !previous || invalidation.testFlag(flag); };

    const AppPreferences prefs = preferences();
    const qint32 currentChannelID = TT_GetMyChannelID(instance);
    const qint32 ownUserID = TT_GetMyUserID(instance);
    const qint32 rootChannelID = TT_GetRootChannelID(instance);
    const bool refreshTree = rebuild(Flag::channels) || invalidation.testFlag(Flag::users);

    ConnectedServerSession session = previous ? *previous : ConnectedServerSession();
    if (refreshTree) {
        const std::optional<User> own = currentUserLocked(instance);
        SessionTreeBuilder::Input input;
        input.channels = fetchServerChannelsLocked(instance);
        input.users = fetchServerUsersLocked(instance);
        input.rootChannelID = rootChannelID;
        input.currentChannelID = currentChannelID;
        input.ownUserID = ownUserID;
        ServerProperties properties = zeroed<ServerProperties>();
        const QString serverName =
            TT_GetServerProperties(instance, &properties) ? TeamTalkText::read(properties.szServerName) : QString();
        input.serverName = serverName.isEmpty() ? record.name : serverName;
        input.voiceTransmissionEnabled = m_voiceTransmissionEnabled;
        input.isChannelOperator = [instance](qint32 userID, qint32 channelID) {
            return TT_IsChannelOperator(instance, userID, channelID) != 0;
        };
        const SessionTreeBuilder::Result tree = SessionTreeBuilder::build(input);

        m_observedSubscriptionStates = tree.subscriptionStates;
        for (auto it = m_privateConversations.begin(); it != m_privateConversations.end(); ++it) {
            if (tree.displayNames.contains(it.key())) {
                it->peerDisplayName = tree.displayNames.value(it.key());
                it->isPeerCurrentlyOnline = true;
            } else {
                it->isPeerCurrentlyOnline = false;
            }
        }
        // Reuse an unchanged tree so that its lists stay shared with the last snapshot.
        if (!previous || previous->rootChannels != tree.rootChannels)
            session.rootChannels = tree.rootChannels;

        session.currentNickname = effectiveNickname(record, std::nullopt, prefs.defaultNickname);
        if (own) {
            session.currentNickname = tree.displayNames.value(own->nUserID, SessionTreeBuilder::displayName(*own));
            const quint32 word = static_cast<quint32>(own->nStatusMode);
            session.currentStatusMode = StatusWord::mode(word);
            session.currentGender = StatusWord::gender(word);
            session.currentStatusMessage = TeamTalkText::read(own->szStatusMsg);
        } else {
            session.currentStatusMode = TeamTalkStatusMode::available;
            session.currentStatusMessage.clear();
            session.currentGender = TeamTalkGender::male;
        }
        session.statusText = makeStatusText(currentChannelID, session.currentNickname, session.currentStatusMode,
                                            session.currentStatusMessage, input.channels, rootChannelID);
    }

    if (rebuild(Flag::channelFiles) || invalidation.testFlag(Flag::channels)) {
        QList<ChannelFile> files;
        if (currentChannelID > 0) {
            const QList<RemoteFile> remoteFiles = fetchSdkListing<RemoteFile>(
                [instance, currentChannelID](RemoteFile *buffer, INT32 *count) {
                    return TT_GetChannelFiles(instance, currentChannelID, buffer, count);
                });
            for (const RemoteFile &remote : remoteFiles)
                files.append({remote.nFileID, remote.nChannelID, TeamTalkText::read(remote.szFileName),
                              remote.nFileSize, TeamTalkText::read(remote.szUsername)});
        }
        if (!previous || previous->channelFiles != files)
            session.channelFiles = files;
    }

    UserAccount account = zeroed<UserAccount>();
    if (TT_GetMyUserAccount(instance, &account)) {
        session.isAdministrator = (account.uUserType & USERTYPE_ADMIN) != 0;
        session.canSendBroadcast = (account.uUserRights & USERRIGHT_TEXTMESSAGE_BROADCAST) != 0;
        session.isNicknameLocked = (account.uUserRights & USERRIGHT_LOCKED_NICKNAME) != 0;
        session.isStatusLocked = (account.uUserRights & USERRIGHT_LOCKED_STATUS) != 0;
    } else {
        session.isAdministrator = session.canSendBroadcast = false;
        session.isNicknameLocked = session.isStatusLocked = false;
    }

    if (rebuild(Flag::channelChat))
        session.channelChatHistory = m_channelChatHistory;
    if (rebuild(Flag::sessionHistory))
        session.sessionHistory = m_sessionHistory;
    if (rebuild(Flag::privateConversations) || invalidation.testFlag(Flag::channels)) {
        QList<PrivateConversation> conversations = m_privateConversations.values();
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::stable_sort(conversations.begin(), conversations.end(),
                         [&](const PrivateConversation &a, const PrivateConversation &b) {
                             if (a.lastActivityAt != b.lastActivityAt)
                                 return a.lastActivityAt > b.lastActivityAt;
                             return collator.compare(a.peerDisplayName, b.peerDisplayName) < 0;
                         });
        session.privateConversations = conversations;
    }
    session.selectedPrivateConversationUserID = m_selectedPrivateConversationUserID;
    if (rebuild(Flag::activeTransfers))
        session.activeTransfers = m_activeTransferProgress.values();

    session.savedServer = record;
    session.displayName = record.name;
    session.currentChannelID = currentChannelID;
    session.outputAudioReady = m_outputAudioReady;
    session.inputAudioReady = m_inputAudioReady;
    session.voiceTransmissionEnabled = m_voiceTransmissionEnabled;
    session.audioStatusText = makeAudioStatusText();
    session.inputGainDB = prefs.inputGainDB;
    session.outputGainDB = prefs.outputGainDB;
    session.recordingActive = m_recordingMuxedActive || m_recordingSeparateActive;
    return session;
}

QString TeamTalkConnectionController::makeStatusText(qint32 currentChannelID, const QString &nickname,
                                                     TeamTalkStatusMode mode, const QString &statusMessage,
                                                     const QList<Channel> &channels, qint32 rootChannelID)
{
    QString modeLabel;
    switch (mode) {
    case TeamTalkStatusMode::available:
        modeLabel = qtTrId("connectedServer.statusMode.available");
        break;
    case TeamTalkStatusMode::away:
        modeLabel = qtTrId("connectedServer.statusMode.away");
        break;
    case TeamTalkStatusMode::question:
        modeLabel = qtTrId("connectedServer.statusMode.question");
        break;
    }
    const QString summary = statusMessage.isEmpty()
        ? qtTrId("connectedServer.identity.summary.modeOnly").arg(nickname, modeLabel)
        : qtTrId("connectedServer.identity.summary.withMessage").arg(nickname, modeLabel, statusMessage);
    if (currentChannelID >= 1) {
        for (const Channel &channel : channels) {
            if (channel.nChannelID != currentChannelID)
                continue;
            const QString name = channel.nChannelID == rootChannelID ? qtTrId("connectedServer.channel.rootName")
                                                                     : TeamTalkText::read(channel.szName);
            return qtTrId("connectedServer.status.inChannel").arg(summary, name);
        }
    }
    return qtTrId("connectedServer.status.connected").arg(summary);
}

void TeamTalkConnectionController::publishDisconnected(const std::optional<QString> &message)
{
    DispatchQueue::mainAsync(this, [this, message] {
        m_sessionSnapshot.reset();
        m_isConnected = false;
        if (auto delegate = m_delegate.lock())
            delegate->didDisconnect(*this, message);
    });
}

void TeamTalkConnectionController::publishAudioRuntimeUpdateLocked(TTInstance *instance)
{
    ConnectedServerAudioRuntimeUpdate update;
    const qint32 ownID = TT_GetMyUserID(instance);
    for (const User &user : fetchServerUsersLocked(instance)) {
        // A user listed twice keeps its last entry.
        update.userAudioStates.insert(
            user.nUserID, {user.nUserID,
                           user.nUserID == ownID ? m_voiceTransmissionEnabled : (user.uUserState & USERSTATE_VOICE) != 0,
                           (user.uUserState & USERSTATE_MUTE_VOICE) != 0});
    }
    update.voiceTransmissionEnabled = m_voiceTransmissionEnabled;
    update.audioStatusText = makeAudioStatusText();
    update.inputAudioReady = m_inputAudioReady;
    update.outputAudioReady = m_outputAudioReady;
    deliver([this, update](TeamTalkConnectionControllerDelegate &delegate) {
        delegate.didUpdateAudioRuntime(*this, update);
    });
}

void TeamTalkConnectionController::publishActiveTransfersLocked(qint32 currentChannelID)
{
    const QList<FileTransferProgress> transfers = m_activeTransferProgress.values();
    deliver([this, transfers, currentChannelID](TeamTalkConnectionControllerDelegate &delegate) {
        delegate.didUpdateActiveTransfers(*this, transfers, currentChannelID);
    });
}

void TeamTalkConnectionController::publishReconnecting()
{
    deliver([this](TeamTalkConnectionControllerDelegate &delegate) { delegate.didStartReconnecting(*this); });
}

void TeamTalkConnectionController::publishIncomingTextMessage(const IncomingTextMessageEvent &event)
{
    deliver([this, event](TeamTalkConnectionControllerDelegate &delegate) {
        delegate.didReceiveIncomingTextMessage(*this, event);
    });
}

void TeamTalkConnectionController::publishPrivateMessagesWindowRequest(std::optional<qint32> userID,
                                                                       PrivateMessagesPresentationReason reason)
{
    deliver([this, userID, reason](TeamTalkConnectionControllerDelegate &delegate) {
        delegate.didRequestPrivateMessagesWindow(*this, userID, reason);
    });
}

// ---------------------------------------------------------------------------
// Text messages

void TeamTalkConnectionController::sendChannelMessage(const QString &text, Completion completion)
{
    runCommand(std::move(completion), [this, text](TTInstance *instance, const SavedServerRecord &record) -> Error {
        const QString content = trimmed(text);
        if (content.isEmpty())
            return TeamTalkConnectionError::internalError(qtTrId("connectedServer.chat.error.emptyMessage"));
        const qint32 channelID = TT_GetMyChannelID(instance);
        if (channelID < 1)
            return TeamTalkConnectionError::internalError(qtTrId("connectedServer.chat.error.notInChannel"));
        TextMessage templateMessage = zeroed<TextMessage>();
        templateMessage.nMsgType = MSGTYPE_CHANNEL;
        templateMessage.nFromUserID = TT_GetMyUserID(instance);
        templateMessage.nChannelID = channelID;
        const QList<TextMessage> parts = TextMessageSplitter::split(templateMessage, content);
        if (parts.isEmpty())
            return TeamTalkConnectionError::internalError(qtTrId("connectedServer.chat.error.sendFailed"));
        for (const TextMessage &part : parts) {
            const qint32 commandID = TT_DoTextMessage(instance, &part);
            if (commandID <= 0)
                return TeamTalkConnectionError::internalError(qtTrId("connectedServer.chat.error.sendFailed"));
            m_pendingChannelMessageCommandIDs.insert(commandID);
        }
        publishSessionLocked(instance, record, SessionPublishInvalidationFlag::all);
        return std::nullopt;
    });
}

void TeamTalkConnectionController::sendPrivateMessage(qint32 userID, const QString &text, Completion completion)
{
    runCommand(std::move(completion),
               [this, userID, text](TTInstance *instance, const SavedServerRecord &record) -> Error {
                   const QString content = trimmed(text);
                   if (content.isEmpty())
                       return TeamTalkConnectionError::internalError(qtTrId("privateMessages.error.emptyMessage"));
                   const QString peerName = privatePeerDisplayNameLocked(
                       userID, qtTrId("connectedServer.chat.sender.unknown").arg(QString::number(userID)), instance);
                   const qint32 ownID = TT_GetMyUserID(instance);
                   TextMessage templateMessage = zeroed<TextMessage>();
                   templateMessage.nMsgType = MSGTYPE_USER;
                   templateMessage.nFromUserID = ownID;
                   templateMessage.nToUserID = userID;
                   const QList<TextMessage> parts = TextMessageSplitter::split(templateMessage, content);
                   if (parts.isEmpty())
                       return TeamTalkConnectionError::internalError(qtTrId("privateMessages.error.sendFailed"));
                   ensurePrivateConversationLocked(userID, peerName);
                   for (const TextMessage &part : parts) {
                       if (TT_DoTextMessage(instance, &part) < 1)
                           return TeamTalkConnectionError::internalError(qtTrId("privateMessages.error.sendFailed"));
                   }
                   const QDateTime now = QDateTime::currentDateTimeUtc();
                   auto it = m_privateConversations.find(userID);
                   if (it != m_privateConversations.end()) {
                       User peer = zeroed<User>();
                       QString ownName = record.nickname;
                       User own = zeroed<User>();
                       if (ownID > 0 && TT_GetUser(instance, ownID, &own))
                           ownName = SessionTreeBuilder::displayName(own);
                       it->peerDisplayName = peerName;
                       it->isPeerCurrentlyOnline = TT_GetUser(instance, userID, &peer) != 0;
                       it->lastActivityAt = now;
                       it->hasUnreadMessages = false;
                       it->messages.append({QUuid::createUuid(), userID, peerName, ownID, ownName, content, true, now});
                   }
                   m_selectedPrivateConversationUserID = userID;
                   if (m_isPrivateMessagesWindowVisible)
                       m_visiblePrivateConversationUserID = userID;
                   SoundPlayer::shared().play(NotificationSound::userMessageSent);
                   publishSessionLocked(instance, record, SessionPublishInvalidationFlag::all);
                   return std::nullopt;
               });
}

void TeamTalkConnectionController::sendBroadcastMessage(const QString &text, Completion completion)
{
    runCommand(std::move(completion), [this, text](TTInstance *instance, const SavedServerRecord &record) -> Error {
        const QString content = trimmed(text);
        if (content.isEmpty())
            return TeamTalkConnectionError::internalError(qtTrId("broadcast.error.emptyMessage"));
        const qint32 ownID = TT_GetMyUserID(instance);
        TextMessage templateMessage = zeroed<TextMessage>();
        templateMessage.nMsgType = MSGTYPE_BROADCAST;
        templateMessage.nFromUserID = ownID;
        const QList<TextMessage> parts = TextMessageSplitter::split(templateMessage, content);
        if (parts.isEmpty())
            return TeamTalkConnectionError::internalError(qtTrId("broadcast.error.sendFailed"));
        for (const TextMessage &part : parts) {
            const qint32 commandID = TT_DoTextMessage(instance, &part);
            if (commandID < 1)
                return TeamTalkConnectionError::internalError(qtTrId("broadcast.error.sendFailed"));
            if (const Error error = waitForCommandCompletionLocked(instance, commandID))
                return error;
        }
        appendHistoryLocked(SessionHistoryEntry::Kind::broadcastSent,
                            qtTrId("history.broadcastSent").arg(displayNameLocked(ownID, instance), content),
                            std::nullopt, ownID);
        SoundPlayer::shared().play(NotificationSound::broadcastMessage);
        publishSessionLocked(instance, record, SessionPublishInvalidationFlag::all);
        return std::nullopt;
    });
}

void TeamTalkConnectionController::appendChatLocked(const ChannelChatMessage &message)
{
    appendBounded(m_channelChatHistory, message, m_maxChatEntries);
}

bool TeamTalkConnectionController::handleTextMessageEventLocked(const TextMessage &message, TTInstance *instance,
                                                                const SavedServerRecord &)
{
    const std::optional<QString> merged = m_textAssembler.merge(message);
    if (!merged || merged->isEmpty())
        return false;
    const QString &text = *merged;
    const qint32 ownID = TT_GetMyUserID(instance);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const qint32 senderID = message.nFromUserID;
    const bool fromSelf = senderID == ownID;

    switch (message.nMsgType) {
    case MSGTYPE_USER: {
        const qint32 peerID = fromSelf ? message.nToUserID : senderID;
        const QString peerName = privatePeerDisplayNameLocked(
            peerID, qtTrId("connectedServer.chat.sender.unknown").arg(QString::number(peerID)), instance);
        const QString senderName = displayNameLocked(senderID, instance);
        ensurePrivateConversationLocked(peerID, peerName);
        PrivateConversation &conversation = m_privateConversations[peerID];
        User peer = zeroed<User>();
        const bool peerOnline = TT_GetUser(instance, peerID, &peer) != 0;
        const bool windowShowsPeer =
            m_isPrivateMessagesWindowVisible && m_visiblePrivateConversationUserID == peerID;

        if (fromSelf && !conversation.messages.isEmpty()) {
            const PrivateChatMessage &last = conversation.messages.last();
            if (last.isOwnMessage && last.senderUserID == senderID && last.message == text) {
                conversation.peerDisplayName = peerName;
                conversation.isPeerCurrentlyOnline = peerOnline;
                conversation.lastActivityAt = std::max(last.receivedAt, conversation.lastActivityAt);
                conversation.hasUnreadMessages = false;
                if (windowShowsPeer)
                    m_selectedPrivateConversationUserID = peerID;
                return true;
            }
        }
        conversation.messages.append({QUuid::createUuid(), peerID, peerName, senderID, senderName, text, fromSelf, now});
        conversation.peerDisplayName = peerName;
        conversation.lastActivityAt = now;
        conversation.isPeerCurrentlyOnline = peerOnline;
        conversation.hasUnreadMessages = !fromSelf && !windowShowsPeer;
        if (fromSelf) {
            m_selectedPrivateConversationUserID = peerID;
        } else {
            appendHistoryLocked(SessionHistoryEntry::Kind::privateMessageReceived,
                                qtTrId("history.privateMessageReceived").arg(senderName), std::nullopt, senderID);
            SoundPlayer::shared().play(NotificationSound::userMessage);
            publishIncomingTextMessage({IncomingTextMessageKind::privateMessage, senderName, text});
            if (!(m_isPrivateMessagesWindowVisible && m_selectedPrivateConversationUserID))
                m_selectedPrivateConversationUserID = peerID;
        }
        publishPrivateMessagesWindowRequest(peerID, PrivateMessagesPresentationReason::incomingMessage);
        return true;
    }
    case MSGTYPE_CHANNEL: {
        const QString senderName = displayNameLocked(senderID, instance);
        appendChatLocked({QUuid::createUuid(), message.nChannelID, senderID, senderName, text, fromSelf, now});
        if (fromSelf) {
            SoundPlayer::shared().play(NotificationSound::channelMessageSent);
        } else {
            appendHistoryLocked(SessionHistoryEntry::Kind::channelMessageReceived,
                                qtTrId("history.channelMessageReceived").arg(senderName), message.nChannelID,
                                senderID);
            SoundPlayer::shared().play(NotificationSound::channelMessage);
            publishIncomingTextMessage({IncomingTextMessageKind::channelMessage, senderName, text});
        }
        return true;
    }
    case MSGTYPE_BROADCAST: {
        if (fromSelf)
            return true;
        const QString senderName = displayNameLocked(senderID, instance);
        appendHistoryLocked(SessionHistoryEntry::Kind::broadcastReceived,
                            qtTrId("history.broadcastReceived").arg(senderName, text), std::nullopt, senderID);
        SoundPlayer::shared().play(NotificationSound::broadcastMessage);
        publishIncomingTextMessage({IncomingTextMessageKind::broadcastMessage, senderName, text});
        return true;
    }
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------
// Session history

void TeamTalkConnectionController::appendHistoryLocked(SessionHistoryEntry::Kind kind, const QString &message,
                                                       std::optional<qint32> channelID,
                                                       std::optional<qint32> userID)
{
    SessionHistoryEntry entry;
    entry.id = QUuid::createUuid();
    entry.kind = kind;
    entry.message = message;
    entry.timestamp = QDateTime::currentDateTimeUtc();
    entry.channelID = channelID;
    entry.userID = userID;
    appendBounded(m_sessionHistory, entry, m_maxHistoryEntries);
}

QString TeamTalkConnectionController::historyChannelNameLocked(qint32 channelID, TTInstance *instance) const
{
    Channel channel = zeroed<Channel>();
    if (channelID < 1 || !TT_GetChannel(instance, channelID, &channel) || channelID == TT_GetRootChannelID(instance))
        return qtTrId("connectedServer.channel.rootName");
    const QString name = TeamTalkText::read(channel.szName);
    return name.isEmpty() ? qtTrId("connectedServer.channel.rootName") : name;
}

QString TeamTalkConnectionController::historyActorNameLocked(const QString &username, TTInstance *instance) const
{
    if (username.isEmpty())
        return qtTrId("history.unknownUser");
    if (m_connectedRecord && username == m_connectedRecord->username)
        return qtTrId("chat.sender.you");
    User user = zeroed<User>();
    if (TT_GetUserByUsername(instance, username.toUtf8().constData(), &user))
        return SessionTreeBuilder::displayName(user);
    return username;
}

std::optional<qint32> TeamTalkConnectionController::userIDForUsernameLocked(const QString &username,
                                                                            TTInstance *instance) const
{
    if (username.isEmpty())
        return std::nullopt;
    User user = zeroed<User>();
    if (!TT_GetUserByUsername(instance, username.toUtf8().constData(), &user))
        return std::nullopt;
    return user.nUserID;
}

void TeamTalkConnectionController::appendKickHistoryLocked(const TTMessage &message, TTInstance *instance)
{
    const bool hasKicker = message.ttType == TTTYPE_USER;
    const QString kicker = hasKicker ? SessionTreeBuilder::displayName(message.user) : qtTrId("history.unknownUser");
    const std::optional<qint32> kickerID = hasKicker ? std::optional<qint32>(message.user.nUserID) : std::nullopt;
    if (hasKicker && message.user.nChannelID != 0) {
        const qint32 myChannel = TT_GetMyChannelID(instance);
        appendHistoryLocked(SessionHistoryEntry::Kind::kickedFromChannel,
                            qtTrId("history.kickedFromChannel").arg(kicker),
                            myChannel >= 1 ? std::optional<qint32>(myChannel) : std::nullopt, kickerID);
    } else {
        appendHistoryLocked(SessionHistoryEntry::Kind::kickedFromServer,
                            qtTrId("history.kickedFromServer").arg(kicker), std::nullopt, kickerID);
    }
}

void TeamTalkConnectionController::appendUserLeftChannelHistoryLocked(const User &user, qint32 currentUserID,
                                                                      TTInstance *instance)
{
    if (user.nUserID == currentUserID)
        return;
    appendHistoryLocked(SessionHistoryEntry::Kind::userLeftChannel,
                        qtTrId("history.userLeftChannel")
                            .arg(SessionTreeBuilder::displayName(user), historyChannelNameLocked(user.nChannelID, instance)),
                        user.nChannelID, user.nUserID);
}

void TeamTalkConnectionController::appendFileHistoryLocked(const RemoteFile &file, bool isAdded, TTInstance *instance)
{
    if (m_loginSuppression.isActive() || m_joinSuppression.isActive())
        return;
    const QString username = TeamTalkText::read(file.szUsername);
    const QString actor = historyActorNameLocked(username, instance);
    const QString fileName = TeamTalkText::read(file.szFileName);
    appendHistoryLocked(isAdded ? SessionHistoryEntry::Kind::fileAdded : SessionHistoryEntry::Kind::fileRemoved,
                        qtTrId(isAdded ? "history.fileAdded" : "history.fileRemoved").arg(actor, fileName),
                        file.nChannelID, userIDForUsernameLocked(username, instance));
    if (file.nChannelID == TT_GetMyChannelID(instance))
        SoundPlayer::shared().play(NotificationSound::fileUpdate);
}

void TeamTalkConnectionController::appendSubscriptionHistoryLocked(UserSubscriptionOption option,
                                                                   const QString &userName, bool enabled,
                                                                   std::optional<qint32> userID)
{
    const bool intercept = isInterceptOption(option);
    const QString state = enabled ? qtTrId("common.state.on") : qtTrId("common.state.off");
    const QString optionName = qtTrId(localizationKey(option).toUtf8().constData());
    appendHistoryLocked(intercept ? SessionHistoryEntry::Kind::interceptSubscriptionChanged
                                  : SessionHistoryEntry::Kind::subscriptionChanged,
                        qtTrId(intercept ? "history.interceptSubscriptionChanged" : "history.subscriptionChanged")
                            .arg(userName, optionName, state),
                        std::nullopt, userID);
}

void TeamTalkConnectionController::appendJoinedChannelHistoryLocked(qint32 channelID, TTInstance *instance)
{
    appendHistoryLocked(SessionHistoryEntry::Kind::joinedChannel,
                        qtTrId("history.joinedChannel").arg(historyChannelNameLocked(channelID, instance)), channelID);
}

void TeamTalkConnectionController::appendLeftChannelHistoryLocked(qint32 channelID, TTInstance *instance)
{
    appendHistoryLocked(SessionHistoryEntry::Kind::leftChannel,
                        qtTrId("history.leftChannel").arg(historyChannelNameLocked(channelID, instance)), channelID);
}

void TeamTalkConnectionController::appendSubscriptionHistoryIfNeededLocked(const User &user)
{
    const QMap<UserSubscriptionOption, bool> newStates = SessionTreeBuilder::subscriptionStates(user.uPeerSubscriptions);
    const QMap<UserSubscriptionOption, bool> oldStates = m_observedSubscriptionStates.value(user.nUserID);
    const QString userName = SessionTreeBuilder::displayName(user);
    for (UserSubscriptionOption option : allUserSubscriptionOptions()) {
        if (!oldStates.contains(option) || oldStates.value(option) == newStates.value(option))
            continue;
        const bool enabled = newStates.value(option);
        const bool intercept = isInterceptOption(option);
        appendSubscriptionHistoryLocked(option, userName, enabled, user.nUserID);
        if (intercept)
            SoundPlayer::shared().play(enabled ? NotificationSound::intercept : NotificationSound::interceptEnd);
    }
    m_observedSubscriptionStates.insert(user.nUserID, newStates);
}

QString TeamTalkConnectionController::lastChannelKey(const SavedServerRecord &record) const
{
    return record.host + QLatin1Char(':') + QString::number(record.tcpPort) + QLatin1Char(':') + record.username;
}

void TeamTalkConnectionController::saveLastChannelLocked(qint32 channelID, TTInstance *instance)
{
    if (channelID < 1 || !m_connectedRecord)
        return;
    TTCHAR path[TT_STRLEN] = {};
    if (!TT_GetChannelPath(instance, channelID, path))
        return;
    const QString text = TeamTalkText::read(path);
    if (!text.isEmpty())
        m_lastChannelStore->setChannelPath(text, lastChannelKey(*m_connectedRecord));
}

QString TeamTalkConnectionController::rememberedChannelPassword(qint32 channelID) const
{
    return m_queue->syncResult<QString>([&] { return m_channelPasswords.value(channelID); });
}

std::optional<QString> TeamTalkConnectionController::sessionServerPassword() const
{
    return m_queue->syncResult<std::optional<QString>>([&] { return m_reconnectPassword; });
}

// ---------------------------------------------------------------------------
// Private conversations

void TeamTalkConnectionController::ensurePrivateConversationLocked(qint32 peerUserID, const QString &peerDisplayName)
{
    auto it = m_privateConversations.find(peerUserID);
    if (it != m_privateConversations.end()) {
        it->peerDisplayName = peerDisplayName;
        return;
    }
    PrivateConversation conversation;
    conversation.peerUserID = peerUserID;
    conversation.peerDisplayName = peerDisplayName;
    conversation.isPeerCurrentlyOnline = true;
    // The distant past: a new conversation sorts after every active one.
    conversation.lastActivityAt = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    m_privateConversations.insert(peerUserID, conversation);
}

QString TeamTalkConnectionController::privatePeerDisplayNameLocked(qint32 userID, const QString &fallback,
                                                                   TTInstance *instance) const
{
    User user = zeroed<User>();
    if (!TT_GetUser(instance, userID, &user))
        return fallback;
    return SessionTreeBuilder::displayName(user);
}

void TeamTalkConnectionController::openPrivateConversation(qint32 userID, const QString &displayName, bool activate)
{
    m_queue->async([this, userID, displayName, activate] {
        if (m_shuttingDown || !m_instance || !m_connectedRecord)
            return;
        ensurePrivateConversationLocked(userID, privatePeerDisplayNameLocked(userID, displayName, m_instance));
        m_selectedPrivateConversationUserID = userID;
        publishSessionLocked(m_instance, *m_connectedRecord, SessionPublishInvalidationFlag::all);
        publishPrivateMessagesWindowRequest(userID, activate ? PrivateMessagesPresentationReason::userInitiated
                                                             : PrivateMessagesPresentationReason::incomingMessage);
    });
}

void TeamTalkConnectionController::updatePrivateMessagesConsultation(bool isWindowVisible,
                                                                     std::optional<qint32> selectedUserID)
{
    m_queue->async([this, isWindowVisible, selectedUserID] {
        m_isPrivateMessagesWindowVisible = isWindowVisible;
        m_visiblePrivateConversationUserID = isWindowVisible ? selectedUserID : std::nullopt;
    });
}

void TeamTalkConnectionController::markPrivateConversationAsRead(qint32 userID)
{
    m_queue->async([this, userID] {
        if (m_shuttingDown || !m_instance || !m_connectedRecord)
            return;
        auto it = m_privateConversations.find(userID);
        if (it == m_privateConversations.end())
            return;
        it->hasUnreadMessages = false;
        m_selectedPrivateConversationUserID = userID;
        if (m_isPrivateMessagesWindowVisible)
            m_visiblePrivateConversationUserID = userID;
        publishSessionLocked(m_instance, *m_connectedRecord, SessionPublishInvalidationFlag::all);
    });
}

// ---------------------------------------------------------------------------
// Own identity, status and auto-away

void TeamTalkConnectionController::changeNickname(const QString &nickname, Completion completion)
{
    runCommand(std::move(completion), [this, nickname](TTInstance *instance, const SavedServerRecord &record) -> Error {
        const QString value = trimmed(nickname);
        if (value.isEmpty())
            return TeamTalkConnectionError::internalError(qtTrId("connectedServer.identity.error.emptyNickname"));
        const qint32 commandID = TT_DoChangeNickname(instance, value.toUtf8().constData());
        if (const Error error = awaitAcceptedCommandLocked(instance, commandID))
            return error;
        publishSessionLocked(instance, record, SessionPublishInvalidationFlag::all);
        return std::nullopt;
    });
}

void TeamTalkConnectionController::changeGender(TeamTalkGender gender, Completion completion)
{
    runCommand(std::move(completion), [this, gender](TTInstance *instance, const SavedServerRecord &record) -> Error {
        const std::optional<User> own = currentUserLocked(instance);
        const quint32 word = own ? StatusWord::withGender(static_cast<quint32>(own->nStatusMode), gender)
                                 : StatusWord::genderBits(gender);
        const QString message = own ? TeamTalkText::read(own->szStatusMsg) : QString();
        const qint32 commandID = TT_DoChangeStatus(instance, static_cast<INT32>(word), message.toUtf8().constData());
        if (const Error error = awaitAcceptedCommandLocked(instance, commandID))
            return error;
        publishSessionLocked(instance, record, SessionPublishInvalidationFlag::all);
        return std::nullopt;
    });
}

void TeamTalkConnectionController::changeStatus(TeamTalkStatusMode mode, const QString &message,
                                                Completion completion)
{
    runCommand(std::move(completion),
               [this, mode, message](TTInstance *instance, const SavedServerRecord &record) -> Error {
                   clearAutoAwayLocked();
                   const std::optional<User> own = currentUserLocked(instance);
                   const quint32 word = own ? StatusWord::withMode(static_cast<quint32>(own->nStatusMode), mode)
                                            : static_cast<quint32>(rawValue(mode));
                   const qint32 commandID =
                       TT_DoChangeStatus(instance, static_cast<INT32>(word), message.toUtf8().constData());
                   if (const Error error = awaitAcceptedCommandLocked(instance, commandID))
                       return error;
                   if (mode == TeamTalkStatusMode::question)
                       SoundPlayer::shared().play(NotificationSound::questionMode);
                   publishSessionLocked(instance, record, SessionPublishInvalidationFlag::all);
                   return std::nullopt;
               });
}

void TeamTalkConnectionController::clearAutoAwayLocked()
{
    m_isAutoAwayActive = false;
    m_autoAwayRestoreStatusMessage.clear();
}

double TeamTalkConnectionController::currentIdleSecondsLocked() const
{
    return m_idleSeconds ? m_idleSeconds() : 0.0;
}

bool TeamTalkConnectionController::updateAutoAwayIfNeededLocked(TTInstance *instance)
{
    if ((TT_GetFlags(instance) & TT_FLAG_AUTHORIZED) == 0) {
        clearAutoAwayLocked();
        return false;
    }
    const AppPreferences prefs = preferences();
    if (prefs.autoAwayTimeoutMinutes == 0)
        return m_isAutoAwayActive ? deactivateAutoAwayLocked(instance) : false;
    const std::optional<User> own = currentUserLocked(instance);
    if (!own) {
        clearAutoAwayLocked();
        return false;
    }
    const quint32 word = static_cast<quint32>(own->nStatusMode);
    const TeamTalkStatusMode mode = StatusWord::mode(word);
    if (m_isAutoAwayActive && mode != TeamTalkStatusMode::away) {
        clearAutoAwayLocked();
        return false;
    }
    const double idle = currentIdleSecondsLocked();
    if (m_isAutoAwayActive)
        return idle < 10.0 ? deactivateAutoAwayLocked(instance) : false;
    if (mode != TeamTalkStatusMode::available || idle < prefs.autoAwayTimeoutMinutes * 60.0)
        return false;

    const QString currentMessage = TeamTalkText::read(own->szStatusMsg);
    m_autoAwayRestoreStatusMessage = currentMessage;
    const QString awayMessage = prefs.autoAwayStatusMessage.isEmpty() ? currentMessage : prefs.autoAwayStatusMessage;
    const qint32 commandID = TT_DoChangeStatus(instance, static_cast<INT32>(StatusWord::withMode(word, TeamTalkStatusMode::away)),
                                               awayMessage.toUtf8().constData());
    if (commandID < 1 || waitForCommandCompletionLocked(instance, commandID)) {
        clearAutoAwayLocked();
        return false;
    }
    m_isAutoAwayActive = true;
    appendHistoryLocked(SessionHistoryEntry::Kind::autoAwayActivated, qtTrId("history.autoAwayActivated"));
    return true;
}

bool TeamTalkConnectionController::deactivateAutoAwayLocked(TTInstance *instance)
{
    const std::optional<User> own = currentUserLocked(instance);
    if (!m_isAutoAwayActive || !own) {
        clearAutoAwayLocked();
        return false;
    }
    const QString restore = m_autoAwayRestoreStatusMessage;
    const qint32 commandID = TT_DoChangeStatus(
        instance, static_cast<INT32>(StatusWord::withMode(static_cast<quint32>(own->nStatusMode),
                                                          TeamTalkStatusMode::available)),
        restore.toUtf8().constData());
    const bool succeeded = commandID >= 1 && !waitForCommandCompletionLocked(instance, commandID);
    clearAutoAwayLocked();
    if (!succeeded)
        return false;
    appendHistoryLocked(SessionHistoryEntry::Kind::autoAwayDeactivated, qtTrId("history.autoAwayDeactivated"));
    return true;
}

// ---------------------------------------------------------------------------
// Teardown, disconnection and reconnection

void TeamTalkConnectionController::closeInstanceLocked(TTInstance *instance)
{
    TT_Disconnect(instance);
    TT_CloseTeamTalk(instance);
}

void TeamTalkConnectionController::destroyLocked()
{
    stopPollingLocked();
    // Also without an instance: the capture must not outlive the session.
    m_audioRuntime->teardownLocked(m_instance);
    m_recorder->teardownLocked(m_instance);
    if (m_instance)
        closeInstanceLocked(m_instance);
    m_recordingMuxedActive = m_recordingSeparateActive = false;
    m_instance = nullptr;
    m_sessionEstablished = false;
    m_connectedRecord.reset();
    m_channelChatHistory.clear();
    m_sessionHistory.clear();
    m_activeTransferProgress.clear();
    m_textAssembler.clear();
    m_pendingChannelMessageCommandIDs.clear();
    m_observedSubscriptionStates.clear();
    m_channelPasswords.clear();
    m_privateConversations.clear();
    m_deferredMessages.clear();
    m_lastBuiltSessionSnapshot.reset();
    m_loginSuppression.clearGrace();
    m_joinSuppression.clearGrace();
    m_selectedPrivateConversationUserID.reset();
    m_visiblePrivateConversationUserID.reset();
    m_isPrivateMessagesWindowVisible = false;
    m_outputAudioReady = m_inputAudioReady = m_voiceTransmissionEnabled = false;
    m_masterMuted = m_hearMyselfEnabled = false;
    clearAutoAwayLocked();
}

void TeamTalkConnectionController::disconnect()
{
    m_queue->async([this] {
        if (m_shuttingDown)
            return;
        cancelReconnectLocked();
        destroyLocked();
        publishDisconnected(std::nullopt);
    });
}

void TeamTalkConnectionController::disconnectSynchronously()
{
    m_queue->sync([this] {
        cancelReconnectLocked();
        destroyLocked();
    });
}

void TeamTalkConnectionController::handleConnectionLostLocked()
{
    SoundPlayer::shared().play(NotificationSound::serverLost);
    const std::optional<SavedServerRecord> record = m_connectedRecord;
    const std::optional<QString> password = m_reconnectPassword;
    const qint32 channelID = m_instance ? TT_GetMyChannelID(m_instance) : 0;
    const QHash<qint32, QString> channelPasswords = m_channelPasswords;
    destroyLocked();
    if (preferences().autoReconnect && record && password) {
        m_lastChannelID = channelID;
        m_reconnectRecord = record;
        m_reconnectPassword = password;
        m_reconnectOptions = TeamTalkConnectOptions();
        m_reconnectOptions.initialChannelPath = record->initialChannelPath;
        m_reconnectOptions.initialChannelPassword = record->initialChannelPassword;
        m_reconnectChannelPasswords = channelPasswords;
        startReconnectTimerLocked();
        publishReconnecting();
    } else {
        publishDisconnected(qtTrId("connectedServer.disconnect.connectionLost"));
    }
}

void TeamTalkConnectionController::stopReconnectTimerLocked()
{
    if (!m_reconnectTimer)
        return;
    m_reconnectTimer->stop();
    m_reconnectTimer->deleteLater();
    m_reconnectTimer = nullptr;
}

void TeamTalkConnectionController::cancelReconnectLocked()
{
    stopReconnectTimerLocked();
    m_reconnectRecord.reset();
    m_reconnectPassword.reset();
    m_reconnectOptions = TeamTalkConnectOptions();
    m_lastChannelID = 0;
    m_reconnectChannelPasswords.clear();
}

void TeamTalkConnectionController::startReconnectTimerLocked()
{
    stopReconnectTimerLocked();
    m_reconnectTimer = new QTimer(m_queue->context());
    m_reconnectTimer->setInterval(m_timings.reconnectIntervalMs);
    QObject::connect(m_reconnectTimer, &QTimer::timeout, m_queue->context(), [this] {
        if (!m_shuttingDown)
            attemptReconnectLocked();
    });
    m_reconnectTimer->start();
}

void TeamTalkConnectionController::attemptReconnectLocked()
{
    if (!m_reconnectRecord || !m_reconnectPassword) {
        cancelReconnectLocked();
        publishDisconnected(qtTrId("connectedServer.disconnect.connectionLost"));
        return;
    }
    TTInstance *instance = TT_InitTeamTalkPoll();
    if (!instance) {
        destroyLocked();
        return;
    }
    const SavedServerRecord record = *m_reconnectRecord;
    const QString password = *m_reconnectPassword;
    m_loginSuppression.begin();
    const Error loginError = connectAndLoginLocked(instance, record, password, m_reconnectOptions);
    m_loginSuppression.end();
    if (loginError) {
        closeInstanceLocked(instance);
        destroyLocked();
        if (isPermanentLoginRefusal(loginError->serverErrorNumber())) {
            // Retrying cannot succeed: stop and say why.
            cancelReconnectLocked();
            publishDisconnected(
                qtTrId("connectedServer.disconnect.reconnectRefused").arg(loginError->errorDescription()));
        }
        return;
    }

    const qint32 channelID = m_lastChannelID;
    const TeamTalkConnectOptions options = m_reconnectOptions;
    const QHash<qint32, QString> channelPasswords = m_reconnectChannelPasswords;
    cancelReconnectLocked();
    m_reconnectPassword = password;

    applyDefaultSubscriptionPreferencesLocked(instance);
    if (!m_outputAudioReady) {
        if (const Error outputError = ensureDirectOutputAudioReadyLocked(instance)) {
            closeInstanceLocked(instance);
            destroyLocked();
            m_reconnectPassword.reset();
            publishDisconnected(
                qtTrId("connectedServer.disconnect.outputFailed").arg(outputError->errorDescription()));
            return;
        }
    }
    m_instance = instance;
    m_connectedRecord = record;
    m_channelPasswords = channelPasswords;

    Channel channel = zeroed<Channel>();
    if (preferences().rejoinLastChannelOnReconnect && channelID > 0 && TT_GetChannel(instance, channelID, &channel))
        TT_DoJoinChannelByID(instance, channelID, m_channelPasswords.value(channelID).toUtf8().constData());
    else
        autoJoinAfterLoginLocked(instance, options);
    m_sessionEstablished = true;
    publishSessionLocked(instance, record, SessionPublishInvalidationFlag::all);
    startPollingLocked();
}

// ---------------------------------------------------------------------------
// Local audio runtime and recording (LocalAudioRuntime, ConferenceRecorder)

TeamTalkConnectionController::Error TeamTalkConnectionController::ensureDirectOutputAudioReadyLocked(TTInstance *instance)
{
    return m_audioRuntime->ensureDirectOutputAudioReadyLocked(instance);
}

void TeamTalkConnectionController::stopAdvancedMicrophoneInputLocked(TTInstance *instance)
{
    m_audioRuntime->stopAdvancedMicrophoneInputLocked(instance, QStringLiteral("destroyLocked"));
}

void TeamTalkConnectionController::publishAllIfConnectedLocked()
{
    if (m_instance && m_connectedRecord && m_sessionEstablished)
        publishSessionLocked(m_instance, *m_connectedRecord, SessionPublishInvalidationFlag::all);
}

void TeamTalkConnectionController::restartMuxedRecordingForChannelChangeLocked()
{
    if (!m_recordingMuxedActive || !m_recorder->folderPath())
        return;
    const QString folder = *m_recorder->folderPath();
    const AudioFileFormat format = m_recorder->format();
    if (m_recorder->stopMuxedLocked(m_instance))
        publishAllIfConnectedLocked();
    // The start comes two hops later, as a fresh command would; a failure is
    // kept for the status line and published, never dropped.
    DispatchQueue::mainAsync(this, [this, folder, format] {
        m_queue->async([this, folder, format] {
            if (m_shuttingDown || !m_instance || !m_connectedRecord)
                return;
            const ConferenceRecorder::MuxedStart started = m_recorder->startMuxedLocked(m_instance, folder, format);
            if (started.error)
                m_recorder->noteRestartFailureLocked(started.error->errorDescription());
            publishAllIfConnectedLocked();
        });
    });
}

bool TeamTalkConnectionController::restoreVoiceTransmissionLocked(TTInstance *instance)
{
    return m_audioRuntime->restoreVoiceTransmissionLocked(instance);
}

QString TeamTalkConnectionController::makeAudioStatusText() const
{
    return m_audioRuntime->makeAudioStatusText(m_recordingMuxedActive || m_recordingSeparateActive,
                                               m_recorder->restartFailure().has_value());
}

AudioDeviceCatalog TeamTalkConnectionController::availableAudioDevices() const
{
    AudioDeviceCatalog catalog;
    m_queue->sync([&] { catalog = m_audioRuntime->availableAudioDevicesLocked(false); });
    return catalog;
}

AudioDeviceCatalog TeamTalkConnectionController::refreshAvailableAudioDevices()
{
    AudioDeviceCatalog catalog;
    m_queue->sync([&] { catalog = m_audioRuntime->refreshAvailableAudioDevicesLocked(); });
    return catalog;
}

void TeamTalkConnectionController::activateVoiceTransmission(Completion completion)
{
    m_queue->async([this, completion = std::move(completion)] {
        if (m_shuttingDown || !m_instance || !m_connectedRecord) {
            complete(completion, TeamTalkConnectionError::connectionFailed());
            return;
        }
        if (const Error error = m_audioRuntime->activateVoiceTransmissionLocked(m_instance)) {
            complete(completion, error);
            return;
        }
        publishSessionLocked(m_instance, *m_connectedRecord, SessionPublishInvalidationFlag::all);
        DispatchQueue::mainAsync(this, [this, completion] {
            m_preferencesStore.updateLastVoiceTransmissionEnabled(true);
            if (completion)
                completion(std::nullopt);
        });
    });
}

void TeamTalkConnectionController::deactivateVoiceTransmission(Completion completion)
{
    m_queue->async([this, completion = std::move(completion)] {
        if (m_shuttingDown || !m_instance || !m_connectedRecord) {
            complete(completion, TeamTalkConnectionError::connectionFailed());
            return;
        }
        m_audioRuntime->deactivateVoiceTransmissionLocked(m_instance);
        publishSessionLocked(m_instance, *m_connectedRecord, SessionPublishInvalidationFlag::all);
        DispatchQueue::mainAsync(this, [this, completion] {
            m_preferencesStore.updateLastVoiceTransmissionEnabled(false);
            if (completion)
                completion(std::nullopt);
        });
    });
}

void TeamTalkConnectionController::requestMicrophoneAccess(std::function<void(bool)> completion)
{
    if (completion)
        DispatchQueue::mainAsync([completion] { completion(true); });
}

void TeamTalkConnectionController::setAudioDeviceChangeMonitor(AudioDeviceChangeMonitor *monitor)
{
    m_audioRuntime->setAudioDeviceChangeMonitor(monitor);
}

void TeamTalkConnectionController::applyInputGainDB(double decibels)
{
    const double gain = LocalAudioRuntime::normalizedGainDB(decibels);
    m_queue->async([this, gain] {
        if (!m_shuttingDown)
            m_audioRuntime->applyInputGainDBLocked(gain);
    });
}

void TeamTalkConnectionController::applyOutputGainDB(double decibels)
{
    const double gain = LocalAudioRuntime::normalizedGainDB(decibels);
    m_queue->async([this, gain] {
        if (!m_shuttingDown && m_instance && m_connectedRecord)
            m_audioRuntime->applyOutputGainDBLocked(m_instance, gain);
    });
}

qint32 TeamTalkConnectionController::teamTalkVolume(double decibels)
{
    return LocalAudioRuntime::teamTalkVolume(decibels);
}

int TeamTalkConnectionController::percentFromUserVolume(qint32 volume)
{
    return LocalAudioRuntime::percentFromUserVolume(volume);
}

qint32 TeamTalkConnectionController::userVolumeFromPercent(double percent)
{
    return LocalAudioRuntime::userVolumeFromPercent(percent);
}

void TeamTalkConnectionController::toggleMasterMute(std::function<void(bool)> completion)
{
    m_queue->async([this, completion = std::move(completion)] {
        if (m_shuttingDown || !m_instance)
            return;
        const bool muted = m_audioRuntime->toggleMasterMuteLocked(m_instance);
        if (completion)
            DispatchQueue::mainAsync([completion, muted] { completion(muted); });
    });
}

void TeamTalkConnectionController::toggleHearMyself(std::function<void(bool)> completion)
{
    m_queue->async([this, completion = std::move(completion)] {
        if (m_shuttingDown || !m_instance)
            return;
        const std::optional<bool> enabled = m_audioRuntime->toggleHearMyselfLocked(m_instance);
        if (enabled && completion)
            DispatchQueue::mainAsync([completion, value = *enabled] { completion(value); });
    });
}

void TeamTalkConnectionController::applyAudioPreferences(const AppPreferences &, Completion completion)
{
    // The devices and processing settings are read from the store when the
    // work runs; the caller's copy is the same record.
    m_queue->async([this, completion = std::move(completion)] {
        if (m_shuttingDown || !m_instance || !m_connectedRecord) {
            complete(completion, std::nullopt);
            return;
        }
        if (const Error error = m_audioRuntime->reinitializeAudioDevicesLocked(m_instance)) {
            complete(completion, error);
            return;
        }
        publishSessionLocked(m_instance, *m_connectedRecord, SessionPublishInvalidationFlag::all);
        complete(completion, std::nullopt);
    });
}

void TeamTalkConnectionController::restartSoundSystem(Completion completion)
{
    m_queue->async([this, completion = std::move(completion)] {
        if (m_shuttingDown) {
            complete(completion, std::nullopt);
            return;
        }
        complete(completion, m_audioRuntime->restartSoundSystemLocked(m_instance));
    });
}

void TeamTalkConnectionController::startMuxedRecording(const QUrl &folder, AudioFileFormat format,
                                                       RecordingCompletion completion)
{
    m_queue->async([this, folder, format, completion = std::move(completion)] {
        const auto finish = [completion](const std::optional<QString> &name, const Error &error) {
            if (completion)
                DispatchQueue::mainAsync([completion, name, error] { completion(name, error); });
        };
        if (m_shuttingDown || !m_instance || !m_connectedRecord) {
            finish(std::nullopt, TeamTalkConnectionError::connectionFailed());
            return;
        }
        const ConferenceRecorder::MuxedStart started =
            m_recorder->startMuxedLocked(m_instance, folder.toLocalFile(), format);
        if (started.error) {
            finish(std::nullopt, started.error);
            return;
        }
        publishSessionLocked(m_instance, *m_connectedRecord, SessionPublishInvalidationFlag::all);
        finish(started.fileName, std::nullopt);
    });
}

void TeamTalkConnectionController::stopMuxedRecording(std::function<void()> completion)
{
    m_queue->async([this, completion = std::move(completion)] {
        if (!m_shuttingDown && m_recorder->stopMuxedLocked(m_instance) && m_connectedRecord)
            publishSessionLocked(m_instance, *m_connectedRecord, SessionPublishInvalidationFlag::all);
        if (completion)
            DispatchQueue::mainAsync(completion);
    });
}

void TeamTalkConnectionController::startSeparateRecording(const QUrl &folder, AudioFileFormat format,
                                                          Completion completion)
{
    runCommand(std::move(completion), [this, folder, format](TTInstance *instance, const SavedServerRecord &record) {
        QList<qint32> userIDs;
        for (const User &user : fetchServerUsersLocked(instance))
            userIDs.append(user.nUserID);
        userIDs.append(TT_LOCAL_USERID);
        if (const Error error = m_recorder->startSeparateLocked(instance, userIDs, folder.toLocalFile(), format))
            return error;
        publishSessionLocked(instance, record, SessionPublishInvalidationFlag::all);
        return Error();
    });
}

void TeamTalkConnectionController::stopSeparateRecording(std::function<void()> completion)
{
    m_queue->async([this, completion = std::move(completion)] {
        if (!m_shuttingDown && m_instance && m_recordingSeparateActive) {
            QList<qint32> userIDs;
            for (const User &user : fetchServerUsersLocked(m_instance))
                userIDs.append(user.nUserID);
            userIDs.append(TT_LOCAL_USERID);
            if (m_recorder->stopSeparateLocked(m_instance, userIDs) && m_connectedRecord)
                publishSessionLocked(m_instance, *m_connectedRecord, SessionPublishInvalidationFlag::all);
        }
        if (completion)
            DispatchQueue::mainAsync(completion);
    });
}

QString TeamTalkConnectionController::recordingTimestamp()
{
    return ConferenceRecorder::recordingTimestamp();
}

// ---------------------------------------------------------------------------
// Channel operations

void TeamTalkConnectionController::runInstanceCommand(Completion completion, TeamTalkConnectionError missingError,
                                                      std::function<Error(TTInstance *)> work)
{
    m_queue->async([this, completion = std::move(completion), missingError, work = std::move(work)] {
        if (m_shuttingDown || !m_instance) {
            complete(completion, missingError);
            return;
        }
        complete(completion, work(m_instance));
    });
}

TeamTalkConnectionController::Error TeamTalkConnectionController::waitUnderJoinSuppressionLocked(TTInstance *instance,
                                                                                                 qint32 commandID)
{
    m_joinSuppression.begin();
    const Error error = waitForCommandCompletionLocked(instance, commandID);
    m_joinSuppression.end();
    return error;
}

std::optional<ChannelInfo> TeamTalkConnectionController::channelInfo(qint32 channelID) const
{
    return m_queue->syncResult<std::optional<ChannelInfo>>([&]() -> std::optional<ChannelInfo> {
        Channel channel = zeroed<Channel>();
        if (!m_instance || !TT_GetChannel(m_instance, channelID, &channel))
            return std::nullopt;
        ChannelInfo info;
        info.id = channel.nChannelID;
        info.parentID = channel.nParentID;
        info.name = TeamTalkText::read(channel.szName);
        info.topic = TeamTalkText::read(channel.szTopic);
        info.password = TeamTalkText::read(channel.szPassword);
        info.maxUsers = channel.nMaxUsers;
        info.isPermanent = channel.uChannelType & 0x1;
        info.isSoloTransmit = channel.uChannelType & 0x2;
        info.isNoVoiceActivation = channel.uChannelType & 0x10;
        info.isNoRecording = channel.uChannelType & 0x20;
        if (channel.audiocodec.nCodec == OPUS_CODEC) {
            const OpusCodec &opus = channel.audiocodec.opus;
            info.opusCodec = OpusCodecSettings{opus.nChannels, opus.nSampleRate, opus.nBitRate, opus.nApplication};
        }
        return info;
    });
}

void TeamTalkConnectionController::joinChannel(qint32 channelID, const QString &password, Completion completion)
{
    runCommand(std::move(completion),
               [this, channelID, password](TTInstance *instance, const SavedServerRecord &record) -> Error {
                   const qint32 commandID =
                       TT_DoJoinChannelByID(instance, channelID, password.toUtf8().constData());
                   if (commandID < 1)
                       return TeamTalkConnectionError::connectionFailed();
                   if (const Error error = waitUnderJoinSuppressionLocked(instance, commandID))
                       return error;
                   m_channelPasswords.insert(channelID, password);
                   appendJoinedChannelHistoryLocked(channelID, instance);
                   saveLastChannelLocked(channelID, instance);
                   publishSessionLocked(instance, record, SessionPublishInvalidationFlag::all);
                   return std::nullopt;
               });
}

void TeamTalkConnectionController::leaveCurrentChannel(Completion completion)
{
    runCommand(std::move(completion), [this](TTInstance *instance, const SavedServerRecord &record) -> Error {
        const qint32 commandID = TT_DoLeaveChannel(instance);
        const qint32 leftChannelID = TT_GetMyChannelID(instance);
        if (commandID < 1)
            return TeamTalkConnectionError::connectionFailed();
        if (const Error error = waitUnderJoinSuppressionLocked(instance, commandID))
            return error;
        if (leftChannelID > 0)
            appendLeftChannelHistoryLocked(leftChannelID, instance);
        publishSessionLocked(instance, record, SessionPublishInvalidationFlag::all);
        return std::nullopt;
    });
}

void TeamTalkConnectionController::createChannel(qint32 parentID, const ChannelProperties &properties,
                                                 bool joinAfterCreate, Completion completion)
{
    runCommand(std::move(completion), [this, parentID, properties, joinAfterCreate](
                                          TTInstance *instance, const SavedServerRecord &record) -> Error {
        Channel channel = zeroed<Channel>();
        channel.nParentID = parentID;
        copyText(properties.name, channel.szName);
        copyText(properties.topic, channel.szTopic);
        copyText(properties.password, channel.szPassword);
        channel.nMaxUsers = properties.maxUsers;
        channel.uChannelType = channelFlags(properties);
        if (properties.opusCodec) {
            channel.audiocodec = ChannelCodecEditor::forCreation(*properties.opusCodec);
            if (const std::optional<QString> invalid = ChannelCodecEditor::validationError(channel.audiocodec))
                return TeamTalkConnectionError::internalError(*invalid);
        } else {
            Channel parent = zeroed<Channel>();
            if (TT_GetChannel(instance, parentID, &parent))
                channel.audiocodec = parent.audiocodec;
        }

        if (joinAfterCreate) {
            const qint32 commandID = TT_DoJoinChannel(instance, &channel);
            if (commandID < 1)
                return TeamTalkConnectionError::connectionFailed();
            if (const Error error = waitUnderJoinSuppressionLocked(instance, commandID))
                return error;
            m_channelPasswords.insert(TT_GetMyChannelID(instance), properties.password);
        } else {
            const qint32 commandID = TT_DoMakeChannel(instance, &channel);
            if (const Error error = awaitAcceptedCommandLocked(instance, commandID))
                return error;
        }
        publishSessionLocked(instance, record, SessionPublishInvalidationFlag::all);
        return std::nullopt;
    });
}

void TeamTalkConnectionController::updateChannel(qint32 channelID, const ChannelProperties &properties,
                                                 Completion completion)
{
    runCommand(std::move(completion),
               [this, channelID, properties](TTInstance *instance, const SavedServerRecord &record) -> Error {
                   Channel channel = zeroed<Channel>();
                   if (!TT_GetChannel(instance, channelID, &channel))
                       return TeamTalkConnectionError::connectionFailed();
                   copyText(properties.name, channel.szName);
                   copyText(properties.topic, channel.szTopic);
                   copyText(properties.password, channel.szPassword);
                   channel.nMaxUsers = properties.maxUsers;
                   channel.uChannelType = (channel.uChannelType & ~channelFlagBits) | channelFlags(properties);
                   if (properties.opusCodec) {
                       channel.audiocodec = ChannelCodecEditor::forUpdate(channel.audiocodec, *properties.opusCodec);
                       if (const std::optional<QString> invalid =
                               ChannelCodecEditor::validationError(channel.audiocodec))
                           return TeamTalkConnectionError::internalError(*invalid);
                   }
                   const qint32 commandID = TT_DoUpdateChannel(instance, &channel);
                   if (const Error error = awaitAcceptedCommandLocked(instance, commandID))
                       return error;
                   publishSessionLocked(instance, record, SessionPublishInvalidationFlag::all);
                   return std::nullopt;
               });
}

void TeamTalkConnectionController::deleteChannel(qint32 channelID, Completion completion)
{
    runCommand(std::move(completion),
               [this, channelID](TTInstance *instance, const SavedServerRecord &record) -> Error {
                   const qint32 commandID = TT_DoRemoveChannel(instance, channelID);
                   if (const Error error = awaitAcceptedCommandLocked(instance, commandID))
                       return error;
                   publishSessionLocked(instance, record, SessionPublishInvalidationFlag::all);
                   return std::nullopt;
               });
}

// ---------------------------------------------------------------------------
// Per-user commands and subscriptions

void TeamTalkConnectionController::kickUser(qint32 userID, qint32 channelID, Completion completion)
{
    runInstanceCommand(std::move(completion), TeamTalkConnectionError::sdkUnavailable(),
                       [this, userID, channelID](TTInstance *instance) -> Error {
                           const qint32 commandID = TT_DoKickUser(instance, userID, channelID);
                           if (commandID < 1)
                               return TeamTalkConnectionError::internalError(
                                   qtTrId("connectedServer.action.kickFailed"));
                           return waitForCommandCompletionLocked(instance, commandID);
                       });
}

void TeamTalkConnectionController::kickAndBanUser(qint32 userID, quint32 banTypes, Completion completion)
{
    runInstanceCommand(std::move(completion), TeamTalkConnectionError::sdkUnavailable(),
                       [this, userID, banTypes](TTInstance *instance) -> Error {
                           // The kick goes out whatever became of the ban; each
                           // answer is awaited before the next request, as the
                           // wait only knows one command.
                           const qint32 banID = TT_DoBanUserEx(instance, userID, banTypes);
                           const Error banError = banID < 1 ? Error() : waitForCommandCompletionLocked(instance, banID);
                           const qint32 kickID = TT_DoKickUser(instance, userID, 0);
                           const Error kickError =
                               kickID < 1 ? Error() : waitForCommandCompletionLocked(instance, kickID);
                           if (banID < 1 || kickID < 1)
                               return TeamTalkConnectionError::internalError(QStringLiteral("kickAndBanUser failed"));
                           return banError ? banError : kickError;
                       });
}

void TeamTalkConnectionController::moveUser(qint32 userID, qint32 channelID, Completion completion)
{
    runInstanceCommand(std::move(completion), TeamTalkConnectionError::sdkUnavailable(),
                       [this, userID, channelID](TTInstance *instance) -> Error {
                           const qint32 commandID = TT_DoMoveUser(instance, userID, channelID);
                           if (commandID < 1)
                               return TeamTalkConnectionError::internalError(
                                   qtTrId("connectedServer.action.moveFailed"));
                           return waitForCommandCompletionLocked(instance, commandID);
                       });
}

void TeamTalkConnectionController::channelOp(qint32 userID, qint32 channelID, bool makeOperator,
                                             Completion completion)
{
    runInstanceCommand(std::move(completion), TeamTalkConnectionError::sdkUnavailable(),
                       [this, userID, channelID, makeOperator](TTInstance *instance) -> Error {
                           const qint32 commandID =
                               TT_DoChannelOp(instance, userID, channelID, makeOperator ? TRUE : FALSE);
                           if (commandID < 1)
                               return TeamTalkConnectionError::internalError(qtTrId("connectedServer.op.error"));
                           return waitForCommandCompletionLocked(instance, commandID);
                       });
}

void TeamTalkConnectionController::channelOpEx(qint32 userID, qint32 channelID, const QString &password,
                                               bool makeOperator, Completion completion)
{
    runInstanceCommand(std::move(completion), TeamTalkConnectionError::sdkUnavailable(),
                       [this, userID, channelID, password, makeOperator](TTInstance *instance) -> Error {
                           const qint32 commandID = TT_DoChannelOpEx(instance, userID, channelID,
                                                                     password.toUtf8().constData(),
                                                                     makeOperator ? TRUE : FALSE);
                           if (commandID < 1)
                               return TeamTalkConnectionError::internalError(qtTrId("connectedServer.op.error"));
                           return waitForCommandCompletionLocked(instance, commandID);
                       });
}

bool TeamTalkConnectionController::hasOperatorEnableRight() const
{
    return m_queue->syncResult<bool>(
        [&] { return m_instance && (TT_GetMyUserRights(m_instance) & USERRIGHT_OPERATOR_ENABLE) != 0; });
}

void TeamTalkConnectionController::muteUser(qint32 userID, bool mute, std::function<void(bool)> completion)
{
    m_queue->async([this, userID, mute, completion = std::move(completion)] {
        if (m_shuttingDown || !m_instance)
            return;
        TT_SetUserMute(m_instance, userID, STREAMTYPE_VOICE, mute ? TRUE : FALSE);
        TT_PumpMessage(m_instance, TT_EVENT_USER_STATECHANGE, userID);
        if (completion)
            DispatchQueue::mainAsync([completion, mute] { completion(mute); });
    });
}

void TeamTalkConnectionController::setUserVoiceVolume(qint32 userID, const QString &username, qint32 volume)
{
    if (!username.isEmpty())
        m_userVolumeStore->setVolume(volume, username);
    setUserVoiceVolumeImmediate(userID, volume);
}

void TeamTalkConnectionController::setUserVoiceVolumeImmediate(qint32 userID, qint32 volume)
{
    m_queue->async([this, userID, volume] {
        if (!m_shuttingDown && m_instance)
            TT_SetUserVolume(m_instance, userID, STREAMTYPE_VOICE, volume);
    });
}

void TeamTalkConnectionController::setUserStereo(qint32 userID, bool leftSpeaker, bool rightSpeaker)
{
    m_queue->async([this, userID, leftSpeaker, rightSpeaker] {
        if (!m_shuttingDown && m_instance)
            TT_SetUserStereo(m_instance, userID, STREAMTYPE_VOICE, leftSpeaker ? TRUE : FALSE,
                             rightSpeaker ? TRUE : FALSE);
    });
}

void TeamTalkConnectionController::getUserStereo(qint32 userID, std::function<void(bool, bool)> completion)
{
    m_queue->async([this, userID, completion = std::move(completion)] {
        bool left = true;
        bool right = true;
        User user = zeroed<User>();
        if (!m_shuttingDown && m_instance && TT_GetUser(m_instance, userID, &user)) {
            left = user.stereoPlaybackVoice[0] != 0;
            right = user.stereoPlaybackVoice[1] != 0;
        }
        if (completion)
            DispatchQueue::mainAsync([completion, left, right] { completion(left, right); });
    });
}

std::optional<UserStatistics> TeamTalkConnectionController::getUserStatistics(qint32 userID) const
{
    return m_queue->syncResult<std::optional<UserStatistics>>([&]() -> std::optional<UserStatistics> {
        UserStatistics statistics = zeroed<UserStatistics>();
        if (!m_instance || !TT_GetUserStatistics(m_instance, userID, &statistics))
            return std::nullopt;
        return statistics;
    });
}

void TeamTalkConnectionController::updateObservedSubscriptionStateLocked(UserSubscriptionOption option, bool enabled,
                                                                         qint32 userID)
{
    m_observedSubscriptionStates[userID][option] = enabled;
}

void TeamTalkConnectionController::setSubscription(UserSubscriptionOption option, const QList<qint32> &userIDs,
                                                   bool enabled, Completion completion)
{
    runCommand(std::move(completion),
               [this, option, userIDs, enabled](TTInstance *instance, const SavedServerRecord &record) -> Error {
                   QList<qint32> ids = userIDs;
                   std::sort(ids.begin(), ids.end());
                   ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
                   if (ids.isEmpty())
                       return TeamTalkConnectionError::internalError(qtTrId("subscriptions.error.noSelectedUser"));
                   const Subscriptions bit = static_cast<Subscriptions>(sdkBit(option));
                   for (const qint32 id : ids) {
                       const qint32 commandID =
                           enabled ? TT_DoSubscribe(instance, id, bit) : TT_DoUnsubscribe(instance, id, bit);
                       if (commandID < 1)
                           return TeamTalkConnectionError::internalError(qtTrId("subscriptions.error.updateFailed"));
                       if (const Error error = waitForCommandCompletionLocked(instance, commandID))
                           return error;
                       const QString name = displayNameLocked(id, instance);
                       updateObservedSubscriptionStateLocked(option, enabled, id);
                       appendSubscriptionHistoryLocked(option, name, enabled, id);
                   }
                   publishSessionLocked(instance, record, SessionPublishInvalidationFlag::all);
                   return std::nullopt;
               });
}

void TeamTalkConnectionController::applyDefaultSubscriptionPreferences()
{
    m_queue->async([this] {
        if (m_shuttingDown || !m_instance || !m_connectedRecord)
            return;
        applyDefaultSubscriptionPreferencesLocked(m_instance, preferences());
        publishSessionLocked(m_instance, *m_connectedRecord, SessionPublishInvalidationFlag::all);
    });
}

void TeamTalkConnectionController::applyDefaultSubscriptionPreferencesLocked(TTInstance *instance)
{
    applyDefaultSubscriptionPreferencesLocked(instance, preferences());
}

void TeamTalkConnectionController::applyDefaultSubscriptionPreferencesLocked(TTInstance *instance, qint32 userID)
{
    applyDefaultSubscriptionPreferencesLocked(instance, userID, preferences());
}

void TeamTalkConnectionController::applyDefaultSubscriptionPreferencesLocked(TTInstance *instance,
                                                                             const AppPreferences &prefs)
{
    const qint32 ownID = TT_GetMyUserID(instance);
    for (const User &user : fetchServerUsersLocked(instance)) {
        if (user.nUserID != ownID)
            applyDefaultSubscriptionPreferencesLocked(instance, user.nUserID, prefs);
    }
}

void TeamTalkConnectionController::applyDefaultSubscriptionPreferencesLocked(TTInstance *instance, qint32 userID,
                                                                             const AppPreferences &prefs)
{
    quint32 on = 0;
    quint32 off = 0;
    for (UserSubscriptionOption option : allUserSubscriptionOptions()) {
        const bool enabled = isSubscriptionEnabledByDefault(prefs, option);
        (enabled ? on : off) |= sdkBit(option);
        updateObservedSubscriptionStateLocked(option, enabled, userID);
    }
    if (off != 0)
        TT_DoUnsubscribe(instance, userID, static_cast<Subscriptions>(off));
    if (on != 0)
        TT_DoSubscribe(instance, userID, static_cast<Subscriptions>(on));
}

// ---------------------------------------------------------------------------
// Channel files and transfers

void TeamTalkConnectionController::sendFile(qint32 channelID, const QString &localPath, Completion completion)
{
    runInstanceCommand(std::move(completion), TeamTalkConnectionError::connectionFailed(),
                       [this, channelID, localPath](TTInstance *instance) -> Error {
                           const qint32 commandID = TT_DoSendFile(instance, channelID, localPath.toUtf8().constData());
                           if (commandID < 1)
                               return TeamTalkConnectionError::internalError(qtTrId("files.error.uploadFailed"));
                           // The server answers before any byte moves.
                           return waitForCommandCompletionLocked(instance, commandID);
                       });
}

void TeamTalkConnectionController::receiveFile(qint32 channelID, qint32 fileID, const QString &localPath,
                                               Completion completion)
{
    runInstanceCommand(
        std::move(completion), TeamTalkConnectionError::connectionFailed(),
        [this, channelID, fileID, localPath](TTInstance *instance) -> Error {
            QString destination = localPath;
            if (QFileInfo(localPath).isDir()) {
                // The server's name must not lead the file out of the folder.
                const QList<RemoteFile> files = fetchSdkListing<RemoteFile>(
                    [instance, channelID](RemoteFile *buffer, INT32 *count) {
                        return TT_GetChannelFiles(instance, channelID, buffer, count);
                    });
                const auto file = std::find_if(files.cbegin(), files.cend(),
                                               [fileID](const RemoteFile &f) { return f.nFileID == fileID; });
                if (file == files.cend())
                    return TeamTalkConnectionError::internalError(qtTrId("files.error.downloadFailed"));
                destination = SafeFileName::pathInFolder(localPath, TeamTalkText::read(file->szFileName));
            }
            const qint32 commandID = TT_DoRecvFile(instance, channelID, fileID, destination.toUtf8().constData());
            if (commandID < 1)
                return TeamTalkConnectionError::internalError(qtTrId("files.error.downloadFailed"));
            return waitForCommandCompletionLocked(instance, commandID);
        });
}

void TeamTalkConnectionController::deleteChannelFile(qint32 channelID, qint32 fileID, Completion completion)
{
    runInstanceCommand(std::move(completion), TeamTalkConnectionError::connectionFailed(),
                       [this, channelID, fileID](TTInstance *instance) -> Error {
                           const qint32 commandID = TT_DoDeleteFile(instance, channelID, fileID);
                           if (commandID < 1)
                               return TeamTalkConnectionError::internalError(qtTrId("files.error.deleteFailed"));
                           return waitForCommandCompletionLocked(instance, commandID);
                       });
}

void TeamTalkConnectionController::cancelFileTransfer(qint32 transferID)
{
    m_queue->async([this, transferID] {
        if (m_shuttingDown || !m_instance)
            return;
        if (TT_CancelFileTransfer(m_instance, transferID))
            return; // The SDK ends the transfer with a failed event.
        // The SDK no longer knows the transfer: its last event may still wait
        // in the queue, so take that first; an entry left then would stay in
        // the table for good, so it ends here as failed.
        drainMessagesLocked();
        if (!m_instance || !m_activeTransferProgress.contains(transferID))
            return;
        FileTransfer info = zeroed<FileTransfer>();
        if (TT_GetFileTransferInfo(m_instance, transferID, &info))
            return;
        const FileTransferProgress progress = m_activeTransferProgress.take(transferID);
        const QString name = progress.fileName;
        const bool isDownload = progress.isDownload;
        deliver([this, name, isDownload](TeamTalkConnectionControllerDelegate &delegate) {
            delegate.didFinishFileTransfer(*this, name, isDownload, false);
        });
        if (m_connectedRecord)
            publishActiveTransfersLocked(TT_GetMyChannelID(m_instance));
    });
}

bool TeamTalkConnectionController::handleFileTransferEventLocked(const FileTransfer &transfer)
{
    const QString name = TeamTalkText::read(transfer.szRemoteFileName);
    const bool isDownload = transfer.bInbound != 0;
    switch (transfer.nStatus) {
    case FILETRANSFER_ACTIVE: {
        FileTransferProgress progress;
        progress.transferID = transfer.nTransferID;
        progress.fileName = name;
        progress.transferred = transfer.nTransferred;
        progress.total = transfer.nFileSize;
        progress.isDownload = isDownload;
        m_activeTransferProgress.insert(transfer.nTransferID, progress);
        return true;
    }
    case FILETRANSFER_FINISHED:
    case FILETRANSFER_ERROR: {
        const bool success = transfer.nStatus == FILETRANSFER_FINISHED;
        m_activeTransferProgress.remove(transfer.nTransferID);
        if (success)
            SoundPlayer::shared().play(NotificationSound::fileTxComplete);
        deliver([this, name, isDownload, success](TeamTalkConnectionControllerDelegate &delegate) {
            delegate.didFinishFileTransfer(*this, name, isDownload, success);
        });
        return true;
    }
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------
// User accounts and bans

UserAccount TeamTalkConnectionController::makeSDKAccount(const UserAccountProperties &account)
{
    UserAccount record = zeroed<UserAccount>();
    TeamTalkText::copy(account.username, record.szUsername);
    TeamTalkText::copy(account.password, record.szPassword);
    TeamTalkText::copy(account.note, record.szNote);
    TeamTalkText::copy(account.initChannel, record.szInitChannel);
    record.uUserType = sdkUserType(account.userType);
    record.uUserRights = account.userRights;
    record.nAudioCodecBpsLimit = account.audioBpsLimit;
    record.nCommandsLimit = account.commandsLimit;
    record.nCommandsIntervalMSec = account.commandsIntervalMSec;
    return record;
}

UserAccountProperties TeamTalkConnectionController::makeUserAccountProperties(const UserAccount &record)
{
    UserAccountProperties account;
    account.username = TeamTalkText::read(record.szUsername);
    account.password = TeamTalkText::read(record.szPassword);
    account.userType = userAccountTypeFromSdk(record.uUserType);
    account.userRights = record.uUserRights;
    account.initChannel = TeamTalkText::read(record.szInitChannel);
    account.note = TeamTalkText::read(record.szNote);
    account.audioBpsLimit = record.nAudioCodecBpsLimit;
    account.commandsLimit = record.nCommandsLimit;
    account.commandsIntervalMSec = record.nCommandsIntervalMSec;
    account.lastLoginTime = TeamTalkText::read(record.szLastLoginTime);
    return account;
}

BannedUser TeamTalkConnectionController::makeSDKBan(const BannedUserProperties &ban)
{
    BannedUser record = zeroed<BannedUser>();
    TeamTalkText::copy(ban.ipAddress, record.szIPAddress);
    TeamTalkText::copy(ban.username, record.szUsername);
    TeamTalkText::copy(ban.channelPath, record.szChannelPath);
    record.uBanTypes = ban.banTypes;
    return record;
}

BannedUserProperties TeamTalkConnectionController::makeBannedUserProperties(const BannedUser &record)
{
    BannedUserProperties ban;
    ban.ipAddress = TeamTalkText::read(record.szIPAddress);
    ban.channelPath = TeamTalkText::read(record.szChannelPath);
    ban.banTime = TeamTalkText::read(record.szBanTime);
    ban.nickname = TeamTalkText::read(record.szNickname);
    ban.username = TeamTalkText::read(record.szUsername);
    ban.banTypes = record.uBanTypes;
    ban.owner = TeamTalkText::read(record.szOwner);
    return ban;
}

void TeamTalkConnectionController::listUserAccounts()
{
    m_queue->async([this] {
        if (m_shuttingDown || !m_instance)
            return;
        const qint32 commandID = TT_DoListUserAccounts(m_instance, 0, 100000);
        if (commandID < 1)
            return;
        m_pendingUserAccounts.clear();
        m_listUserAccountsCmdID = commandID;
    });
}

void TeamTalkConnectionController::listBans()
{
    m_queue->async([this] {
        if (m_shuttingDown || !m_instance)
            return;
        const qint32 commandID = TT_DoListBans(m_instance, 0, 0, 100000);
        if (commandID < 1)
            return;
        m_pendingBannedUsers.clear();
        m_listBansCmdID = commandID;
    });
}

void TeamTalkConnectionController::handleListingEventLocked(const TTMessage &message)
{
    switch (message.nEvent) {
    case TT_EVENT_USERACCOUNT:
        m_pendingUserAccounts.append(makeUserAccountProperties(message.useraccount));
        break;
    case TT_EVENT_BANNEDUSER:
        m_pendingBannedUsers.append(makeBannedUserProperties(message.banneduser));
        break;
    case TT_EVENT_CMD_SUCCESS:
        if (message.nSource == m_listUserAccountsCmdID) {
            const QList<UserAccountProperties> accounts = std::exchange(m_pendingUserAccounts, {});
            m_listUserAccountsCmdID = -1;
            deliver([this, accounts](TeamTalkConnectionControllerDelegate &delegate) {
                delegate.didReceiveUserAccounts(*this, accounts);
            });
        } else if (message.nSource == m_listBansCmdID) {
            const QList<BannedUserProperties> bans = std::exchange(m_pendingBannedUsers, {});
            m_listBansCmdID = -1;
            deliver([this, bans](TeamTalkConnectionControllerDelegate &delegate) {
                delegate.didReceiveBannedUsers(*this, bans);
            });
        }
        break;
    default:
        break;
    }
}

void TeamTalkConnectionController::createUserAccount(const UserAccountProperties &account, Completion completion)
{
    runInstanceCommand(std::move(completion), TeamTalkConnectionError::sdkUnavailable(),
                       [this, account](TTInstance *instance) -> Error {
                           const UserAccount record = makeSDKAccount(account);
                           const qint32 commandID = TT_DoNewUserAccount(instance, &record);
                           if (commandID < 1)
                               return TeamTalkConnectionError::internalError(
                                   QStringLiteral("createUserAccount failed"));
                           return waitForCommandCompletionLocked(instance, commandID);
                       });
}

void TeamTalkConnectionController::updateUserAccount(const QString &originalUsername,
                                                     const UserAccountProperties &updated, Completion completion)
{
    runInstanceCommand(
        std::move(completion), TeamTalkConnectionError::sdkUnavailable(),
        [this, originalUsername, updated](TTInstance *instance) -> Error {
            QString refusal;
            const std::optional<QList<AccountEditPlan::Step>> steps =
                AccountEditPlan::steps(originalUsername, updated, &refusal);
            if (!steps)
                return TeamTalkConnectionError::internalError(refusal);
            if (steps->contains(AccountEditPlan::Step::deleteOriginal)) {
                // Creating under a taken name would overwrite that account.
                bool taken = false;
                if (const Error error = findUserAccountLocked(instance, updated.username, &taken))
                    return error;
                if (taken)
                    return TeamTalkConnectionError::internalError(qtTrId("accounts.error.usernameTaken"));
            }
            for (const AccountEditPlan::Step step : *steps) {
                if (step == AccountEditPlan::Step::createUpdated) {
                    const UserAccount record = makeSDKAccount(updated);
                    const qint32 commandID = TT_DoNewUserAccount(instance, &record);
                    if (commandID < 1)
                        return TeamTalkConnectionError::internalError(
                            QStringLiteral("updateUserAccount create failed"));
                    if (const Error error = waitForCommandCompletionLocked(instance, commandID))
                        return error;
                } else {
                    const qint32 commandID =
                        TT_DoDeleteUserAccount(instance, originalUsername.toUtf8().constData());
                    if (commandID < 1)
                        return TeamTalkConnectionError::internalError(QStringLiteral("deleteUserAccount failed"));
                    if (const Error error = waitForCommandCompletionLocked(instance, commandID))
                        return error;
                }
            }
            return std::nullopt;
        });
}

TeamTalkConnectionController::Error TeamTalkConnectionController::findUserAccountLocked(TTInstance *instance,
                                                                                      const QString &username,
                                                                                      bool *exists)
{
    *exists = false;
    const qsizetype start = m_deferredMessages.size();
    const qint32 commandID = TT_DoListUserAccounts(instance, 0, 100000);
    if (const Error error = awaitAcceptedCommandLocked(instance, commandID))
        return error;
    // The wait set the rows aside. The server answers in order, so the rows
    // of this listing are those after the last other answer set aside with them.
    qsizetype first = start;
    for (qsizetype i = start; i < m_deferredMessages.size(); ++i)
        if (m_deferredMessages.at(i).nEvent == TT_EVENT_CMD_SUCCESS)
            first = i + 1;
    for (qsizetype i = m_deferredMessages.size() - 1; i >= first; --i) {
        const TTMessage &message = m_deferredMessages.at(i);
        if (message.nEvent != TT_EVENT_USERACCOUNT)
            continue;
        if (TeamTalkText::read(message.useraccount.szUsername) == username)
            *exists = true;
        m_deferredMessages.removeAt(i);
    }
    return std::nullopt;
}

void TeamTalkConnectionController::deleteUserAccount(const QString &username, Completion completion)
{
    runInstanceCommand(std::move(completion), TeamTalkConnectionError::sdkUnavailable(),
                       [this, username](TTInstance *instance) -> Error {
                           const qint32 commandID = TT_DoDeleteUserAccount(instance, username.toUtf8().constData());
                           if (commandID < 1)
                               return TeamTalkConnectionError::internalError(
                                   QStringLiteral("deleteUserAccount failed"));
                           return waitForCommandCompletionLocked(instance, commandID);
                       });
}

void TeamTalkConnectionController::addBan(const BannedUserProperties &ban, Completion completion)
{
    runInstanceCommand(std::move(completion), TeamTalkConnectionError::sdkUnavailable(),
                       [this, ban](TTInstance *instance) -> Error {
                           const BannedUser record = makeSDKBan(ban);
                           const qint32 commandID = TT_DoBan(instance, &record);
                           if (commandID < 1)
                               return TeamTalkConnectionError::internalError(QStringLiteral("addBan failed"));
                           return waitForCommandCompletionLocked(instance, commandID);
                       });
}

void TeamTalkConnectionController::removeBan(const BannedUserProperties &ban, Completion completion)
{
    runInstanceCommand(std::move(completion), TeamTalkConnectionError::sdkUnavailable(),
                       [this, ban](TTInstance *instance) -> Error {
                           const BannedUser record = makeSDKBan(ban);
                           const qint32 commandID = TT_DoUnBanUserEx(instance, &record);
                           if (commandID < 1)
                               return TeamTalkConnectionError::internalError(QStringLiteral("removeBan failed"));
                           return waitForCommandCompletionLocked(instance, commandID);
                       });
}

// ---------------------------------------------------------------------------
// Server properties, configuration and statistics

std::optional<ServerPropertiesData> TeamTalkConnectionController::getServerProperties() const
{
    return m_queue->syncResult<std::optional<ServerPropertiesData>>([&]() -> std::optional<ServerPropertiesData> {
        ServerProperties record = zeroed<ServerProperties>();
        if (!m_instance || !TT_GetServerProperties(m_instance, &record))
            return std::nullopt;
        ServerPropertiesData data;
        data.name = TeamTalkText::read(record.szServerName);
        data.motdRaw = TeamTalkText::read(record.szMOTDRaw);
        data.maxUsers = record.nMaxUsers;
        data.userTimeout = record.nUserTimeout;
        data.loginDelayMSec = record.nLoginDelayMSec;
        data.maxLoginAttempts = record.nMaxLoginAttempts;
        data.maxLoginsPerIPAddress = record.nMaxLoginsPerIPAddress;
        data.autoSave = record.bAutoSave != 0;
        data.maxVoiceTxPerSecond = record.nMaxVoiceTxPerSecond;
        data.maxVideoCaptureTxPerSecond = record.nMaxVideoCaptureTxPerSecond;
        data.maxMediaFileTxPerSecond = record.nMaxMediaFileTxPerSecond;
        data.maxDesktopTxPerSecond = record.nMaxDesktopTxPerSecond;
        data.maxTotalTxPerSecond = record.nMaxTotalTxPerSecond;
        return data;
    });
}

void TeamTalkConnectionController::updateServerProperties(const ServerPropertiesData &data, Completion completion)
{
    runInstanceCommand(std::move(completion), TeamTalkConnectionError::connectionFailed(),
                       [this, data](TTInstance *instance) -> Error {
                           ServerProperties record = zeroed<ServerProperties>();
                           if (!TT_GetServerProperties(instance, &record))
                               return TeamTalkConnectionError::connectionFailed();
                           copyText(data.name, record.szServerName);
                           copyText(data.motdRaw, record.szMOTDRaw);
                           record.nMaxUsers = data.maxUsers;
                           record.nUserTimeout = data.userTimeout;
                           record.nLoginDelayMSec = data.loginDelayMSec;
                           record.nMaxLoginAttempts = data.maxLoginAttempts;
                           record.nMaxLoginsPerIPAddress = data.maxLoginsPerIPAddress;
                           record.bAutoSave = data.autoSave ? 1 : 0;
                           record.nMaxVoiceTxPerSecond = data.maxVoiceTxPerSecond;
                           record.nMaxVideoCaptureTxPerSecond = data.maxVideoCaptureTxPerSecond;
                           record.nMaxMediaFileTxPerSecond = data.maxMediaFileTxPerSecond;
                           record.nMaxDesktopTxPerSecond = data.maxDesktopTxPerSecond;
                           record.nMaxTotalTxPerSecond = data.maxTotalTxPerSecond;
                           const qint32 commandID = TT_DoUpdateServer(instance, &record);
                           if (commandID < 1)
                               return TeamTalkConnectionError::connectionFailed();
                           return waitForCommandCompletionLocked(instance, commandID);
                       });
}

void TeamTalkConnectionController::saveServerConfig(Completion completion)
{
    runInstanceCommand(std::move(completion), TeamTalkConnectionError::connectionFailed(),
                       [this](TTInstance *instance) -> Error {
                           const qint32 commandID = TT_DoSaveConfig(instance);
                           if (commandID < 1)
                               return TeamTalkConnectionError::connectionFailed();
                           return waitForCommandCompletionLocked(instance, commandID);
                       });
}

void TeamTalkConnectionController::queryServerStats()
{
    m_queue->async([this] {
        if (!m_shuttingDown && m_instance)
            TT_DoQueryServerStats(m_instance);
    });
}

std::optional<ClientStatistics> TeamTalkConnectionController::getClientStatistics() const
{
    return m_queue->syncResult<std::optional<ClientStatistics>>([&]() -> std::optional<ClientStatistics> {
        ClientStatistics statistics = zeroed<ClientStatistics>();
        if (!m_instance || !TT_GetClientStatistics(m_instance, &statistics))
            return std::nullopt;
        return statistics;
    });
}
