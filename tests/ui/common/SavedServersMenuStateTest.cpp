/*
 * Checks a record made of flags, a mode and a map of subscription states: how it starts out, when
 * it signals a change, and what a reset clears or leaves alone. The tests drive it through its
 * setters and read it back through its getters, with a QSignalSpy counting changed(). Apart from
 * the shared instance, the records are local to their test, so no state passes from one test to
 * the next.
 */
#include "ui/common/SavedServersMenuState.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

TEST(SavedServersMenuStateTest, FreshRecordIsAllOff)
{
    SavedServersMenuState state;
    EXPECT_EQ(state.mode(), SavedServersMenuState::Mode::savedServers);
    for (bool flag : {state.hasSelection(), state.hasSelectedChannel(), state.isInChannel(), state.isAdministrator(),
                      state.canSendBroadcast(), state.isNicknameLocked(), state.isStatusLocked(),
                      state.hasSelectedUsers(), state.hasSingleSelectedUser(), state.hasSingleSelectedOtherUser(),
                      state.isSelectedUserMuted(), state.isSelectedUserChannelOperator(), state.isMasterMuted(),
                      state.isRecordingActive()})
        EXPECT_FALSE(flag);
    EXPECT_TRUE(state.selectedUserSubscriptionStates().isEmpty());
}

TEST(SavedServersMenuStateTest, NotifiesOnlyOnRealChange)
{
    SavedServersMenuState state;
    QSignalSpy spy(&state, &SavedServersMenuState::changed);
    // Both arguments equal the starting values, so the setter has to compare before it signals.
    state.setConnectedState(false, false);
    EXPECT_EQ(spy.count(), 0);
    // One call sets a pair of flags but signals once, even though a listener may care about both.
    state.setConnectedState(true, false);
    EXPECT_EQ(spy.count(), 1);
    state.setConnectedState(true, false);
    // This is the mode a fresh record already has, so it counts as no change.
    state.setMode(SavedServersMenuState::Mode::savedServers);
    state.setIsAdministrator(false);
    EXPECT_EQ(spy.count(), 1);
    state.setSelectedUserSubscriptionStates({{UserSubscriptionOption::voice, true}});
    // A second map with the same entries: the comparison is by content, so the count goes from 1
    // to 2 and not to 3.
    state.setSelectedUserSubscriptionStates({{UserSubscriptionOption::voice, true}});
    EXPECT_EQ(spy.count(), 2);
}

TEST(SavedServersMenuStateTest, MissingAndFalseSubscriptionEntriesReadAsOff)
{
    SavedServersMenuState state;
    state.setSelectedUserSubscriptionStates({{UserSubscriptionOption::voice, false},
                                             {UserSubscriptionOption::channelMessages, true}});
    EXPECT_FALSE(state.isSubscriptionChecked(UserSubscriptionOption::voice));
    // This option has no entry in the map at all, and reading it must give false just like an
    // entry that says false.
    EXPECT_FALSE(state.isSubscriptionChecked(UserSubscriptionOption::desktop));
    EXPECT_TRUE(state.isSubscriptionChecked(UserSubscriptionOption::channelMessages));
}

TEST(SavedServersMenuStateTest, ResetClearsOnlyTheTransientState)
{
    SavedServersMenuState state;
    state.setHasSelection(true);
    state.setMode(SavedServersMenuState::Mode::connectedServer);
    state.setConnectedState(true, true);
    state.setIsAdministrator(true);
    state.setIsNicknameLocked(true);
    state.setIsStatusLocked(true);
    state.setCanSendBroadcast(true);
    state.setHasSelectedUsers(true);
    state.setHasSingleSelectedUser(true);
    state.setHasSingleSelectedOtherUser(true);
    state.setIsSelectedUserMuted(true);
    state.setIsSelectedUserChannelOperator(true);
    state.setIsMasterMuted(true);
    state.setIsRecordingActive(true);
    // Entries that are all false still make a non-empty map that the reset replaces.
    state.setSelectedUserSubscriptionStates({{UserSubscriptionOption::voice, false}});

    // The spy is attached after the setters, so it counts the signals of the reset alone.
    QSignalSpy spy(&state, &SavedServersMenuState::changed);
    state.resetConnectedTransientState();
    // Eight flags and the subscription map go back to their defaults, with one signal for each of
    // the nine.
    EXPECT_EQ(spy.count(), 9);
    EXPECT_FALSE(state.canSendBroadcast() || state.hasSelectedUsers() || state.hasSingleSelectedUser()
                 || state.hasSingleSelectedOtherUser() || state.isSelectedUserMuted()
                 || state.isSelectedUserChannelOperator() || state.isMasterMuted() || state.isRecordingActive());
    EXPECT_TRUE(state.selectedUserSubscriptionStates().isEmpty());
    EXPECT_TRUE(state.hasSelection() && state.hasSelectedChannel() && state.isInChannel() && state.isAdministrator()
                && state.isNicknameLocked() && state.isStatusLocked());
    EXPECT_EQ(state.mode(), SavedServersMenuState::Mode::connectedServer);

    // A second reset finds everything at its default already and adds no signal.
    state.resetConnectedTransientState();
    EXPECT_EQ(spy.count(), 9);
}

TEST(SavedServersMenuStateTest, SharedIsOneInstance)
{
    EXPECT_EQ(&SavedServersMenuState::shared(), &SavedServersMenuState::shared());
}
