#include "session/TeamTalkConnectionController.h"

#include "platform/SpokenText.h"
#include "session/SdkRecord.h"
#include "session/TeamTalkText.h"
#include "settings/AppPreferencesStore.h"

// After an automatic reconnection: back into the user's channel, the status
// as the user had it, and a word when the channel could not be had.

void TeamTalkConnectionController::rejoinAfterReconnectLocked(TTInstance *instance, qint32 channelID,
                                                              const QString &channelName,
                                                              const TeamTalkConnectOptions &options)
{
    const bool rejoin = preferences().rejoinLastChannelOnReconnect && channelID > 0;
    Channel channel = zeroedRecord<Channel>();
    if (rejoin && TT_GetChannel(instance, channelID, &channel)) {
        const qint32 commandID =
            TT_DoJoinChannelByID(instance, channelID, m_channelPasswords.value(channelID).toUtf8().constData());
        m_pendingRejoin = PendingRejoin{commandID, historyChannelNameLocked(channelID, instance), false};
        return;
    }
    const qint32 commandID = autoJoinAfterLoginLocked(instance, options);
    if (rejoin)
        m_pendingRejoin = PendingRejoin{commandID, channelName, true};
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

SessionPublishInvalidation TeamTalkConnectionController::settleRejoinLocked(const TTMessage *answer)
{
    if (!m_pendingRejoin || !m_instance || !m_connectedRecord)
        return {};
    const bool refused = answer && answer->nEvent == TT_EVENT_CMD_ERROR;
    if (answer) {
        const bool isAnswer = answer->nEvent == TT_EVENT_CMD_SUCCESS || refused;
        if (!isAnswer || answer->nSource != m_pendingRejoin->commandID || m_pendingRejoin->commandID < 1)
            return {};
    } else if (m_pendingRejoin->commandID >= 1) {
        return {};
    }
    const PendingRejoin rejoin = *std::exchange(m_pendingRejoin, std::nullopt);
    if (!rejoin.channelGone && !refused)
        return {};

    QString what;
    if (rejoin.channelGone) {
        what = qtTrId("history.rejoin.channelGone").arg(rejoin.channelName);
    } else {
        const qint32 errorNumber = answer->ttType == TTTYPE_CLIENTERRORMSG ? answer->clienterrormsg.nErrorNo : 0;
        const QString reason = clientErrorMessage(*answer).value_or(
            qtTrId(errorNumber == TT_ERR_INCORRECT_CHANNEL_PASSWORD ? "connectedServer.channelPassword.error.incorrect"
                                                                   : "teamtalk.connection.error.internal"));
        what = SpokenText::format(qtTrId("history.rejoin.refused"), {rejoin.channelName, reason});
    }
    const qint32 channelID = TT_GetMyChannelID(m_instance);
    const QString where = channelID > 0
        ? qtTrId("history.rejoin.youAreIn").arg(historyChannelNameLocked(channelID, m_instance))
        : qtTrId("history.rejoin.youAreInNoChannel");
    appendHistoryLocked(SessionHistoryEntry::Kind::connected, SpokenText::joined({what, where}),
                        channelID > 0 ? std::optional<qint32>(channelID) : std::nullopt);
    return SessionPublishInvalidationFlag::sessionHistory;
}
