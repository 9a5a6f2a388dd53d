/*
 * Sends channel, private and broadcast messages and files those that arrive into chat,
 * conversations and history. Outgoing text is trimmed, split into SDK records and sent part by
 * part; for channel and private messages each command ID is stored with the message it belongs to,
 * so that the server's later answer can be matched. A private message is shown as soon as its
 * parts are issued, while a channel message waits for its echo or a refusal. Arriving parts pass
 * through m_textAssembler before anything is shown. The pending maps, the chat and the
 * conversations are shared state, touched by the methods whose names end in Locked.
 */
#include "session/TeamTalkConnectionController.h"

#include "platform/DispatchQueue.h"
#include "session/BoundedList.h"
#include "session/SdkRecord.h"
#include "session/SessionTreeBuilder.h"
#include "session/TextMessageSplitter.h"
#include "sound/SoundPlayer.h"

#include <QDateTime>
#include <QUuid>
#include <algorithm>

// Channel, private and broadcast messages: sending and arrival.

void TeamTalkConnectionController::sendChannelMessage(const QString &text, Completion completion)
{
    // This goes to the queue directly because a missing connection needs its own path here: the
    // text is saved in the kept session before the error is reported.
    m_queue->async([this, text, completion = std::move(completion)] {
        if (!m_shuttingDown && m_instance && m_connectedRecord) {
            complete(completion, sendChannelMessageLocked(m_instance, *m_connectedRecord, text));
            return;
        }
        // Between a lost connection and its reconnection the chat is kept:
        // the text stays in it, marked as not delivered, as a refused one.
        const TeamTalkConnectionError error = TeamTalkConnectionError::connectionFailed();
        const QString content = text.trimmed();
        if (!m_shuttingDown && m_keptSession && m_keptSession->snapshot && !content.isEmpty()) {
            const ConnectedServerSession &shown = *m_keptSession->snapshot;
            // The own user is looked up in the kept snapshot, since there is no live instance to
            // ask. If the tree does not hold the user, the row gets sender ID 0 but still the kept
            // nickname.
            const std::optional<ConnectedServerUser> own = ConnectedServerSession::findUser(shown.rootChannels);
            appendBounded(m_keptSession->chat,
                          {QUuid::createUuid(), shown.currentChannelID, own ? own->id : 0, shown.currentNickname,
                           content, true, QDateTime::currentDateTimeUtc(), error.errorDescription()},
                          m_maxChatEntries);
            publishKeptSessionLocked();
        }
        // The caller gets the connection error even when the text was kept, because keeping it is
        // not sending it.
        complete(completion, error);
    });
}

// Success means that every part was handed to the SDK, not that the server delivered it. The row
// is added later, by handleTextMessageEventLocked on the echo or by handleCommandErrorLocked on a
// refusal.
TeamTalkConnectionController::Error TeamTalkConnectionController::sendChannelMessageLocked(
    TTInstance *instance, const SavedServerRecord &record, const QString &text)
{
    const QString content = text.trimmed();
    if (content.isEmpty())
        return TeamTalkConnectionError::internalError(qtTrId("connectedServer.chat.error.emptyMessage"));
    const qint32 channelID = TT_GetMyChannelID(instance);
    const qint32 ownID = TT_GetMyUserID(instance);
    // Kept until the server answers, so that a refusal can show what was
    // lost, under the name the last snapshot gave the user: each event of
    // the own user that the controller takes, a new nickname too, is
    // published in the same turn, so the name is the one the user sees.
    const QString ownName = m_lastBuiltSessionSnapshot
        ? m_lastBuiltSessionSnapshot->currentNickname
        : effectiveNickname(record, std::nullopt, preferences().defaultNickname);
    // One message ID covers all parts. If a text goes out as commands 41 and 42, both entries
    // carry this same record, so an answer to either leads to the one message.
    const PendingChannelMessage pending{QUuid::createUuid(), channelID, ownID, ownName, content};
    // A message that does not go stays in the chat, marked, its text kept,
    // as one the server refuses.
    const auto notSent = [&](const QString &reason) -> Error {
        // The row takes the pending ID. If part 41 was issued and the next part fails, 41 remains
        // pending; should the server refuse it later, handleCommandErrorLocked finds this row and
        // adds no second one.
        appendChatLocked({pending.messageID, channelID, ownID, ownName, content, true,
                          QDateTime::currentDateTimeUtc(), reason});
        publishSessionLocked(instance, record, SessionPublishInvalidationFlag::all);
        return TeamTalkConnectionError::internalError(reason);
    };
    // The channel is checked after the text, and through notSent, so a message typed outside a
    // channel is shown as undelivered instead of vanishing.
    if (channelID < 1)
        return notSent(qtTrId("connectedServer.chat.error.notInChannel"));
    // The SDK record is a plain C structure, so it starts zeroed; fields not set below would
    // otherwise hold stray values.
    TextMessage templateMessage = zeroedRecord<TextMessage>();
    templateMessage.nMsgType = MSGTYPE_CHANNEL;
    templateMessage.nFromUserID = ownID;
    templateMessage.nChannelID = channelID;
    const QList<TextMessage> parts = TextMessageSplitter::split(templateMessage, content);
    if (parts.isEmpty())
        return notSent(qtTrId("connectedServer.chat.error.sendFailed"));
    for (const TextMessage &part : parts) {
        const qint32 commandID = TT_DoTextMessage(instance, &part);
        if (commandID <= 0)
            return notSent(qtTrId("connectedServer.chat.error.sendFailed"));
        // The whole text is stored with each part, not the part's own piece, because both the echo
        // match and the refused row need the complete message.
        m_pendingChannelMessageCommandIDs.insert(commandID, pending);
    }
    publishSessionLocked(instance, record, SessionPublishInvalidationFlag::all);
    return std::nullopt;
}

void TeamTalkConnectionController::sendPrivateMessage(qint32 userID, const QString &text, Completion completion)
{
    m_queue->async([this, userID, text, completion = std::move(completion)] {
        if (!m_shuttingDown && m_instance && m_connectedRecord) {
            complete(completion, sendPrivateMessageLocked(m_instance, *m_connectedRecord, userID, text));
            return;
        }
        // Between a lost connection and its reconnection the conversation is
        // kept: the text stays in it, marked as not delivered, as a refused one.
        const TeamTalkConnectionError error = TeamTalkConnectionError::connectionFailed();
        const QString content = text.trimmed();
        // The kept session is published only if the helper reports that it stored the text. Empty
        // text skips this and yields just the connection error.
        if (!m_shuttingDown && m_keptSession && m_keptSession->snapshot && !content.isEmpty()
            && keepUndeliveredPrivateMessageLocked(m_keptSession->conversations, userID, content,
                                                   error.errorDescription(), m_keptSession->snapshot->currentNickname))
            publishKeptSessionLocked();
        complete(completion, error);
    });
}

// Sends to one user and shows the message at once, before the server answers. A refusal then marks
// the row already shown, through the message ID stored with each command.
TeamTalkConnectionController::Error TeamTalkConnectionController::sendPrivateMessageLocked(
    TTInstance *instance, const SavedServerRecord &record, qint32 userID, const QString &text)
{
    const QString content = text.trimmed();
    if (content.isEmpty())
        return TeamTalkConnectionError::internalError(qtTrId("privateMessages.error.emptyMessage"));
    // A peer who has left keeps the name the conversation knows.
    const auto known = m_privateConversations.constFind(userID);
    const QString peerName = privatePeerDisplayNameLocked(
        userID,
        known != m_privateConversations.cend()
            ? known->peerDisplayName
            : qtTrId("connectedServer.chat.sender.unknown").arg(QString::number(userID)),
        instance);
    const qint32 ownID = TT_GetMyUserID(instance);
    TextMessage templateMessage = zeroedRecord<TextMessage>();
    templateMessage.nMsgType = MSGTYPE_USER;
    templateMessage.nFromUserID = ownID;
    templateMessage.nToUserID = userID;
    const QList<TextMessage> parts = TextMessageSplitter::split(templateMessage, content);
    // This check comes before the conversation is ensured, so a text that cannot be split does not
    // open an empty conversation.
    if (parts.isEmpty())
        return TeamTalkConnectionError::internalError(qtTrId("privateMessages.error.sendFailed"));
    ensurePrivateConversationLocked(userID, peerName);
    // The saved record's nickname is the fallback for when the server's user record cannot be
    // read; the live display name replaces it when it can.
    QString ownName = record.nickname;
    User own = zeroedRecord<User>();
    if (ownID > 0 && TT_GetUser(instance, ownID, &own))
        ownName = SessionTreeBuilder::displayName(own);
    const QUuid messageID = QUuid::createUuid();
    // Remembers the parts issued so far, so that a failure halfway can withdraw exactly those.
    // With 51 and 52 out and the third part failing, both entries are removed and one undelivered
    // message remains.
    QList<qint32> commandIDs;
    for (const TextMessage &part : parts) {
        const qint32 commandID = TT_DoTextMessage(instance, &part);
        if (commandID < 1) {
            // The parts already out answer for nothing: the message stays in
            // its conversation marked as not delivered, its text kept.
            for (const qint32 sent : std::as_const(commandIDs))
                m_pendingPrivateMessageCommandIDs.remove(sent);
            const QString reason = qtTrId("privateMessages.error.sendFailed");
            if (keepUndeliveredPrivateMessageLocked(m_privateConversations, userID, content, reason, ownName))
                publishSessionLocked(instance, record, SessionPublishInvalidationFlag::all);
            return TeamTalkConnectionError::internalError(reason);
        }
        commandIDs.append(commandID);
        m_pendingPrivateMessageCommandIDs.insert(commandID, {userID, messageID});
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The conversation is looked up afresh, because ensurePrivateConversationLocked may have
    // inserted an entry since the first lookup and left that iterator invalid.
    auto it = m_privateConversations.find(userID);
    if (it != m_privateConversations.end()) {
        User peer = zeroedRecord<User>();
        it->peerDisplayName = peerName;
        it->isPeerCurrentlyOnline = TT_GetUser(instance, userID, &peer) != 0;
        it->lastActivityAt = now;
        it->hasUnreadMessages = false;
        // The empty last field means no delivery error. handleCommandErrorLocked fills it in if
        // the server refuses a part.
        it->messages.append({messageID, userID, peerName, ownID, ownName, content, true, now, {}});
    }
    // Sending brings the peer's conversation to the front. The visible ID follows only while the
    // window is open, since arriving messages use it to decide what counts as read.
    m_selectedPrivateConversationUserID = userID;
    if (m_isPrivateMessagesWindowVisible)
        m_visiblePrivateConversationUserID = userID;
    SoundPlayer::shared().play(NotificationSound::userMessageSent);
    publishSessionLocked(instance, record, SessionPublishInvalidationFlag::all);
    return std::nullopt;
}

void TeamTalkConnectionController::sendBroadcastMessage(const QString &text, Completion completion)
{
    runCommand(std::move(completion), [this, text](TTInstance *instance, const SavedServerRecord &record) -> Error {
        const QString content = text.trimmed();
        if (content.isEmpty())
            return TeamTalkConnectionError::internalError(qtTrId("broadcast.error.emptyMessage"));
        const qint32 ownID = TT_GetMyUserID(instance);
        TextMessage templateMessage = zeroedRecord<TextMessage>();
        templateMessage.nMsgType = MSGTYPE_BROADCAST;
        templateMessage.nFromUserID = ownID;
        const QList<TextMessage> parts = TextMessageSplitter::split(templateMessage, content);
        if (parts.isEmpty())
            return TeamTalkConnectionError::internalError(qtTrId("broadcast.error.sendFailed"));
        // Unlike the other two kinds, each part is waited for before the next goes out, and
        // nothing enters the pending maps. If the second of three parts is refused, the third is
        // not sent and the error returns at once, with no history entry or sound.
        for (const TextMessage &part : parts) {
            const qint32 commandID = TT_DoTextMessage(instance, &part);
            if (commandID < 1)
                return TeamTalkConnectionError::internalError(qtTrId("broadcast.error.sendFailed"));
            if (const Error error = waitForCommandCompletionLocked(instance, commandID))
                return error;
        }
        // One entry records the full text, however many parts carried it.
        appendHistoryLocked(SessionHistoryEntry::Kind::broadcastSent,
                            qtTrId("history.broadcastSent").arg(displayNameLocked(ownID, instance), content),
                            std::nullopt, ownID);
        SoundPlayer::shared().play(NotificationSound::broadcastMessage);
        publishSessionLocked(instance, record, SessionPublishInvalidationFlag::all);
        return std::nullopt;
    });
}

// Matches a refused command to the message it carried and returns which parts of the session must
// be published. The channel map is searched first, then the private one; a command found in
// neither changes nothing and returns empty flags.
SessionPublishInvalidation TeamTalkConnectionController::handleCommandErrorLocked(const TTMessage &message)
{
    // The message holds a union, so the error number may be read only when ttType names that
    // member. Any other type counts as error 0.
    const qint32 errorNumber = message.ttType == TTTYPE_CLIENTERRORMSG ? message.clienterrormsg.nErrorNo : 0;
    const auto channelPart = m_pendingChannelMessageCommandIDs.constFind(message.nSource);
    if (channelPart != m_pendingChannelMessageCommandIDs.cend()) {
        // The entry is copied before the erase, which would leave a reference into the map
        // dangling. It is erased even if no connection record remains, so the command is not
        // handled twice.
        const PendingChannelMessage refused = *channelPart;
        m_pendingChannelMessageCommandIDs.erase(channelPart);
        if (!m_connectedRecord)
            return {};
        SessionPublishInvalidation flags;
        if (errorNumber == TT_ERR_TRANSMISSION_BLOCKED) {
            appendHistoryLocked(SessionHistoryEntry::Kind::transmissionBlocked,
                                qtTrId("history.transmissionBlocked"));
            flags |= SessionPublishInvalidationFlag::sessionHistory;
        }
        // Nobody received it and the field was emptied when it went out: the
        // chat keeps its text, marked, so that nothing typed is lost. The
        // first refused part speaks for the whole message.
        const bool shown = std::any_of(m_channelChatHistory.cbegin(), m_channelChatHistory.cend(),
                                       [&](const ChannelChatMessage &chat) { return chat.id == refused.messageID; });
        if (!shown) {
            appendChatLocked({refused.messageID, refused.channelID, refused.senderUserID, refused.senderDisplayName,
                              refused.text, true, QDateTime::currentDateTimeUtc(),
                              clientErrorMessage(message).value_or(qtTrId("connectedServer.chat.error.sendFailed"))});
            flags |= SessionPublishInvalidationFlag::channelChat;
        }
        return flags;
    }
    const auto pending = m_pendingPrivateMessageCommandIDs.constFind(message.nSource);
    if (pending == m_pendingPrivateMessageCommandIDs.cend())
        return {};
    const PendingPrivateMessage refused = *pending;
    m_pendingPrivateMessageCommandIDs.erase(pending);
    // Shown as sent when it went out; nobody received it, and the user must
    // learn so. The first refused part speaks for the whole message.
    const auto conversation = m_privateConversations.find(refused.peerUserID);
    if (conversation == m_privateConversations.end())
        return {};
    for (PrivateChatMessage &sent : conversation->messages) {
        if (sent.id != refused.messageID)
            continue;
        // An earlier part has already marked this message, so its first reason is kept and there
        // is nothing new to publish.
        if (sent.isUndelivered())
            return {};
        sent.deliveryError = clientErrorMessage(message).value_or(qtTrId("privateMessages.error.sendFailed"));
        return SessionPublishInvalidationFlag::privateConversations;
    }
    return {};
}

// Drops the accepted command from both maps without asking which kind it was, since removing an
// absent key does nothing. Rows on show are not touched: a private message already stands as sent,
// and a channel message is added by its echo.
void TeamTalkConnectionController::handleCommandSuccessLocked(qint32 commandID)
{
    m_pendingChannelMessageCommandIDs.remove(commandID);
    m_pendingPrivateMessageCommandIDs.remove(commandID);
}

// Finds the pending message that an own channel echo belongs to, removes it and returns its ID for
// the chat row. The match needs the same channel and exactly the same text, so it relies on the
// merged echo equalling the trimmed text that was sent. No match returns nothing, and the caller
// keeps a new ID.
std::optional<QUuid> TeamTalkConnectionController::takeEchoedChannelMessageLocked(qint32 channelID,
                                                                                  const QString &text)
{
    // The oldest of the user's messages on their way with this text: the
    // server passed it on, so it was delivered, whether or not its answer
    // comes before the connection goes.
    std::optional<qint32> oldest;
    // The smallest command ID is picked by comparison, not by map order. If "hi" went out as 41
    // and again as 44, the first echo takes 41 and the second 44.
    for (auto it = m_pendingChannelMessageCommandIDs.cbegin(); it != m_pendingChannelMessageCommandIDs.cend(); ++it)
        if (it->channelID == channelID && it->text == text && (!oldest || it.key() < *oldest))
            oldest = it.key();
    if (!oldest)
        return std::nullopt;
    const QUuid messageID = m_pendingChannelMessageCommandIDs.value(*oldest).messageID;
    // The echo stands for the whole message, so all its parts leave the map, not just the one
    // found. A leftover part could otherwise match a later echo of the same text.
    m_pendingChannelMessageCommandIDs.removeIf([&](const auto &part) { return part.value().messageID == messageID; });
    return messageID;
}

void TeamTalkConnectionController::appendChatLocked(const ChannelChatMessage &message)
{
    // Live chat rows are added through this one call, so the m_maxChatEntries limit holds for
    // echoes, arrivals and refused messages alike.
    appendBounded(m_channelChatHistory, message, m_maxChatEntries);
}

// Files one arriving message and returns true if its type was handled, including own echoes that
// add no row. False means an incomplete or empty text, or a type not handled here.
bool TeamTalkConnectionController::handleTextMessageEventLocked(const TextMessage &message, TTInstance *instance,
                                                                const SavedServerRecord &)
{
    // Nothing is shown or played until the assembler returns a text, so a message in several parts
    // appears once, as a whole.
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
        // A conversation is keyed by the other side. With own ID 7 and peer 12, a message from 7
        // to 12 and one from 12 to 7 both land under 12.
        const qint32 peerID = fromSelf ? message.nToUserID : senderID;
        const QString peerName = privatePeerDisplayNameLocked(
            peerID, qtTrId("connectedServer.chat.sender.unknown").arg(QString::number(peerID)), instance);
        const QString senderName = displayNameLocked(senderID, instance);
        ensurePrivateConversationLocked(peerID, peerName);
        PrivateConversation &conversation = m_privateConversations[peerID];
        User peer = zeroedRecord<User>();
        const bool peerOnline = TT_GetUser(instance, peerID, &peer) != 0;
        const bool windowShowsPeer =
            m_isPrivateMessagesWindowVisible && m_visiblePrivateConversationUserID == peerID;

        // sendPrivateMessageLocked has already added the own message, so an echo equal to the last
        // row only refreshes the conversation. Without this check each sent message would appear
        // twice.
        if (fromSelf && !conversation.messages.isEmpty()) {
            const PrivateChatMessage &last = conversation.messages.last();
            if (last.isOwnMessage && last.senderUserID == senderID && last.message == text) {
                conversation.peerDisplayName = peerName;
                conversation.isPeerCurrentlyOnline = peerOnline;
                // Taking the later of the two times keeps the last activity from moving backwards.
                conversation.lastActivityAt = std::max(last.receivedAt, conversation.lastActivityAt);
                conversation.hasUnreadMessages = false;
                if (windowShowsPeer)
                    m_selectedPrivateConversationUserID = peerID;
                return true;
            }
        }
        conversation.messages.append(
            {QUuid::createUuid(), peerID, peerName, senderID, senderName, text, fromSelf, now, {}});
        conversation.peerDisplayName = peerName;
        conversation.lastActivityAt = now;
        conversation.isPeerCurrentlyOnline = peerOnline;
        // Only a message from the peer can be unread, and only while its conversation is not the
        // one on view. An open window showing someone else still leaves it unread.
        conversation.hasUnreadMessages = !fromSelf && !windowShowsPeer;
        if (fromSelf) {
            m_selectedPrivateConversationUserID = peerID;
        } else {
            appendHistoryLocked(SessionHistoryEntry::Kind::privateMessageReceived,
                                qtTrId("history.privateMessageReceived").arg(senderName), std::nullopt, senderID);
            SoundPlayer::shared().play(NotificationSound::userMessage);
            publishIncomingTextMessage({IncomingTextMessageKind::privateMessage, senderName, text});
            // An arriving message takes over the selection only if the window is closed or nothing
            // is selected, so it does not pull the user out of a conversation being read.
            if (!(m_isPrivateMessagesWindowVisible && m_selectedPrivateConversationUserID))
                m_selectedPrivateConversationUserID = peerID;
        }
        publishPrivateMessagesWindowRequest(peerID, PrivateMessagesPresentationReason::incomingMessage);
        return true;
    }
    case MSGTYPE_CHANNEL: {
        const QString senderName = displayNameLocked(senderID, instance);
        QUuid rowID = QUuid::createUuid();
        // The echo takes over the ID given at sending, and taking it clears the pending parts, so
        // a refusal arriving afterwards cannot add a second row for the same message.
        if (fromSelf)
            if (const std::optional<QUuid> sent = takeEchoedChannelMessageLocked(message.nChannelID, text))
                rowID = *sent;
        appendChatLocked({rowID, message.nChannelID, senderID, senderName, text, fromSelf, now, QString()});
        if (fromSelf) {
            // The sent sound plays here and not in sendChannelMessageLocked, so it confirms that
            // the server passed the message on.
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
        // sendBroadcastMessage has already written the history entry and played the sound, so the
        // own echo counts as handled and adds nothing.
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
