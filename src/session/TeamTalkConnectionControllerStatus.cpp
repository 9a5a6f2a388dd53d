/*
 * Changes the own user's nickname, gender and status on the server and switches the user to away
 * after idle time. The three user commands run through runCommand: each sends to the SDK, waits
 * for the server to accept, and then updates m_ownIdentity and publishes, so a refusal leaves the
 * kept identity as it was. Auto-away works beside them with a flag and a saved status message, and
 * does not write to m_ownIdentity, which goes on holding the status the user chose.
 */
#include "session/TeamTalkConnectionController.h"

#include "session/StatusWord.h"
#include "session/TeamTalkText.h"
#include "settings/AppPreferencesStore.h"
#include "sound/SoundPlayer.h"

// Own identity, status and auto-away.

void TeamTalkConnectionController::changeNickname(const QString &nickname, Completion completion)
{
    runCommand(std::move(completion), [this, nickname](TTInstance *instance, const SavedServerRecord &record) -> Error {
        // The trimmed text is both checked and sent, so "  Ann " becomes "Ann" and a nickname of
        // spaces alone is refused before any command goes out.
        const QString value = nickname.trimmed();
        if (value.isEmpty())
            return TeamTalkConnectionError::internalError(qtTrId("connectedServer.identity.error.emptyNickname"));
        const qint32 commandID = TT_DoChangeNickname(instance, value.toUtf8().constData());
        if (const Error error = awaitAcceptedCommandLocked(instance, commandID))
            return error;
        if (m_ownIdentity)
            m_ownIdentity->nickname = value;
        publishSessionLocked(instance, record, SessionPublishInvalidationFlag::all);
        return std::nullopt;
    });
}

void TeamTalkConnectionController::changeGender(TeamTalkGender gender, Completion completion)
{
    runCommand(std::move(completion), [this, gender](TTInstance *instance, const SavedServerRecord &record) -> Error {
        // The live user record supplies the rest of the status word and the message.
        // TT_DoChangeStatus sets mode and message together, so sending the gender alone would wipe
        // the other two. With no record, the gender bits go out with an empty message.
        const std::optional<User> own = currentUserLocked(instance);
        const quint32 word = own ? StatusWord::withGender(static_cast<quint32>(own->nStatusMode), gender)
                                 : StatusWord::genderBits(gender);
        const QString message = own ? TeamTalkText::read(own->szStatusMsg) : QString();
        const qint32 commandID = TT_DoChangeStatus(instance, static_cast<INT32>(word), message.toUtf8().constData());
        if (const Error error = awaitAcceptedCommandLocked(instance, commandID))
            return error;
        // Under auto-away the status is the controller's; the user's own stays kept.
        if (m_isAutoAwayActive && m_ownIdentity)
            keepOwnStatusLocked(StatusWord::withGender(m_ownIdentity->statusWord, gender), m_ownIdentity->statusMessage);
        else
            keepOwnStatusLocked(word, message);
        publishSessionLocked(instance, record, SessionPublishInvalidationFlag::all);
        return std::nullopt;
    });
}

void TeamTalkConnectionController::changeStatus(TeamTalkStatusMode mode, const QString &message,
                                                Completion completion)
{
    runCommand(std::move(completion),
               [this, mode, message](TTInstance *instance, const SavedServerRecord &record) -> Error {
                   // A status chosen by hand ends auto-away before the command is sent. Otherwise
                   // a later return from idle would overwrite the choice with the message saved
                   // earlier.
                   clearAutoAwayLocked();
                   const std::optional<User> own = currentUserLocked(instance);
                   // withMode replaces the mode inside the current word, so other bits such as the
                   // gender survive the change.
                   const quint32 word = own ? StatusWord::withMode(static_cast<quint32>(own->nStatusMode), mode)
                                            : static_cast<quint32>(rawValue(mode));
                   const qint32 commandID =
                       TT_DoChangeStatus(instance, static_cast<INT32>(word), message.toUtf8().constData());
                   if (const Error error = awaitAcceptedCommandLocked(instance, commandID))
                       return error;
                   keepOwnStatusLocked(word, message);
                   if (mode == TeamTalkStatusMode::question)
                       SoundPlayer::shared().play(NotificationSound::questionMode);
                   publishSessionLocked(instance, record, SessionPublishInvalidationFlag::all);
                   return std::nullopt;
               });
}

void TeamTalkConnectionController::keepOwnStatusLocked(quint32 statusWord, const QString &statusMessage)
{
    if (!m_ownIdentity)
        return;
    m_ownIdentity->statusWord = statusWord;
    m_ownIdentity->statusMessage = statusMessage;
}

void TeamTalkConnectionController::clearAutoAwayLocked()
{
    m_isAutoAwayActive = false;
    m_autoAwayRestoreStatusMessage.clear();
}

double TeamTalkConnectionController::currentIdleSecondsLocked() const
{
    // Without an idle source the user counts as active: 0.0 stays below any positive timeout, and
    // below the 10 seconds that end auto-away.
    return m_idleSeconds ? m_idleSeconds() : 0.0;
}

// Makes at most one transition per call and returns true only when the server accepted a status
// change. It does not publish, so the result is the caller's sign that something changed.
bool TeamTalkConnectionController::updateAutoAwayIfNeededLocked(TTInstance *instance)
{
    if ((TT_GetFlags(instance) & TT_FLAG_AUTHORIZED) == 0) {
        clearAutoAwayLocked();
        return false;
    }
    const AppPreferences &prefs = preferences();
    if (prefs.autoAwayTimeoutMinutes == 0)
        return m_isAutoAwayActive ? deactivateAutoAwayLocked(instance) : false;
    const std::optional<User> own = currentUserLocked(instance);
    if (!own) {
        clearAutoAwayLocked();
        return false;
    }
    const quint32 word = static_cast<quint32>(own->nStatusMode);
    const TeamTalkStatusMode mode = StatusWord::mode(word);
    // Someone or something else has moved the status off away. The newer status stands, so the
    // state is dropped without sending a restore.
    if (m_isAutoAwayActive && mode != TeamTalkStatusMode::away) {
        clearAutoAwayLocked();
        return false;
    }
    const double idle = currentIdleSecondsLocked();
    // The return threshold is fixed and separate from the timeout: 9.9 idle seconds restore the
    // status, 10.0 leave it away.
    if (m_isAutoAwayActive)
        return idle < 10.0 ? deactivateAutoAwayLocked(instance) : false;
    // Only an available user is sent away, so a question status is left alone. A timeout of 5
    // minutes means 300 seconds: 299 does nothing, 300 triggers.
    if (mode != TeamTalkStatusMode::available || idle < prefs.autoAwayTimeoutMinutes * 60.0)
        return false;

    const QString currentMessage = TeamTalkText::read(own->szStatusMsg);
    m_autoAwayRestoreStatusMessage = currentMessage;
    const QString awayMessage = prefs.autoAwayStatusMessage.isEmpty() ? currentMessage : prefs.autoAwayStatusMessage;
    const qint32 commandID = TT_DoChangeStatus(instance, static_cast<INT32>(StatusWord::withMode(word, TeamTalkStatusMode::away)),
                                               awayMessage.toUtf8().constData());
    // The short circuit keeps an ID below 1, a command that was not issued, from being waited for.
    // Either failure also discards the message saved above.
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
    // Without the flag there is nothing to undo, and without a user record there is no word to
    // build on; both end with the state cleared.
    if (!m_isAutoAwayActive || !own) {
        clearAutoAwayLocked();
        return false;
    }
    const QString restore = m_autoAwayRestoreStatusMessage;
    const qint32 commandID = TT_DoChangeStatus(
        instance, static_cast<INT32>(StatusWord::withMode(static_cast<quint32>(own->nStatusMode),
                                                          TeamTalkStatusMode::available)),
        restore.toUtf8().constData());
    // The wait yields an error on failure, so success needs a valid ID and no error. The history
    // entry below depends on it, the clearing of the state does not.
    const bool succeeded = commandID >= 1 && !waitForCommandCompletionLocked(instance, commandID);
    clearAutoAwayLocked();
    if (!succeeded)
        return false;
    appendHistoryLocked(SessionHistoryEntry::Kind::autoAwayDeactivated, qtTrId("history.autoAwayDeactivated"));
    return true;
}
