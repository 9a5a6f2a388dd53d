/*
 * Keeps a copy of the preferences that the general and connection panes show. State::from picks
 * them out of a whole record; the constructor does this once for the current record and then
 * leaves later ones to followPreferences. The subscription callback is only stored here, for the
 * pane to fetch and run.
 */
#include "settings/ConnectionPreferencesStore.h"

#include "settings/AppPreferencesStore.h"
#include "settings/PaneStateFollower.h"

// Each field of State has to be copied here, since one left out would keep its default whatever
// the user chose.
ConnectionPreferencesStore::State ConnectionPreferencesStore::State::from(const AppPreferences &preferences)
{
    State state;
    state.defaultNickname = preferences.defaultNickname;
    state.defaultStatusMessage = preferences.defaultStatusMessage;
    state.defaultGender = preferences.defaultGender;
    state.autoAwayTimeoutMinutes = preferences.autoAwayTimeoutMinutes;
    state.autoAwayStatusMessage = preferences.autoAwayStatusMessage;
    state.autoJoinRootChannel = preferences.autoJoinRootChannel;
    state.autoReconnect = preferences.autoReconnect;
    state.rejoinLastChannelOnReconnect = preferences.rejoinLastChannelOnReconnect;
    // The separate subscribe and intercept flags become one map keyed by option, so a pane can
    // treat them alike.
    for (const UserSubscriptionOption option : allUserSubscriptionOptions())
        state.subscriptions.insert(option, subscriptionEnabled(preferences, option));
    state.skipKickConfirmation = preferences.skipKickConfirmation;
    state.adaptiveJitterBuffer = preferences.adaptiveJitterBuffer;
    return state;
}

bool ConnectionPreferencesStore::subscriptionEnabled(const AppPreferences &preferences, UserSubscriptionOption option)
{
    switch (option) {
    case UserSubscriptionOption::privateMessages:
        return preferences.subscribePrivateMessages;
    case UserSubscriptionOption::channelMessages:
        return preferences.subscribeChannelMessages;
    case UserSubscriptionOption::broadcastMessages:
        return preferences.subscribeBroadcastMessages;
    case UserSubscriptionOption::voice:
        return preferences.subscribeVoice;
    case UserSubscriptionOption::desktop:
        return preferences.subscribeDesktop;
    case UserSubscriptionOption::mediaFile:
        return preferences.subscribeMediaFile;
    case UserSubscriptionOption::interceptPrivateMessages:
        return preferences.interceptPrivateMessages;
    case UserSubscriptionOption::interceptChannelMessages:
        return preferences.interceptChannelMessages;
    case UserSubscriptionOption::interceptVoice:
        return preferences.interceptVoice;
    case UserSubscriptionOption::interceptDesktop:
        return preferences.interceptDesktop;
    case UserSubscriptionOption::interceptMediaFile:
        return preferences.interceptMediaFile;
    }
    // An option without a case above would end here and read as switched off.
    return false;
}

// The root store is kept by reference and must outlive this object.
ConnectionPreferencesStore::ConnectionPreferencesStore(AppPreferencesStore &rootStore,
                                                       std::function<void()> onSubscriptionPreferencesChanged,
                                                       QObject *parent)
    : QObject(parent)
    , m_rootStore(rootStore)
    , m_onSubscriptionPreferencesChanged(std::move(onSubscriptionPreferencesChanged))
    , m_state(State::from(rootStore.preferences()))
{
    // Runs after the initialiser list, so the follower finds m_state already filled from the
    // current record.
    followPreferences(rootStore, this, m_state);
}
