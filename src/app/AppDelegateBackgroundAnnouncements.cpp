// Announcements while the application is in the background: incoming messages
// and new history entries, each in the way the preferences choose for it.
#include "app/AppDelegate.h"

#include "platform/AccessibilityAnnouncer.h"
#include "platform/SystemNotificationCenter.h"
#include "settings/AppPreferencesStore.h"
#include "sound/MacOSTextToSpeechAnnouncementService.h"
#include "sound/VoiceOverAppleScriptAnnouncementService.h"

#include <QDateTime>
#include <QLocale>

namespace {

// Tells the user about events that arrive while the application is not active. The two handlers,
// one for incoming text messages and one for session snapshots, return at once when it is active,
// then read the mode from the preferences and deliver through the notification center, text to
// speech or the VoiceOver AppleScript service. The nativeVoiceOver and systemNotification modes
// share the notification route. Message kinds are left out on the history path because incoming
// messages have a handler and modes of their own.
struct MessageTexts
{
    const char *spokenKey;
    const char *titleKey;
    // A fixed part of the notification's identifier.
    const char *identifierPart;
};

// QT_TRID_NOOP only marks the ids for translation; the lookup happens later, when the handler
// passes them to qtTrId. The pointers refer to string literals, so the returned struct can be
// copied and kept freely. The broadcast texts stand after the switch, so every path returns a
// value.
MessageTexts messageTexts(IncomingTextMessageKind kind)
{
    switch (kind) {
    case IncomingTextMessageKind::privateMessage:
        return {QT_TRID_NOOP("backgroundAnnouncement.privateMessage"), QT_TRID_NOOP("notification.privateMessage.title"),
                "preferences.notifications.background.privateMessages"};
    case IncomingTextMessageKind::channelMessage:
        return {QT_TRID_NOOP("backgroundAnnouncement.channelMessage"), QT_TRID_NOOP("notification.channelMessage.title"),
                "preferences.notifications.background.channelMessages"};
    case IncomingTextMessageKind::broadcastMessage:
        break;
    }
    return {QT_TRID_NOOP("backgroundAnnouncement.broadcastMessage"), QT_TRID_NOOP("notification.broadcastMessage.title"),
            "preferences.notifications.background.broadcastMessages"};
}

BackgroundMessageAnnouncementMode messageMode(const AppPreferences &preferences, IncomingTextMessageKind kind)
{
    switch (kind) {
    case IncomingTextMessageKind::privateMessage:
        return preferences.privateMessagesBackgroundMode;
    case IncomingTextMessageKind::channelMessage:
        return preferences.channelMessagesBackgroundMode;
    case IncomingTextMessageKind::broadcastMessage:
        break;
    }
    return preferences.broadcastMessagesBackgroundMode;
}

// Seconds since 1970 as the shortest decimal text that reads back as the same double.
QString secondsSince1970Text()
{
    // Milliseconds become a fraction: 1700000000123 gives 1700000000.123. The 'f' format keeps
    // exponent notation out of the identifiers built from this text.
    const double seconds = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    return QString::number(seconds, 'f', QLocale::FloatingPointShortest);
}

// Besides the received messages this covers broadcasts the user sent, so those are not announced
// from the history either.
bool isMessageKind(SessionHistoryEntry::Kind kind)
{
    return kind == SessionHistoryEntry::Kind::privateMessageReceived
        || kind == SessionHistoryEntry::Kind::channelMessageReceived
        || kind == SessionHistoryEntry::Kind::broadcastSent || kind == SessionHistoryEntry::Kind::broadcastReceived;
}

} // namespace

void AppDelegate::handleBackgroundIncomingTextMessage(const IncomingTextMessageEvent &event)
{
    if (isApplicationActive())
        return;
    const MessageTexts texts = messageTexts(event.kind);
    // Both values go into one arg call, which replaces the placeholders in a single pass. With two
    // chained calls, a sender name containing "%2" would be filled with the message content.
    const QString spoken = qtTrId(texts.spokenKey).arg(event.senderName, event.content);
    switch (messageMode(m_preferencesStore->preferences(), event.kind)) {
    case BackgroundMessageAnnouncementMode::nativeVoiceOver:
    case BackgroundMessageAnnouncementMode::systemNotification:
        // The body is the bare content, since the title already names the sender. The time at the
        // end of the identifier tells apart notifications of the same kind.
        sendNotification(qtTrId(texts.titleKey).arg(event.senderName), event.content,
                         QStringLiteral("bgmsg-%1-%2").arg(QLatin1String(texts.identifierPart), secondsSince1970Text()));
        break;
    case BackgroundMessageAnnouncementMode::macOSTextToSpeech:
        if (!spoken.isEmpty())
            speakWithTextToSpeech(spoken);
        break;
    case BackgroundMessageAnnouncementMode::voiceOverAppleScript:
        m_voiceOverAppleScriptAnnouncementService->announce(spoken);
        break;
    }
}

// With previous entries A, B, C and new entries B, C, D, the newest seen is C, found at index 1,
// so mid(2) returns D alone. If nothing was added, the match is the last entry and the result is
// empty.
QList<SessionHistoryEntry> AppDelegate::newHistoryEntries(const QList<SessionHistoryEntry> &previousEntries,
                                                          const QList<SessionHistoryEntry> &entries)
{
    // The history is bounded, so its length stops growing once full: what is
    // new is what follows the previous newest entry. A history without that
    // entry belongs to another session and is new as a whole.
    if (previousEntries.isEmpty())
        return entries;
    const QUuid newestSeen = previousEntries.last().id;
    for (qsizetype i = entries.size() - 1; i >= 0; --i) {
        if (entries.at(i).id == newestSeen)
            return entries.mid(i + 1);
    }
    return entries;
}

// didUpdateSession calls this before it stores the new history, which is why the previous one can
// still be compared. It stores the history even when this returns early, so entries that came
// while the application was active are not announced later.
void AppDelegate::handleBackgroundSessionHistory(const QList<SessionHistoryEntry> &previousEntries,
                                                 const ConnectedServerSession &session)
{
    if (isApplicationActive())
        return;
    const QList<SessionHistoryEntry> added = newHistoryEntries(previousEntries, session.sessionHistory);
    if (added.isEmpty())
        return;
    const AppPreferences preferences = m_preferencesStore->preferences();
    const QSet<SessionHistoryEntry::Kind> &disabled = preferences.voiceOverAnnouncements.disabledSessionHistoryKinds;
    // At most one entry per snapshot: the newest that may be announced.
    for (qsizetype i = added.size() - 1; i >= 0; --i) {
        const SessionHistoryEntry &entry = added.at(i);
        // A skipped entry does not end the search: if the newest is a received message and the one
        // before it is of an enabled kind, the older one is announced.
        if (disabled.contains(entry.kind) || isMessageKind(entry.kind))
            continue;
        switch (preferences.sessionHistoryBackgroundMode) {
        case BackgroundMessageAnnouncementMode::nativeVoiceOver:
        case BackgroundMessageAnnouncementMode::systemNotification:
            sendNotification(qtTrId("notification.sessionHistory.title"), entry.message,
                             QStringLiteral("bg-history-") + secondsSince1970Text());
            break;
        case BackgroundMessageAnnouncementMode::macOSTextToSpeech:
            if (!entry.message.isEmpty())
                speakWithTextToSpeech(entry.message);
            break;
        case BackgroundMessageAnnouncementMode::voiceOverAppleScript:
            m_voiceOverAppleScriptAnnouncementService->announce(entry.message);
            break;
        }
        return;
    }
}

void AppDelegate::sendNotification(const QString &title, const QString &body, const QString &identifier)
{
    m_notificationCenter->post(title, body, identifier);
}

void AppDelegate::announceWithVoiceOver(const QString &text)
{
    m_announcer->announce(text);
}

// Voice, rate and volume are read from the preferences on each call, so a changed setting applies
// from the next text on.
void AppDelegate::speakWithTextToSpeech(const QString &text)
{
    if (text.isEmpty())
        return;
    const AppPreferences preferences = m_preferencesStore->preferences();
    m_macOSTextToSpeechAnnouncementService->speak(text, preferences.macOSTTSVoiceIdentifier,
                                                   preferences.macOSTTSSpeechRate, preferences.macOSTTSVolume);
}
