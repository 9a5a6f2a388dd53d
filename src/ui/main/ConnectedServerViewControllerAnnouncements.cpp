#include "ui/main/ConnectedServerViewController.h"

#include "platform/AccessibilityAnnouncer.h"
#include "platform/SpokenText.h"
#include "session/TeamTalkConnectionError.h"
#include "settings/AppPreferencesStore.h"

#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <algorithm>

// The announcement queue and the rules by which a snapshot is spoken:
// a change of channel, the newest message from someone else, the newest
// history entry the preferences let through; and a message of the user's that
// the server refused.

namespace {

// Where the entries added since the previous list start in the next one. The
// session keeps bounded lists that drop their oldest entries, so the place is
// found by the previous list's last entry, not by counting: a full chat still
// announces its new messages. None added: the next list's size.
template<typename T>
qsizetype firstAdded(const QList<T> &previous, const QList<T> &next)
{
    if (previous.isEmpty())
        return 0;
    const QUuid last = previous.last().id;
    if (next.size() >= previous.size() && next.at(previous.size() - 1).id == last)
        return previous.size();
    for (qsizetype i = next.size() - 1; i >= 0; --i) {
        if (next.at(i).id == last)
            return i + 1;
    }
    return next.size();
}

} // namespace

void ConnectedServerViewController::queueAnnouncement(const QString &text)
{
    queueAnnouncement(text, AnnouncementTopic::other);
}

void ConnectedServerViewController::queueAnnouncement(const QString &text, AnnouncementTopic topic)
{
    m_pendingAnnouncements.append(PendingAnnouncement{text, topic});
    scheduleAnnouncementFlush();
}

std::function<void(const std::optional<TeamTalkConnectionError> &)>
ConnectedServerViewController::announcingCompletion(const QString &successText, AnnouncementTopic topic)
{
    QPointer<ConnectedServerViewController> self(this);
    return [self, successText, topic](const std::optional<TeamTalkConnectionError> &error) {
        if (!self)
            return;
        if (error)
            self->presentActionError(error->errorDescription());
        else
            self->queueAnnouncement(successText, topic);
    };
}

void ConnectedServerViewController::scheduleAnnouncementFlush()
{
    // A flush already pending takes this text along; it is not postponed.
    if (m_announcementTimer->isActive())
        return;
    m_announcementTimer->start(m_announcementDelayMs);
}

void ConnectedServerViewController::flushAnnouncements()
{
    m_announcementTimer->stop();
    const std::optional<ChannelTransition> transition = std::exchange(m_pendingChannelTransition, std::nullopt);
    const QList<PendingAnnouncement> pending = std::exchange(m_pendingAnnouncements, {});
    // The user's own change of channel is said once: by the answer to the
    // command when there is one, else by the history's entry, else by the
    // change of the current channel itself; the latest of each kind.
    AnnouncementTopic channelVoice = AnnouncementTopic::other;
    for (const AnnouncementTopic topic :
         {AnnouncementTopic::channelAction, AnnouncementTopic::channelHistory, AnnouncementTopic::channelTransition}) {
        if (std::any_of(pending.cbegin(), pending.cend(),
                        [topic](const PendingAnnouncement &entry) { return entry.topic == topic; })) {
            channelVoice = topic;
            break;
        }
    }
    qsizetype lastChannelText = -1;
    for (qsizetype i = 0; i < pending.size(); ++i) {
        if (pending.at(i).topic == channelVoice)
            lastChannelText = i;
    }
    QStringList texts;
    for (qsizetype i = 0; i < pending.size(); ++i) {
        const PendingAnnouncement &entry = pending.at(i);
        if (entry.topic == AnnouncementTopic::other) {
            texts.append(entry.text);
            continue;
        }
        if (i != lastChannelText)
            continue;
        if (entry.topic != AnnouncementTopic::channelTransition) {
            texts.append(entry.text);
        } else if (transition && transition->to > 0 && transition->to != transition->from) {
            texts.append(qtTrId("connectedServer.accessibility.channelChanged").arg(transition->toName));
        } else if (transition && transition->to <= 0) {
            texts.append(qtTrId("connectedServer.accessibility.channelLeft").arg(transition->fromName));
        }
        // Otherwise the moment ended back where it began: nothing to say.
    }
    if (texts.isEmpty())
        return;
    m_announcer.announce(SpokenText::joined(texts));
}

void ConnectedServerViewController::announceChannelChangeIfNeeded(qint32 previousChannelID, qint32 newChannelID)
{
    if (previousChannelID == newChannelID)
        return;
    // A change already waiting to be said takes this step too: Lobby, none,
    // Secret within one moment is said as one change of channel.
    if (m_pendingChannelTransition) {
        m_pendingChannelTransition->to = newChannelID;
        m_pendingChannelTransition->toName = spokenChannelName(newChannelID);
        return;
    }
    if (previousChannelID == 0)
        return;
    // The words are chosen when the moment is spoken.
    m_pendingChannelTransition = ChannelTransition{previousChannelID, m_lastAnnouncedChannelName, newChannelID,
                                                   spokenChannelName(newChannelID)};
    queueAnnouncement(QString(), AnnouncementTopic::channelTransition);
}

void ConnectedServerViewController::announceNewChannelMessageIfNeeded(const ConnectedServerSession &previousSession,
                                                                      const ConnectedServerSession &newSession,
                                                                      bool preserveSelection)
{
    const QList<ChannelChatMessage> &messages = newSession.channelChatHistory;
    auto recordLast = [&] {
        m_lastAnnouncedChannelMessageID =
            messages.isEmpty() ? std::nullopt : std::optional<QUuid>(messages.last().id);
    };
    const qsizetype firstNew = firstAdded(previousSession.channelChatHistory, messages);
    if (!m_preferencesStore.preferences().voiceOverAnnouncements.channelMessagesEnabled || !preserveSelection
        || firstNew >= messages.size()) {
        recordLast();
        return;
    }
    const ChannelChatMessage *newest = nullptr;
    for (qsizetype i = messages.size() - 1; i >= firstNew; --i) {
        if (!messages.at(i).isOwnMessage) {
            newest = &messages.at(i);
            break;
        }
    }
    if (!newest || m_lastAnnouncedChannelMessageID == newest->id) {
        recordLast();
        return;
    }
    const bool seen = isVisible() && window()->isVisible() && isApplicationActive()
        && newSession.currentChannelID == newest->channelID;
    const char *key = seen ? "connectedServer.chat.accessibility.messageSpoken"
                           : "connectedServer.chat.accessibility.newMessage";
    queueAnnouncement(qtTrId(key).arg(newest->senderDisplayName, newest->message));
    m_lastAnnouncedChannelMessageID = newest->id;
}

void ConnectedServerViewController::giveBackUndeliveredChannelMessages(const ConnectedServerSession &previousSession,
                                                                       const ConnectedServerSession &newSession)
{
    // The field was emptied when the message went out; a refusal puts the
    // text back where nothing else waits, and always says so, whatever the
    // announcement preferences: the user believed it sent. The field sends to
    // the channel the user is in now, so the text goes back only while that is
    // the channel it was written for; elsewhere, or in none, or where the user
    // has typed on, its row in the chat keeps it for Copy, and the words say so.
    const QList<ChannelChatMessage> &messages = newSession.channelChatHistory;
    for (qsizetype i = firstAdded(previousSession.channelChatHistory, messages); i < messages.size(); ++i) {
        const ChannelChatMessage &message = messages.at(i);
        if (!message.isOwnMessage || !message.isUndelivered())
            continue;
        if (message.channelID != newSession.currentChannelID) {
            // A channel removed since is still named as the user knew it.
            std::optional<ConnectedServerChannel> channel =
                ConnectedServerSession::findChannel(message.channelID, newSession.rootChannels);
            if (!channel)
                channel = ConnectedServerSession::findChannel(message.channelID, previousSession.rootChannels);
            queueAnnouncement(channel ? SpokenText::format(qtTrId("connectedServer.chat.notDelivered.toChannel"),
                                                           {spokenChannelName(*channel), message.deliveryError})
                                      : SpokenText::format(qtTrId("connectedServer.chat.notDelivered"),
                                                           {message.deliveryError}));
            continue;
        }
        const bool intoField = m_messageField->text().trimmed().isEmpty();
        if (intoField) {
            m_messageField->setText(message.message);
            m_messageField->setModified(true);
        }
        queueAnnouncement(SpokenText::format(qtTrId(intoField ? "connectedServer.chat.notDelivered.textInField"
                                                              : "connectedServer.chat.notDelivered"),
                                             {message.deliveryError}));
    }
}

void ConnectedServerViewController::announceNewHistoryEntryIfNeeded(const ConnectedServerSession &previousSession,
                                                                     const ConnectedServerSession &newSession)
{
    const QList<SessionHistoryEntry> &entries = newSession.sessionHistory;
    auto recordLast = [&] {
        m_lastAnnouncedHistoryEntryID = entries.isEmpty() ? std::nullopt : std::optional<QUuid>(entries.last().id);
    };
    const qsizetype firstNew = firstAdded(previousSession.sessionHistory, entries);
    if (firstNew >= entries.size()) {
        recordLast();
        return;
    }
    const VoiceOverAnnouncementPreferences preferences = m_preferencesStore.preferences().voiceOverAnnouncements;
    const QSet<SessionHistoryEntry::Kind> &disabled = preferences.disabledSessionHistoryKinds;
    const QList<SessionHistoryEntry::Kind> &announceable = SessionHistoryEntry::announceableKinds();
    // The history switch is off when every kind it governs is disabled, whatever
    // else the set holds; broadcasts follow their own switch, not this one.
    const bool historyOff = std::all_of(announceable.cbegin(), announceable.cend(),
                                        [&disabled](SessionHistoryEntry::Kind kind) { return disabled.contains(kind); });
    auto passes = [&](const SessionHistoryEntry &entry) {
        using Kind = SessionHistoryEntry::Kind;
        if (entry.kind == Kind::privateMessageReceived || entry.kind == Kind::channelMessageReceived)
            return false;
        if (disabled.contains(entry.kind))
            return false;
        if (entry.kind == Kind::broadcastReceived)
            return preferences.broadcastMessagesEnabled;
        if (entry.kind == Kind::broadcastSent)
            return true;
        return !historyOff;
    };
    const SessionHistoryEntry *newest = nullptr;
    for (qsizetype i = entries.size() - 1; i >= firstNew; --i) {
        if (passes(entries.at(i))) {
            newest = &entries.at(i);
            break;
        }
    }
    if (!newest || m_lastAnnouncedHistoryEntryID == newest->id) {
        recordLast();
        return;
    }
    using Kind = SessionHistoryEntry::Kind;
    const bool ownChannelChange = newest->kind == Kind::joinedChannel || newest->kind == Kind::leftChannel
        || newest->kind == Kind::kickedFromChannel;
    queueAnnouncement(newest->message,
                      ownChannelChange ? AnnouncementTopic::channelHistory : AnnouncementTopic::other);
    m_lastAnnouncedHistoryEntryID = newest->id;
}
