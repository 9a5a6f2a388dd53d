#include "session/TeamTalkConnectionController.h"

#include "platform/SpokenText.h"
#include "session/SdkRecord.h"
#include "session/TeamTalkText.h"
#include "settings/AppPreferencesStore.h"

#include <QStringList>
#include <algorithm>

// After an automatic reconnection: back into the user's channel, known by its
// path, the status as the user had it, and a word when the channel could not
// be had.

namespace {

// How long past the server's user timeout a rejoin waits for the user's
// earlier login to go: the server checks its logins now and then, not at once.
constexpr qint64 kEarlierLoginMarginMs = 15000;
// When the server does not say its user timeout.
constexpr qint64 kUsualUserTimeoutMs = 60000;

} // namespace

QString TeamTalkConnectionController::lastReadChannelPathLocked(qint32 channelID) const
{
    QStringList names;
    qint32 id = channelID;
    // The tree is the server's, and bounded; a loop in it ends here too.
    for (int depth = 0; id > 0 && depth < 1000; ++depth) {
        const std::optional<Channel> channel = m_treeCache.channel(id);
        if (!channel)
            return QString();
        if (channel->nParentID == 0)
            return names.isEmpty() ? QStringLiteral("/") : QLatin1Char('/') + names.join(QLatin1Char('/')) + '/';
        names.prepend(TeamTalkText::read(channel->szName));
        id = channel->nParentID;
    }
    return QString();
}

std::optional<TeamTalkConnectionController::RejoinTarget>
TeamTalkConnectionController::rejoinTargetAtLossLocked(qint32 channelID) const
{
    RejoinTarget target;
    if (m_pendingRejoin) {
        // Not answered yet: the user is not where they are to be.
        target = m_pendingRejoin->target;
    } else if (channelID > 0) {
        target.path = lastReadChannelPathLocked(channelID);
        target.name = lastReadChannelNameLocked(channelID);
        target.password = m_channelPasswords.value(channelID);
    }
    // The login that just lost its path may stay on the server for a while.
    if (const std::optional<User> &own = m_treeCache.ownUser(); own && own->nUserID > 0) {
        const bool known = std::any_of(target.earlierLogins.cbegin(), target.earlierLogins.cend(),
                                       [&](const EarlierLogin &login) { return login.userID == own->nUserID; });
        if (!known)
            target.earlierLogins.append({own->nUserID, TeamTalkText::read(own->szUsername),
                                         TeamTalkText::read(own->szNickname), TeamTalkText::read(own->szClientName),
                                         own->uVersion});
    }
    return target;
}

namespace {

// "/" first and last, as the server writes a path; one typed may lack them.
QString withSlashes(const QString &path)
{
    QString full = path;
    if (!full.startsWith(QLatin1Char('/')))
        full.prepend(QLatin1Char('/'));
    if (!full.endsWith(QLatin1Char('/')))
        full.append(QLatin1Char('/'));
    return full;
}

QString sdkChannelPath(TTInstance *instance, qint32 channelID)
{
    TTCHAR path[TT_STRLEN] = {};
    return TT_GetChannelPath(instance, channelID, path) ? TeamTalkText::read(path) : QString();
}

} // namespace

qint32 TeamTalkConnectionController::channelIDOfExactPathLocked(TTInstance *instance, const QString &path) const
{
    if (path.isEmpty())
        return 0;
    const QString wanted = withSlashes(path);
    // The SDK's lookup may ignore letter case and take the first it meets,
    // and a server may hold "Quiet" beside "quiet": its answer stands when
    // its path is this very one, else the others are looked at.
    const qint32 found = TT_GetChannelIDFromPath(instance, wanted.toUtf8().constData());
    if (found < 1)
        return 0;
    if (sdkChannelPath(instance, found) == wanted)
        return found;
    for (const Channel &channel : fetchServerChannelsLocked(instance))
        if (channel.nChannelID != found && sdkChannelPath(instance, channel.nChannelID) == wanted)
            return channel.nChannelID;
    return 0;
}

void TeamTalkConnectionController::rejoinAfterReconnectLocked(TTInstance *instance,
                                                              const std::optional<RejoinTarget> &target,
                                                              const TeamTalkConnectOptions &options)
{
    const bool rejoin = preferences().rejoinLastChannelOnReconnect && target && !target->path.isEmpty();
    // The channel of the same path, whatever its id now: a server started
    // again may number its channels otherwise, and give a gone channel's id
    // to another.
    const qint32 channelID = rejoin ? channelIDOfExactPathLocked(instance, target->path) : 0;
    if (channelID > 0) {
        if (!target->password.isEmpty())
            m_channelPasswords.insert(channelID, target->password);
        PendingRejoin pending;
        pending.commandID =
            TT_DoJoinChannelByID(instance, channelID, m_channelPasswords.value(channelID).toUtf8().constData());
        pending.channelName = historyChannelNameLocked(channelID, instance);
        pending.target = *target;
        pending.channelID = channelID;
        m_pendingRejoin = pending;
        return;
    }
    const qint32 commandID = autoJoinAfterLoginLocked(instance, options);
    if (rejoin) {
        PendingRejoin pending;
        pending.commandID = commandID;
        pending.channelName = target->name;
        pending.channelGone = true;
        pending.target = *target;
        m_pendingRejoin = pending;
    }
}

void TeamTalkConnectionController::restoreOwnStatusLocked(TTInstance *instance)
{
    if (!m_ownIdentity)
        return;
    const std::optional<User> own = currentUserLocked(instance);
    const quint32 current = own ? static_cast<quint32>(own->nStatusMode) : 0;
    const QString currentMessage = own ? TeamTalkText::read(own->szStatusMsg) : QString();
    if (m_ownIdentity->statusWord == current && m_ownIdentity->statusMessage == currentMessage)
        return;
    // Not waited for, as the join is not: the pump shows it when it lands.
    TT_DoChangeStatus(instance, static_cast<INT32>(m_ownIdentity->statusWord),
                      m_ownIdentity->statusMessage.toUtf8().constData());
}

QString TeamTalkConnectionController::lastReadChannelNameLocked(qint32 channelID) const
{
    const std::optional<Channel> channel = m_treeCache.channel(channelID);
    const QString name = channel ? TeamTalkText::read(channel->szName) : QString();
    if (!channel || channel->nParentID == 0 || name.isEmpty())
        return qtTrId("connectedServer.channel.rootName");
    return name;
}

bool TeamTalkConnectionController::earlierLoginHoldsPlaceLocked(const PendingRejoin &rejoin) const
{
    const qint32 ownID = TT_GetMyUserID(m_instance);
    for (const EarlierLogin &login : rejoin.target.earlierLogins) {
        User user = zeroedRecord<User>();
        // After a restart the server numbers its logins anew: the same id
        // may be another's, on the same shared account too.
        if (login.userID != ownID && TT_GetUser(m_instance, login.userID, &user) && user.nChannelID == rejoin.channelID
            && TeamTalkText::read(user.szUsername) == login.username
            && TeamTalkText::read(user.szNickname) == login.nickname
            && TeamTalkText::read(user.szClientName) == login.clientName && user.uVersion == login.version)
            return true;
    }
    return false;
}

void TeamTalkConnectionController::noteEventWhileRejoinWaitsLocked(const TTMessage &message)
{
    switch (message.nEvent) {
    case TT_EVENT_USER_JOINED:
        // The user went elsewhere, or was taken there: that stands.
        if (message.user.nUserID == TT_GetMyUserID(m_instance))
            m_pendingRejoin.reset();
        break;
    case TT_EVENT_USER_LEFT:
    case TT_EVENT_USER_LOGGEDOUT:
    case TT_EVENT_CHANNEL_UPDATE:
    case TT_EVENT_CHANNEL_REMOVE:
        m_pendingRejoin->roomMayHaveChanged = true;
        break;
    default:
        break;
    }
}

SessionPublishInvalidation TeamTalkConnectionController::retryRejoinWhenRoomLocked()
{
    PendingRejoin &rejoin = *m_pendingRejoin;
    if (rejoin.earlierLoginDeadline->hasExpired())
        return tellRejoinRefusedLocked(*std::exchange(m_pendingRejoin, std::nullopt));
    if (!std::exchange(rejoin.roomMayHaveChanged, false))
        return {};
    Channel channel = zeroedRecord<Channel>();
    // A channel gone meanwhile is asked for all the same: the server's answer says why not.
    if (TT_GetChannel(m_instance, rejoin.channelID, &channel) && channel.nMaxUsers > 0) {
        qint32 inside = 0;
        for (const User &user : fetchServerUsersLocked(m_instance))
            inside += user.nChannelID == rejoin.channelID;
        if (inside >= channel.nMaxUsers)
            return {};
    }
    const qint32 commandID = TT_DoJoinChannelByID(
        m_instance, rejoin.channelID, m_channelPasswords.value(rejoin.channelID).toUtf8().constData());
    if (commandID < 1)
        return tellRejoinRefusedLocked(*std::exchange(m_pendingRejoin, std::nullopt));
    rejoin.commandID = commandID;
    rejoin.waitingForRoom = false;
    return {};
}

SessionPublishInvalidation TeamTalkConnectionController::tellRejoinRefusedLocked(const PendingRejoin &refused)
{
    const qint32 channelID = TT_GetMyChannelID(m_instance);
    const QString where = channelID > 0
        ? qtTrId("history.rejoin.youAreIn").arg(historyChannelNameLocked(channelID, m_instance))
        : qtTrId("history.rejoin.youAreInNoChannel");
    const QString what = refused.channelGone
        ? qtTrId("history.rejoin.channelGone").arg(refused.channelName)
        : SpokenText::format(qtTrId("history.rejoin.refused"), {refused.channelName, refused.refusal});
    appendHistoryLocked(SessionHistoryEntry::Kind::connected, SpokenText::joined({what, where}),
                        channelID > 0 ? std::optional<qint32>(channelID) : std::nullopt);
    return SessionPublishInvalidationFlag::sessionHistory;
}

SessionPublishInvalidation TeamTalkConnectionController::settleRejoinLocked(const TTMessage *answer)
{
    if (!m_pendingRejoin || !m_instance || !m_connectedRecord)
        return {};
    if (m_pendingRejoin->waitingForRoom) {
        if (!answer)
            return retryRejoinWhenRoomLocked();
        noteEventWhileRejoinWaitsLocked(*answer);
        return {};
    }
    const bool refused = answer && answer->nEvent == TT_EVENT_CMD_ERROR;
    if (answer) {
        const bool isAnswer = answer->nEvent == TT_EVENT_CMD_SUCCESS || refused;
        if (!isAnswer || answer->nSource != m_pendingRejoin->commandID || m_pendingRejoin->commandID < 1)
            return {};
    } else if (m_pendingRejoin->commandID >= 1) {
        return {};
    }
    const qint32 errorNumber = refused && answer->ttType == TTTYPE_CLIENTERRORMSG ? answer->clienterrormsg.nErrorNo : 0;
    const QString reason = refused
        ? clientErrorMessage(*answer).value_or(qtTrId(errorNumber == TT_ERR_INCORRECT_CHANNEL_PASSWORD
                                                          ? "connectedServer.channelPassword.error.incorrect"
                                                          : "teamtalk.connection.error.internal"))
        : QString();
    PendingRejoin &pending = *m_pendingRejoin;
    // Full with the user's own earlier login, which a dead path left on the
    // server until its timeout: tried again once the channel has room, as
    // long as the user has gone nowhere else meanwhile.
    const bool waitsForRoom = refused && !pending.channelGone && errorNumber == TT_ERR_CHANNEL_FULL
        && TT_GetMyChannelID(m_instance) < 1 && earlierLoginHoldsPlaceLocked(pending)
        && !(pending.earlierLoginDeadline && pending.earlierLoginDeadline->hasExpired());
    if (waitsForRoom) {
        pending.commandID = 0;
        pending.waitingForRoom = true;
        // Someone may have left since the server answered.
        pending.roomMayHaveChanged = true;
        if (pending.earlierLoginDeadline)
            return {};
        ServerProperties properties = zeroedRecord<ServerProperties>();
        const qint64 timeoutMs = TT_GetServerProperties(m_instance, &properties) && properties.nUserTimeout > 0
            ? qint64(properties.nUserTimeout) * 1000
            : kUsualUserTimeoutMs;
        pending.refusal = reason;
        pending.earlierLoginDeadline = QDeadlineTimer(timeoutMs + kEarlierLoginMarginMs);
        appendHistoryLocked(SessionHistoryEntry::Kind::connected,
                            qtTrId("history.rejoin.waitingForEarlierLogin").arg(pending.channelName));
        return SessionPublishInvalidationFlag::sessionHistory;
    }
    PendingRejoin rejoin = *std::exchange(m_pendingRejoin, std::nullopt);
    if (!rejoin.channelGone && !refused)
        return {};
    rejoin.refusal = reason;
    return tellRejoinRefusedLocked(rejoin);
}
