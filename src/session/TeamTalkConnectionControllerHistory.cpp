/*
 * Writes the lines of the session history and resolves the channel, user and kicker names in them.
 * The append methods build a translated text and end in appendHistoryLocked, which stamps the
 * entry and adds it to m_sessionHistory with m_maxHistoryEntries as the limit. Names are resolved
 * when a line is written, so it keeps its wording after the user or channel is gone. Subscription
 * lines come from comparing a user's new states with those in m_observedSubscriptionStates. Beside
 * the history, the last channel's path is stored per server account.
 */
#include "session/TeamTalkConnectionController.h"

#include "platform/DispatchQueue.h"
#include "session/BoundedList.h"
#include "session/SdkRecord.h"
#include "session/SessionTreeBuilder.h"
#include "session/TeamTalkText.h"
#include "settings/LastChannelStore.h"
#include "sound/SoundPlayer.h"

#include <QDateTime>
#include <QUuid>

// The session history, its name lookups, and the per-channel memory kept beside it.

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
    Channel channel = zeroedRecord<Channel>();
    // Four cases share the root's name: an id below 1, a failed lookup, the root itself and,
    // further down, a channel with an empty name. The id test stands first, so for 0 the SDK is
    // not asked at all.
    if (channelID < 1 || !TT_GetChannel(instance, channelID, &channel) || channelID == TT_GetRootChannelID(instance))
        return qtTrId("connectedServer.channel.rootName");
    const QString name = TeamTalkText::read(channel.szName);
    return name.isEmpty() ? qtTrId("connectedServer.channel.rootName") : name;
}

QString TeamTalkConnectionController::historyActorNameLocked(const QString &username, TTInstance *instance) const
{
    // Tested before the own account: a session whose saved username is empty would otherwise match
    // an empty name and show it as "you".
    if (username.isEmpty())
        return qtTrId("history.unknownUser");
    if (m_connectedRecord && username == m_connectedRecord->username)
        return qtTrId("chat.sender.you");
    // A display name can be had only while someone is logged in under that account; otherwise the
    // bare account name is shown.
    User user = zeroedRecord<User>();
    if (TT_GetUserByUsername(instance, username.toUtf8().constData(), &user))
        return SessionTreeBuilder::displayName(user);
    return username;
}

std::optional<qint32> TeamTalkConnectionController::userIDForUsernameLocked(const QString &username,
                                                                            TTInstance *instance) const
{
    if (username.isEmpty())
        return std::nullopt;
    User user = zeroedRecord<User>();
    // With nobody found under that account there is no value, and the history line is written
    // without a user id.
    if (!TT_GetUserByUsername(instance, username.toUtf8().constData(), &user))
        return std::nullopt;
    return user.nUserID;
}

QString TeamTalkConnectionController::kickerName(const TTMessage &message)
{
    // TTMessage holds its payload in a union: user may be read only when ttType says so.
    // appendKickHistoryLocked makes the same test before it takes the id.
    return message.ttType == TTTYPE_USER ? SessionTreeBuilder::displayName(message.user)
                                         : qtTrId("history.unknownUser");
}

void TeamTalkConnectionController::appendKickHistoryLocked(const TTMessage &message, TTInstance *instance)
{
    const QString kicker = kickerName(message);
    const std::optional<qint32> kickerID =
        message.ttType == TTTYPE_USER ? std::optional<qint32>(message.user.nUserID) : std::nullopt;
    // The event's source is the channel kicked from; 0 is the whole server.
    if (message.nSource != 0) {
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
    // While either suppression is active, a file change leaves neither a line nor a sound.
    if (m_loginSuppression.isActive() || m_joinSuppression.isActive())
        return;
    const QString username = TeamTalkText::read(file.szUsername);
    const QString actor = historyActorNameLocked(username, instance);
    const QString fileName = TeamTalkText::read(file.szFileName);
    // Both names go into one arg call, which replaces the markers in a single pass: a file name
    // that itself contains %1 is left as it is.
    appendHistoryLocked(isAdded ? SessionHistoryEntry::Kind::fileAdded : SessionHistoryEntry::Kind::fileRemoved,
                        qtTrId(isAdded ? "history.fileAdded" : "history.fileRemoved").arg(actor, fileName),
                        file.nChannelID, userIDForUsernameLocked(username, instance));
    // The line is written for any channel, the sound played only for the one the user is in: from
    // channel 3, a file added to channel 7 is logged silently.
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

void TeamTalkConnectionController::appendLeftChannelHistoryLocked(qint32 channelID, const QString &channelName)
{
    // The caller hands in the name, so no lookup is made here as there is for a joined channel.
    appendHistoryLocked(SessionHistoryEntry::Kind::leftChannel, qtTrId("history.leftChannel").arg(channelName),
                        channelID);
}

void TeamTalkConnectionController::appendSubscriptionHistoryIfNeededLocked(const User &user)
{
    // Only a change from a known state is reported. The first update for a user finds no old
    // states, so it writes nothing and just sets the baseline; if a later one turns one option
    // from off to on, that option alone gets a line. destroyLocked clears the baselines.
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
    // Host h, port 1000 and username u give h:1000:u, so two accounts on one server remember
    // separate channels. Another format would no longer find the paths stored under the old keys.
    return record.host + QLatin1Char(':') + QString::number(record.tcpPort) + QLatin1Char(':') + record.username;
}

void TeamTalkConnectionController::saveLastChannelLocked(qint32 channelID, TTInstance *instance)
{
    if (channelID < 1 || !m_connectedRecord)
        return;
    TTCHAR path[TT_STRLEN] = {};
    // A failed lookup or an empty path leaves the path stored earlier untouched.
    if (!TT_GetChannelPath(instance, channelID, path))
        return;
    const QString text = TeamTalkText::read(path);
    if (!text.isEmpty())
        m_lastChannelStore->setChannelPath(text, lastChannelKey(*m_connectedRecord));
}

QString TeamTalkConnectionController::rememberedChannelPassword(qint32 channelID) const
{
    // A channel with no remembered password gives an empty string.
    return m_queue->syncResult<QString>([&] { return m_channelPasswords.value(channelID); });
}
