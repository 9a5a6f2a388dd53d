#include "TeamTalkConnectionController.h"

#include "AppPreferencesStore.h"
#include "AudioLogger.h"
#include "DispatchQueue.h"
#include "InternalErrorHistory.h"
#include "LastChannelStore.h"
#include "SessionTreeBuilder.h"
#include "SoundPlayer.h"
#include "StatusWord.h"
#include "SystemIdleTime.h"
#include "TeamTalkText.h"
#include "TextMessageSplitter.h"
#include "UserDefaults.h"
#include "UserVolumeStore.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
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
    INT32 count = 0;
    if (!TT_GetServerChannels(instance, nullptr, &count) || count <= 0)
        return {};
    QList<Channel> channels(count, zeroed<Channel>());
    INT32 filled = count;
    if (!TT_GetServerChannels(instance, channels.data(), &filled))
        return {};
    channels.resize(qBound(0, filled, count));
    return channels;
}

QList<User> TeamTalkConnectionController::fetchServerUsersLocked(TTInstance *instance) const
{
    INT32 count = 0;
    if (!TT_GetServerUsers(instance, nullptr, &count) || count <= 0)
        return {};
    QList<User> users(count, zeroed<User>());
    INT32 filled = count;
    if (!TT_GetServerUsers(instance, users.data(), &filled))
        return {};
    users.resize(qBound(0, filled, count));
    return users;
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
    if (user.nUserID != ownID)
        applyDefaultSubscriptionPreferencesLocked(instance, user.nUserID);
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
        if (!m_voiceTransmissionEnabled && preferences().lastVoiceTransmissionEnabled
            && restoreVoiceTransmissionLocked(instance)) {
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
        INT32 count = 0;
        if (currentChannelID > 0 && TT_GetChannelFiles(instance, currentChannelID, nullptr, &count) && count > 0) {
            QList<RemoteFile> buffer(count, zeroed<RemoteFile>());
            INT32 filled = count;
            if (TT_GetChannelFiles(instance, currentChannelID, buffer.data(), &filled)) {
                for (qsizetype i = 0; i < qBound(0, filled, count); ++i) {
                    const RemoteFile &remote = buffer[i];
                    files.append({remote.nFileID, remote.nChannelID, TeamTalkText::read(remote.szFileName),
                                  remote.nFileSize, TeamTalkText::read(remote.szUsername)});
                }
            }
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
        const QString state = enabled ? qtTrId("common.state.on") : qtTrId("common.state.off");
        const QString optionName = qtTrId(localizationKey(option).toUtf8().constData());
        appendHistoryLocked(intercept ? SessionHistoryEntry::Kind::interceptSubscriptionChanged
                                      : SessionHistoryEntry::Kind::subscriptionChanged,
                            qtTrId(intercept ? "history.interceptSubscriptionChanged" : "history.subscriptionChanged")
                                .arg(userName, optionName, state),
                            std::nullopt, user.nUserID);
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
        if (commandID <= 0)
            return TeamTalkConnectionError::connectionFailed();
        if (const Error error = waitForCommandCompletionLocked(instance, commandID))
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
        if (commandID <= 0)
            return TeamTalkConnectionError::connectionFailed();
        if (const Error error = waitForCommandCompletionLocked(instance, commandID))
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
                   if (commandID <= 0)
                       return TeamTalkConnectionError::connectionFailed();
                   if (const Error error = waitForCommandCompletionLocked(instance, commandID))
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
    if (m_instance) {
        if (m_inputAudioReady)
            stopAdvancedMicrophoneInputLocked(m_instance);
        if (m_recordingMuxedActive)
            TT_StopRecordingMuxedAudioFile(m_instance);
        if (m_teamTalkVirtualInputReady) {
            TT_CloseSoundInputDevice(m_instance);
            m_teamTalkVirtualInputReady = false;
        }
        if (m_outputAudioReady)
            TT_CloseSoundOutputDevice(m_instance);
        closeInstanceLocked(m_instance);
    }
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
// Seams for parts still to come

TeamTalkConnectionController::Error TeamTalkConnectionController::ensureDirectOutputAudioReadyLocked(TTInstance *instance)
{
    if (!m_openOutputDevice)
        return std::nullopt;
    if (!m_openOutputDevice(instance))
        return TeamTalkConnectionError::internalError(qtTrId("connectedServer.audio.error.outputUnavailable"));
    m_outputAudioReady = true;
    return std::nullopt;
}

void TeamTalkConnectionController::applyDefaultSubscriptionPreferencesLocked(TTInstance *)
{
}

void TeamTalkConnectionController::applyDefaultSubscriptionPreferencesLocked(TTInstance *, qint32)
{
}

void TeamTalkConnectionController::stopAdvancedMicrophoneInputLocked(TTInstance *)
{
    m_inputAudioReady = false;
}

void TeamTalkConnectionController::restartMuxedRecordingForChannelChangeLocked()
{
}

bool TeamTalkConnectionController::restoreVoiceTransmissionLocked(TTInstance *)
{
    return false;
}

bool TeamTalkConnectionController::handleFileTransferEventLocked(const FileTransfer &)
{
    return false;
}

void TeamTalkConnectionController::handleListingEventLocked(const TTMessage &)
{
}

QString TeamTalkConnectionController::makeAudioStatusText() const
{
    return {};
}
