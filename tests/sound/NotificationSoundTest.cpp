/*
 * Pins the list of notification sounds to a table of enum values and their stored texts. The table
 * drives the check in both directions, from value to text and back, and fixes the order of the
 * list. The other tests cover texts that must be refused and the use of the enum as a set element.
 */
#include "sound/NotificationSound.h"

#include <QSet>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace {

// The stored texts are file names and settings values: each must stay exactly so.
const std::vector<std::pair<NotificationSound, const char *>> kExpected = {
    {NotificationSound::newUser, "newuser"},
    {NotificationSound::removeUser, "removeuser"},
    {NotificationSound::userMessage, "user_msg"},
    {NotificationSound::userMessageSent, "user_msg_sent"},
    {NotificationSound::channelMessage, "channel_msg"},
    {NotificationSound::channelMessageSent, "channel_msg_sent"},
    {NotificationSound::serverLost, "serverlost"},
    {NotificationSound::loggedOn, "logged_on"},
    {NotificationSound::loggedOff, "logged_off"},
    {NotificationSound::broadcastMessage, "broadcast_msg"},
    {NotificationSound::fileUpdate, "fileupdate"},
    {NotificationSound::fileTxComplete, "filetx_complete"},
    {NotificationSound::questionMode, "questionmode"},
    {NotificationSound::hotkey, "hotkey"},
    {NotificationSound::voiceActOn, "voiceact_on"},
    {NotificationSound::voiceActOff, "voiceact_off"},
    {NotificationSound::muteAll, "mute_all"},
    {NotificationSound::unmuteAll, "unmute_all"},
    {NotificationSound::intercept, "intercept"},
    {NotificationSound::interceptEnd, "interceptEnd"},
    {NotificationSound::txQueueStart, "txqueue_start"},
    {NotificationSound::txQueueStop, "txqueue_stop"},
    {NotificationSound::voxEnable, "vox_enable"},
    {NotificationSound::voxDisable, "vox_disable"},
    {NotificationSound::voxMeEnable, "vox_me_enable"},
    {NotificationSound::voxMeDisable, "vox_me_disable"},
};

} // namespace

TEST(NotificationSound, AllCasesInDeclaredOrderWithExactRawValues)
{
    const QList<NotificationSound> &all = allNotificationSounds();
    // Stops the test on a different size, because the loop indexes both lists with the same i. A
    // sound added to the enum's list needs a row at the same position in kExpected.
    ASSERT_EQ(all.size(), qsizetype(kExpected.size()));
    for (std::size_t i = 0; i < kExpected.size(); ++i) {
        SCOPED_TRACE(kExpected[i].second);
        EXPECT_EQ(all[qsizetype(i)], kExpected[i].first);
        EXPECT_EQ(rawValue(kExpected[i].first), QString::fromLatin1(kExpected[i].second));
        EXPECT_EQ(notificationSoundFromRawValue(QString::fromLatin1(kExpected[i].second)),
                  kExpected[i].first);
    }
}

TEST(NotificationSound, TextOutsideTheListIsNoSound)
{
    // Near misses of real texts: other case, blanks around the word, a file extension or a pack
    // prefix. The lookup must be exact, so "interceptend" fails although "interceptEnd" is a
    // stored text.
    for (const char *text : {"", "newUser", "NEWUSER", "newuser ", " newuser", "interceptend",
                             "intercept_end", "user-msg", "user_msg.wav", "old_newuser"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(notificationSoundFromRawValue(QString::fromLatin1(text)).has_value());
    }
}

TEST(NotificationSound, SetHoldsEveryCaseOnce)
{
    NotificationSoundSet set;
    for (NotificationSound sound : allNotificationSounds())
        set.insert(sound);
    // hotkey is already in the set from the loop, so this second insert must not raise the size
    // above 26.
    set.insert(NotificationSound::hotkey);
    EXPECT_EQ(set.size(), 26);
    EXPECT_TRUE(set.contains(NotificationSound::interceptEnd));
}
