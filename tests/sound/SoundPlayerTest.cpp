/*
 * Tests how the player picks files, loads packs and filters plays. Plays are queued, so the tests
 * call waitUntilIdle and then compare two counters: plays handed over to the queue and plays
 * actually started. The fixture supplies a folder with few files for the fallback rules; the other
 * player tests use the built-in sounds. The last test bypasses the player and plays a built-in
 * file through QSoundEffect on a real audio output.
 */
#include "sound/SoundPlayer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace {

// Polls the condition while running the event loop, since results delivered as events would
// otherwise not arrive on this thread. The condition is asked once more at the end, so one that
// comes true during the last round still counts after the timeout.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 15000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents returns at once when nothing is pending, so this pause keeps the loop from
        // using a full core.
        QThread::msleep(5);
    }
    return condition();
}

// A sound folder holding only some files, to see the per-sound fallback.
class PartialPack : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        copy(QStringLiteral("newuser.wav"));
        copy(QStringLiteral("removeuser.wav"));
        copy(QStringLiteral("old_newuser.wav"));
        copy(QStringLiteral("dravenly_user_msg.wav")); // no plain user_msg.wav beside it
    }

    void copy(const QString &name)
    {
        // A failure here leaves just this helper, and SetUp goes on to the next copy; GoogleTest
        // still skips the test body after a fatal failure in SetUp.
        ASSERT_TRUE(QFile::copy(QStringLiteral(":/sounds/") + name, dir.filePath(name))) << name.toStdString();
    }

    // Looks in the temporary folder instead of the built-in resources, so the result depends on
    // the four copied files alone.
    std::optional<QString> resolved(NotificationSound sound, const QString &pack) const
    {
        return SoundPlayer::soundFile(sound, pack, dir.path());
    }

    QString file(const QString &name) const { return dir.filePath(name); }

    QTemporaryDir dir;
};

} // namespace

TEST_F(PartialPack, PrefixedFileElsePlainFileElseNothing)
{
    const QString old = QStringLiteral("Old");
    const QString dravenly = QStringLiteral("Dravenly");
    const QString def = QStringLiteral("Default");
    struct Case
    {
        NotificationSound sound;
        QString pack;
        std::optional<QString> expected;
    };
    // The lookup tries the pack's prefixed name, then the plain one. For removeUser in "Old",
    // old_removeuser.wav is absent, so removeuser.wav is used; for userMessage in "Old", both
    // old_user_msg.wav and user_msg.wav are absent, so there is no result.
    const QList<Case> cases = {
        {NotificationSound::newUser, old, file(QStringLiteral("old_newuser.wav"))},
        {NotificationSound::removeUser, old, file(QStringLiteral("removeuser.wav"))},
        {NotificationSound::newUser, def, file(QStringLiteral("newuser.wav"))},
        {NotificationSound::newUser, dravenly, file(QStringLiteral("newuser.wav"))},
        {NotificationSound::userMessage, dravenly, file(QStringLiteral("dravenly_user_msg.wav"))},
        // Another pack's file is never borrowed.
        {NotificationSound::userMessage, old, std::nullopt},
        {NotificationSound::userMessage, def, std::nullopt},
        // Unknown names, including a differently cased "old", act as "Default".
        {NotificationSound::newUser, QStringLiteral("old"), file(QStringLiteral("newuser.wav"))},
        {NotificationSound::newUser, QStringLiteral("Nope"), file(QStringLiteral("newuser.wav"))},
        {NotificationSound::newUser, QString(), file(QStringLiteral("newuser.wav"))},
        {NotificationSound::serverLost, old, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.pack + QLatin1Char(' ') + rawValue(c.sound)).toStdString());
        EXPECT_EQ(resolved(c.sound, c.pack), c.expected);
    }
}

TEST_F(PartialPack, LoadingPreparesOnlySoundsWithAFile)
{
    SoundPlayer player(dir.path());
    EXPECT_EQ(player.currentPack(), QStringLiteral("Default"));
    // "Default" is the current name from the start, but nothing is prepared until a pack is
    // loaded.
    EXPECT_TRUE(player.preparedSounds().isEmpty());

    player.loadPack(QStringLiteral("Old"));
    EXPECT_EQ(player.currentPack(), QStringLiteral("Old"));
    EXPECT_EQ(player.preparedSounds(),
              (QList<NotificationSound>{NotificationSound::newUser, NotificationSound::removeUser}));

    // Loading a second pack replaces the first. Two sounds fall back to their plain files here,
    // and userMessage joins them through its prefixed file.
    player.loadPack(QStringLiteral("Dravenly"));
    EXPECT_EQ(player.currentPack(), QStringLiteral("Dravenly"));
    EXPECT_EQ(player.preparedSounds(),
              (QList<NotificationSound>{NotificationSound::newUser, NotificationSound::removeUser,
                                        NotificationSound::userMessage}));
}

TEST_F(PartialPack, FileThatIsNotAudioLeavesItsSoundWithoutAPlayer)
{
    QFile bad(file(QStringLiteral("serverlost.wav")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // Plain text without a RIFF header, under a name that the lookup accepts: the file is found
    // but cannot be decoded.
    bad.write("this is not a wave file at all");
    bad.close();

    SoundPlayer player(dir.path());
    player.loadPack(QStringLiteral("Default"));
    // Polls because the bad file may be noticed only after loadPack has returned. The check after
    // it makes sure that one bad file does not take the good sounds with it.
    EXPECT_TRUE(waitUntil([&] { return !player.preparedSounds().contains(NotificationSound::serverLost); }));
    EXPECT_TRUE(player.preparedSounds().contains(NotificationSound::newUser));

    player.play(NotificationSound::serverLost);
    player.waitUntilIdle();
    EXPECT_EQ(player.playsStarted(), 0u);
}

TEST(SoundPlayer, NothingSoundsBeforeTheFirstPackIsLoaded)
{
    SoundPlayer player;
    player.play(NotificationSound::newUser);
    player.waitUntilIdle();
    // The play passes the switch and the disabled set, so it counts as handed over; with no pack
    // loaded there is nothing to start, so the second counter stays at 0.
    EXPECT_EQ(player.playsHandedOver(), 1u);
    EXPECT_EQ(player.playsStarted(), 0u);
}

TEST(SoundPlayer, SwitchAndDisabledSetStopPlaysBeforeTheQueue)
{
    SoundPlayer player;
    player.loadPack(QStringLiteral("Default"));
    EXPECT_TRUE(player.isEnabled());

    player.setEnabled(false);
    player.play(NotificationSound::newUser);
    player.waitUntilIdle();
    // Zero here shows that the switch acts in play itself, before anything is queued, and not
    // later when the queue runs.
    EXPECT_EQ(player.playsHandedOver(), 0u);
    EXPECT_EQ(player.playsStarted(), 0u);

    player.setEnabled(true);
    // A sound that no event plays can still be switched off.
    const NotificationSoundSet disabled = {NotificationSound::newUser, NotificationSound::hotkey};
    player.setDisabledSounds(disabled);
    EXPECT_EQ(player.disabledSounds(), disabled);
    player.play(NotificationSound::newUser);
    player.play(NotificationSound::hotkey);
    player.waitUntilIdle();
    EXPECT_EQ(player.playsHandedOver(), 0u);

    // A sound outside the disabled set still gets through, which takes both counters from 0 to 1.
    player.play(NotificationSound::removeUser);
    player.waitUntilIdle();
    EXPECT_EQ(player.playsHandedOver(), 1u);
    EXPECT_EQ(player.playsStarted(), 1u);

    // The new set replaces the old one instead of adding to it, so an empty set enables newUser
    // again and the started count goes to 2.
    player.setDisabledSounds({});
    player.play(NotificationSound::newUser);
    player.waitUntilIdle();
    EXPECT_EQ(player.playsStarted(), 2u);
}

TEST(SoundPlayer, RepeatedAndOverlappingPlaysAllStartAfterALoad)
{
    SoundPlayer player;
    // No wait between load and play: the queue runs the load first.
    player.loadPack(QStringLiteral("Old"));
    player.play(NotificationSound::newUser);
    player.play(NotificationSound::newUser);
    player.play(NotificationSound::removeUser);
    player.waitUntilIdle();
    // The two newUser plays must not be merged into one: 2 + 1 = 3 starts.
    EXPECT_EQ(player.playsStarted(), 3u);
    EXPECT_EQ(player.currentPack(), QStringLiteral("Old"));
    EXPECT_EQ(player.preparedSounds().size(), 26);
}

TEST(SoundPlayer, AfterShutDownNothingReachesTheQueue)
{
    SoundPlayer player;
    player.loadPack(QStringLiteral("Default"));
    player.play(NotificationSound::newUser);
    player.shutDown();
    // Read without waitUntilIdle: shutDown has to run the play that was queued before it.
    EXPECT_EQ(player.playsStarted(), 1u);

    player.loadPack(QStringLiteral("Old"));
    player.play(NotificationSound::newUser);
    player.waitUntilIdle();
    // Both counters keep their values from before the shutdown; the later load and play change
    // neither, and the prepared sounds are gone.
    EXPECT_EQ(player.playsHandedOver(), 1u);
    EXPECT_EQ(player.playsStarted(), 1u);
    EXPECT_TRUE(player.preparedSounds().isEmpty());
}

TEST(SoundPlayer, SettingsFromOneThreadWhilePlayingFromAnother)
{
    SoundPlayer player;
    player.loadPack(QStringLiteral("Default"));
    std::atomic<bool> stop{false};
    // The lambda uses player and stop by reference, so the thread has to be joined before the test
    // returns.
    QThread *requester = QThread::create([&] {
        while (!stop.load())
            player.play(NotificationSound::channelMessage);
    });
    requester->start();
    // Mixes the two settings in changing combinations: i = 0 is enabled with the sound disabled, i
    // = 1 is switched off, and i = 2 lets plays through.
    for (int i = 0; i < 2000; ++i) {
        player.setEnabled(i % 2 == 0);
        player.setDisabledSounds(i % 3 == 0 ? NotificationSoundSet{NotificationSound::channelMessage}
                                            : NotificationSoundSet{});
    }
    // Stop and join the requester before waiting for idle. A play handed over between the wait and
    // the comparison could make the two counters differ.
    stop.store(true);
    requester->wait();
    delete requester;
    player.waitUntilIdle();
    EXPECT_EQ(player.playsStarted(), player.playsHandedOver());

    // The last values written win for the next call.
    player.setEnabled(false);
    const quint64 before = player.playsHandedOver();
    player.play(NotificationSound::channelMessage);
    EXPECT_EQ(player.playsHandedOver(), before);
}

TEST(SoundPlayer, BuiltInSoundLoadsAndPlaysOnTheSoundServer)
{
    if (QMediaDevices::audioOutputs().isEmpty())
        GTEST_SKIP() << "no sound server reachable";
    QSoundEffect effect;
    effect.setSource(SoundPlayer::soundUrl(*SoundPlayer::soundFile(NotificationSound::loggedOn, QStringLiteral("Default"))));
    // QSoundEffect loads in the background; the wait ends on success or on an error, and the next
    // line tells them apart.
    ASSERT_TRUE(waitUntil([&] { return effect.status() != QSoundEffect::Loading; }));
    EXPECT_EQ(effect.status(), QSoundEffect::Ready);
    effect.play();
    // Waits for the start before waiting for the end: isPlaying is also false before playback
    // begins, so the second wait alone could pass without any sound.
    EXPECT_TRUE(waitUntil([&] { return effect.isPlaying(); }));
    EXPECT_TRUE(waitUntil([&] { return !effect.isPlaying(); }));
}
