/*
 * Carries work from the caller's thread to the private queue and its outcome back to the main
 * thread. A command is wrapped by runCommand or runInstanceCommand, which look at the session
 * state only once the work's turn has come; its error, or none, then returns through complete,
 * while events for the delegate go through deliver. The lookups at the end ask the SDK through the
 * instance they are given, so they depend on the caller already being on the queue.
 */
#include "session/TeamTalkConnectionController.h"

#include "platform/DispatchQueue.h"
#include "platform/SystemIdleTime.h"
#include "session/ConferenceRecorder.h"
#include "session/LocalAudioRuntime.h"
#include "session/SdkListing.h"
#include "session/SdkRecord.h"
#include "session/SessionTreeBuilder.h"
#include "session/TeamTalkText.h"
#include "settings/AppPreferencesStore.h"
#include "settings/LastChannelStore.h"
#include "settings/UserVolumeStore.h"

#include <QCoreApplication>

// Construction, the ways callers reach the queue, and the lookups that every
// concern of the controller shares. The concerns live in the files named after them.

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
      m_closeInstance(environment.closeInstance),
      m_dropsEvent(environment.dropsEvent),
      m_maxChatEntries(qMax(1, environment.maxChatEntries)),
      m_maxHistoryEntries(qMax(1, environment.maxHistoryEntries)),
      m_loginSuppression(std::chrono::milliseconds(environment.timings.historyGraceMs)),
      m_joinSuppression(std::chrono::milliseconds(environment.timings.historyGraceMs)),
      m_queue(std::make_unique<DispatchQueue>(QStringLiteral("com.tolvark.quillmere.teamtalk")))
{
    // The queue works on its own copy of the preferences: the store hands
    // over each new record on the main thread, and the copy is replaced in
    // queue order, so work on the queue never reads the main thread's object.
    m_preferences = m_preferencesStore.preferences();
    // The record is captured by value because the assignment runs later, after the store's
    // notification has returned. The queue already exists here, being created in the initialiser
    // list.
    m_preferencesStore.subscribe(this, [this](const AppPreferences &preferences) {
        m_queue->async([this, preferences] { m_preferences = preferences; });
    });

    const QString applicationName = QCoreApplication::applicationName();
    m_clientName = applicationName.isEmpty() ? QStringLiteral("Quillmere") : applicationName;

    LocalAudioRuntime::Hooks hooks;
    // Read at each call instead of being passed once, since the instance changes when a session
    // ends and another begins.
    hooks.currentInstance = [this] { return m_instance; };
    hooks.publishAll = [this] { publishAllIfConnectedLocked(); };
    hooks.openOutputDevice = m_openOutputDevice;
    // The runtime gets the controller's own flags to work on, so both sides see one state and
    // nothing has to be copied back.
    m_audioRuntime = std::make_unique<LocalAudioRuntime>(
        [this]() -> const AppPreferences & { return m_preferences; }, *m_queue,
        LocalAudioRuntime::Flags{m_outputAudioReady, m_teamTalkVirtualInputReady, m_inputAudioReady,
                                 m_voiceTransmissionEnabled, m_masterMuted, m_hearMyselfEnabled},
        std::move(hooks));
    m_recorder = std::make_unique<ConferenceRecorder>(
        ConferenceRecorder::Flags{m_recordingMuxedActive, m_recordingSeparateActive});
}

TeamTalkConnectionController::~TeamTalkConnectionController()
{
    // Waits for the queue, so the teardown is complete before any member is destroyed. The flag
    // comes first, to turn away commands that run later, and the reconnection is cancelled before
    // the instance goes, so that no attempt opens a new one.
    m_queue->sync([this] {
        m_shuttingDown = true;
        cancelReconnectLocked();
        destroyLocked();
    });
}

QString TeamTalkConnectionController::sdkVersion()
{
    const TTCHAR *version = TT_GetVersion();
    return version ? QString::fromUtf8(version) : QString();
}

void TeamTalkConnectionController::setDelegate(std::weak_ptr<TeamTalkConnectionControllerDelegate> delegate)
{
    m_delegate = std::move(delegate);
}

void TeamTalkConnectionController::complete(const Completion &completion, const Error &error)
{
    if (!completion)
        return;
    // Posted even when the result is known at once, so a caller never has its completion run
    // inside its own call.
    DispatchQueue::mainAsync([completion, error] { completion(error); });
}

void TeamTalkConnectionController::deliver(std::function<void(TeamTalkConnectionControllerDelegate &)> callback)
{
    // Passing the controller as context ties the call to its lifetime. The delegate is locked only
    // when the call runs: one replaced in the meantime gets nothing, and the current one stays
    // alive until the callback returns.
    DispatchQueue::mainAsync(this, [this, callback = std::move(callback)] {
        if (auto delegate = m_delegate.lock())
            callback(*delegate);
    });
}

void TeamTalkConnectionController::runCommand(
    Completion completion, std::function<Error(TTInstance *, const SavedServerRecord &)> work)
{
    m_queue->async([this, completion = std::move(completion), work = std::move(work)] {
        // Checked here and not in the caller's thread, because the session may end while the
        // command waits its turn. The work is then skipped, but the completion still gets an
        // error.
        if (m_shuttingDown || !m_instance || !m_connectedRecord) {
            complete(completion, TeamTalkConnectionError::connectionFailed());
            return;
        }
        // A copy, so that the work's reference stays valid even if the session's record is reset
        // while it runs.
        const SavedServerRecord record = *m_connectedRecord;
        complete(completion, work(m_instance, record));
    });
}

void TeamTalkConnectionController::runInstanceCommand(Completion completion, TeamTalkConnectionError missingError,
                                                      std::function<Error(TTInstance *)> work)
{
    m_queue->async([this, completion = std::move(completion), missingError, work = std::move(work)] {
        // The connected record is not asked for, so this form also works while an instance exists
        // without one.
        if (m_shuttingDown || !m_instance) {
            complete(completion, missingError);
            return;
        }
        complete(completion, work(m_instance));
    });
}

bool TeamTalkConnectionController::isDroppedLocked(const TTMessage &message) const
{
    // An environment without this hook drops nothing.
    return m_dropsEvent && m_dropsEvent(message);
}

const AppPreferences &TeamTalkConnectionController::preferences() const
{
    return m_preferences;
}

QString TeamTalkConnectionController::effectiveNickname(const SavedServerRecord &record,
                                                        const std::optional<QString> &override,
                                                        const QString &defaultNickname)
{
    // The first candidate with text left after trimming wins: an override of two spaces, an empty
    // saved nickname and a default of " Ana " give "Ana".
    for (const QString &candidate : {override.value_or(QString()), record.nickname, defaultNickname}) {
        const QString value = candidate.trimmed();
        if (!value.isEmpty())
            return value;
    }
    return QStringLiteral("Quillmere");
}

QString TeamTalkConnectionController::displayNameLocked(qint32 userID, TTInstance *instance) const
{
    User user = zeroedRecord<User>();
    if (instance && TT_GetUser(instance, userID, &user))
        return SessionTreeBuilder::displayName(user);
    // Gone since his message was sent: named as the user last saw him.
    if (const auto shown = m_treeCache.displayNames().constFind(userID); shown != m_treeCache.displayNames().cend())
        return *shown;
    return qtTrId("connectedServer.chat.sender.unknown").arg(QString::number(userID));
}

std::optional<User> TeamTalkConnectionController::currentUserLocked(TTInstance *instance) const
{
    const qint32 ownID = TT_GetMyUserID(instance);
    // An id below 1 counts as having no user of one's own, and the SDK is not asked for a record.
    if (ownID < 1)
        return std::nullopt;
    User user = zeroedRecord<User>();
    if (!TT_GetUser(instance, ownID, &user))
        return std::nullopt;
    return user;
}

QList<Channel> TeamTalkConnectionController::fetchServerChannelsLocked(TTInstance *instance) const
{
    // The helper supplies the buffer and the count; the lambda only binds the instance, which lets
    // one helper serve both channels and users.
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
    // The type must be checked before clienterrormsg is read, because the message's payload is a
    // union and holds other data for other events.
    if (message.ttType != TTTYPE_CLIENTERRORMSG)
        return std::nullopt;
    const QString text = TeamTalkText::read(message.clienterrormsg.szErrorMsg);
    if (!text.isEmpty())
        return text;
    // Without text from the server, the SDK's wording for the error number is used; number 0 has
    // none to look up.
    if (message.clienterrormsg.nErrorNo != 0) {
        // Zeroed first, so the text reads as empty if the SDK writes nothing.
        TTCHAR buffer[TT_STRLEN] = {};
        TT_GetErrorMessage(message.clienterrormsg.nErrorNo, buffer);
        const QString sdkText = TeamTalkText::read(buffer);
        if (!sdkText.isEmpty())
            return sdkText;
    }
    // None therefore means either another kind of message or an error without any text, and the
    // caller has to supply its own wording.
    return std::nullopt;
}
