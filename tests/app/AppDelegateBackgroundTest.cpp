// Background announcements: what a message or a history entry produces while
// the application is not active, per the preferences' modes, read back from
// the speech server's log and the notification server's log.
#include "AppDelegateTestSupport.h"
#include "NotificationLog.h"
#include "support/SpeechLog.h"

#include "platform/AccessibilityAnnouncer.h"
#include "settings/AppPreferencesStore.h"

#include <QSignalSpy>
#include <QTest>
#include <QUuid>

namespace {

using Kind = SessionHistoryEntry::Kind;

// Appends eight characters of a random UUID, so "Bob news" might become "Bob news 3f2a91c0". Logs
// are searched for this exact text, and the suffix keeps words from another test or an earlier run
// from matching.
QString unique(const QString &text)
{
    return text + QLatin1Char(' ') + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
}

// Gives each entry a fresh id, so two entries with the same kind and message still count as
// different ones. The tests below depend on that, because entries are compared by identity and not
// by their words.
SessionHistoryEntry entry(Kind kind, const QString &message)
{
    SessionHistoryEntry e;
    e.id = QUuid::createUuid();
    e.kind = kind;
    e.message = message;
    e.timestamp = QDateTime::currentDateTime();
    return e;
}

// Fixture that starts the application and then marks it inactive, the state in which background
// announcements are made. A test that wants the foreground sets m_active back to true itself.
class AppDelegateBackgroundTest : public AppDelegateFixture
{
protected:
    void SetUp() override
    {
        AppDelegateFixture::SetUp();
        launch();
        // Set only after launch(), so the application starts up as active and turns inactive
        // before the test body runs.
        m_active = false;
    }

    // Takes the type first and the mode second, the reverse of the store's own order, so that
    // calls read as "this type in this mode".
    void setMode(BackgroundMessageAnnouncementType type, BackgroundMessageAnnouncementMode mode)
    {
        delegate().preferencesStore().updateBackgroundAnnouncementMode(mode, type);
    }

    // A snapshot whose history is the given list.
    static ConnectedServerSession withHistory(const QList<SessionHistoryEntry> &history)
    {
        ConnectedServerSession session;
        session.sessionHistory = history;
        return session;
    }
};

TEST(NewHistoryEntriesTest, NewEntriesAreFoundByIdentityEvenWhenTheBoundedHistoryStopsGrowing)
{
    // Four entries of one kind that differ in id and message; the lists below are built from these
    // same objects, so an entry in both lists keeps its id.
    const SessionHistoryEntry a = entry(Kind::userLoggedIn, QStringLiteral("a"));
    const SessionHistoryEntry b = entry(Kind::userLoggedIn, QStringLiteral("b"));
    const SessionHistoryEntry c = entry(Kind::userLoggedIn, QStringLiteral("c"));
    const SessionHistoryEntry d = entry(Kind::userLoggedIn, QStringLiteral("d"));
    using List = QList<SessionHistoryEntry>;
    // Full at three entries: the oldest went as the newest came; the length did not change.
    EXPECT_EQ(AppDelegate::newHistoryEntries(List{a, b, c}, List{b, c, d}), List{d});
    // Plain growth by more than one: all the added entries come back, in the order of the history.
    EXPECT_EQ(AppDelegate::newHistoryEntries(List{a, b}, List{a, b, c, d}), (List{c, d}));
    EXPECT_EQ(AppDelegate::newHistoryEntries(List{a, b}, List{a, b}), List{});
    // With nothing known before, the whole current list is new.
    EXPECT_EQ(AppDelegate::newHistoryEntries(List{}, List{a}), List{a});
    // Another session's history, shorter or not, is new as a whole.
    EXPECT_EQ(AppDelegate::newHistoryEntries(List{a, b, c}, List{d}), List{d});
    // An emptied history yields nothing, since the result is drawn from the current list only.
    EXPECT_EQ(AppDelegate::newHistoryEntries(List{a, b, c}, List{}), List{});
}

TEST_F(AppDelegateBackgroundTest, APrivateMessageBecomesANotificationWhoseBodyShowsAsWritten)
{
    if (!NotificationLog::available())
        GTEST_SKIP() << "no test notification server";
    setMode(BackgroundMessageAnnouncementType::privateMessages, BackgroundMessageAnnouncementMode::nativeVoiceOver);
    // Opened before the message is handled, so that the notification falls within what the log
    // watches.
    NotificationLog log;
    // Has a tag, a bare ampersand and a quoted attribute, so escaping shows in each: "<b>hi</b> &"
    // has to arrive as "&lt;b&gt;hi&lt;/b&gt; &amp;".
    const QString content = unique(QStringLiteral("<b>hi</b> & <a href='x'>click</a>"));
    delegate().handleBackgroundIncomingTextMessage({IncomingTextMessageKind::privateMessage, QStringLiteral("Ann <x>"),
                                                    content});
    const auto shown = log.waitFor([&](const NotificationLog::Entry &e) { return e.body == content.toHtmlEscaped(); });
    ASSERT_TRUE(shown) << "the body arrives escaped for a server that reads markup";
    // The title is compared unescaped: the sender "Ann <x>" appears in it exactly as given, unlike
    // the body.
    EXPECT_EQ(shown->summary, qtTrId("notification.privateMessage.title").arg(QStringLiteral("Ann <x>")));
    // Only the prefix is fixed, here with the preference key of the message type; what follows the
    // last hyphen is left open.
    EXPECT_TRUE(shown->hints.value(QStringLiteral("x-quillmere-identifier"))
                    .toString()
                    .startsWith(QStringLiteral("bgmsg-preferences.notifications.background.privateMessages-")));
}

TEST_F(AppDelegateBackgroundTest, MessagesAreSpokenInTheModesThatSpeak)
{
    if (!SpeechLog::available())
        GTEST_SKIP() << "no test speech server";
    SpeechLog log;
    setMode(BackgroundMessageAnnouncementType::channelMessages, BackgroundMessageAnnouncementMode::macOSTextToSpeech);
    const QString channelText = unique(QStringLiteral("Channel news"));
    delegate().handleBackgroundIncomingTextMessage({IncomingTextMessageKind::channelMessage, QStringLiteral("Bob"),
                                                    channelText});
    // Looks for the whole translated sentence with sender and text filled in, so a wrong template
    // for the message type fails too.
    EXPECT_TRUE(log.waitFor(qtTrId("backgroundAnnouncement.channelMessage").arg(QStringLiteral("Bob"), channelText)));

    // The script mode reaches the speech server where there is no script interpreter.
    setMode(BackgroundMessageAnnouncementType::broadcastMessages,
            BackgroundMessageAnnouncementMode::voiceOverAppleScript);
    const QString broadcast = unique(QStringLiteral("Server restarts soon"));
    delegate().handleBackgroundIncomingTextMessage({IncomingTextMessageKind::broadcastMessage,
                                                    QStringLiteral("Admin"), broadcast});
    EXPECT_TRUE(log.waitFor(qtTrId("backgroundAnnouncement.broadcastMessage").arg(QStringLiteral("Admin"), broadcast)));

    // While the application is active this path stays silent.
    m_active = true;
    // A new unique text, since silence can only be shown for words that were not spoken earlier in
    // this test.
    const QString ignored = unique(QStringLiteral("Not for the background"));
    delegate().handleBackgroundIncomingTextMessage({IncomingTextMessageKind::channelMessage, QStringLiteral("Bob"),
                                                    ignored});
    EXPECT_FALSE(log.saidWithin(ignored, 1500));
}

TEST_F(AppDelegateBackgroundTest, OneHistoryEntryPerSnapshotTheNewestThatMayBeAnnounced)
{
    if (!SpeechLog::available())
        GTEST_SKIP() << "no test speech server";
    setMode(BackgroundMessageAnnouncementType::sessionHistory, BackgroundMessageAnnouncementMode::macOSTextToSpeech);
    // Switches off one kind, which makes the newest entry of the first snapshot one that may not
    // be announced.
    delegate().preferencesStore().updateSessionHistoryKindEnabled(Kind::userLeftChannel, false);
    SpeechLog log;
    const SessionHistoryEntry old = entry(Kind::connected, unique(QStringLiteral("Connected")));
    const SessionHistoryEntry first = entry(Kind::userLoggedIn, unique(QStringLiteral("Ann logged in")));
    const SessionHistoryEntry second = entry(Kind::userJoinedChannel, unique(QStringLiteral("Ann joined")));
    const SessionHistoryEntry disabled = entry(Kind::userLeftChannel, unique(QStringLiteral("Ann left")));
    const SessionHistoryEntry message = entry(Kind::channelMessageReceived, unique(QStringLiteral("Ann: hi")));

    // Previously only old was known, so first, second and disabled are new. Going back from the
    // newest, disabled is switched off and second is allowed, so second is spoken and first is
    // passed over.
    delegate().handleBackgroundSessionHistory({old}, withHistory({old, first, second, disabled}));
    EXPECT_TRUE(log.waitFor(second.message));
    EXPECT_FALSE(log.saidWithin(first.message, 1000));
    // Read after the one-second wait above, which gave a late utterance time to show up in the
    // log.
    EXPECT_FALSE(log.spoken().contains(disabled.message));

    // A snapshot that only adds a message entry says nothing here.
    delegate().handleBackgroundSessionHistory({old, first, second, disabled},
                                              withHistory({old, first, second, disabled, message}));
    // Messages have their own announcement path, so speaking their history entry as well would say
    // them twice.
    EXPECT_FALSE(log.saidWithin(message.message, 1000));
}

TEST_F(AppDelegateBackgroundTest, AHistoryEntryOfARealSessionBecomesANotification)
{
    if (!NotificationLog::available())
        GTEST_SKIP() << "no test notification server";
    setMode(BackgroundMessageAnnouncementType::sessionHistory, BackgroundMessageAnnouncementMode::systemNotification);
    const SavedServerRecord ann = saveServer(QStringLiteral("ann"), QStringLiteral("annpw"));
    ASSERT_TRUE(connectAs(ann, QStringLiteral("annpw")));
    NotificationLog log;
    // The nickname is the only part of the notification known beforehand, so it is made unique and
    // used to pick out the right one.
    const QString nickname = unique(QStringLiteral("Carol"));
    // Kept in a variable so that the peer lives until the checks are done. Its login is what adds
    // the history entry to the session already connected.
    auto carol = peer(QStringLiteral("carol"), QStringLiteral("carolpw"), nickname);
    const auto shown = log.waitFor([&](const NotificationLog::Entry &e) { return e.body.contains(nickname); });
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->summary, qtTrId("notification.sessionHistory.title"));
    // History notifications carry a prefix of their own, distinct from the "bgmsg-" one of
    // messages.
    EXPECT_TRUE(shown->hints.value(QStringLiteral("x-quillmere-identifier"))
                    .toString()
                    .startsWith(QStringLiteral("bg-history-")));
}

TEST_F(AppDelegateBackgroundTest, AnIncomingMessageOfARealSessionIsSpoken)
{
    if (!SpeechLog::available())
        GTEST_SKIP() << "no test speech server";
    setMode(BackgroundMessageAnnouncementType::privateMessages, BackgroundMessageAnnouncementMode::macOSTextToSpeech);
    const SavedServerRecord ann = saveServer(QStringLiteral("ann"), QStringLiteral("annpw"));
    ASSERT_TRUE(connectAs(ann, QStringLiteral("annpw")));
    auto bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    // Created once both users are connected, just before the message whose speech is awaited.
    SpeechLog log;
    const QString text = unique(QStringLiteral("Are you there"));
    ASSERT_TRUE(bob->sendText(MSGTYPE_USER, bob->userIDByName(QStringLiteral("ann")), 0, text));
    // Searches for the message's own words, with a longer limit because the text travels through a
    // real server before it is spoken.
    EXPECT_TRUE(log.waitFor(text, 15000));
}

} // namespace
