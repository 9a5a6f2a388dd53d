#include "platform/AccessibilityAnnouncer.h"
#include "support/SpeechLog.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

class AccessibilityAnnouncerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!SpeechLog::available())
            GTEST_SKIP() << "needs the speech-dispatcher of scripts/with-test-env";
    }
    SpeechLog log;
    AccessibilityAnnouncer announcer;
};

// What a peer typed reaches the voice as it stands: quotes, shell syntax and
// non-Latin text are spoken, never interpreted.
TEST_F(AccessibilityAnnouncerTest, SpeaksPeerTextVerbatim)
{
    const QStringList texts = {
        QStringLiteral("Anna joined the channel Lobby"),
        QStringLiteral("it's $(touch /tmp/quillmere-owned) `id` \"quoted\""),
        QStringLiteral("Ærøskøbing – Привет – 東京"),
    };
    for (const QString &text : texts) {
        announcer.announce(text);
        EXPECT_TRUE(log.waitFor(text)) << text.toStdString() << " / heard: " << log.spoken().toStdString();
    }
    EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/quillmere-owned")));
}

// Announcements at message priority queue up: a burst loses none.
TEST_F(AccessibilityAnnouncerTest, BurstLosesNothing)
{
    for (int i = 0; i < 15; ++i)
        announcer.announce(QStringLiteral("burst number %1 done").arg(i));
    for (int i = 0; i < 15; ++i)
        EXPECT_TRUE(log.waitFor(QStringLiteral("burst number %1 done").arg(i))) << i;
}

TEST_F(AccessibilityAnnouncerTest, BlankTextIsNotSpoken)
{
    QSignalSpy spy(&announcer, &AccessibilityAnnouncer::announced);
    announcer.announce(QStringLiteral("   "));
    announcer.announce(QString());
    announcer.announce(QStringLiteral("after blanks"));
    ASSERT_TRUE(log.waitFor(QStringLiteral("after blanks")));
    // Only the real text went out. (The speech log itself is shared with
    // suites running alongside, so it cannot tell blank utterances apart.)
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.first().first().toString(), QStringLiteral("after blanks"));
}
