/*
 * Answers, for one subscription option, whether the preferences switch it on by default. It only
 * reads the preferences passed in and keeps no state.
 */
#include "session/DefaultSubscriptions.h"

#include "settings/AppPreferences.h"

bool DefaultSubscriptions::isEnabled(const AppPreferences &prefs, UserSubscriptionOption option)
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out an option added without a case here.
    switch (option) {
    case UserSubscriptionOption::privateMessages:
        return prefs.subscribePrivateMessages;
    case UserSubscriptionOption::channelMessages:
        return prefs.subscribeChannelMessages;
    case UserSubscriptionOption::broadcastMessages:
        return prefs.subscribeBroadcastMessages;
    case UserSubscriptionOption::voice:
        return prefs.subscribeVoice;
    case UserSubscriptionOption::desktop:
        return prefs.subscribeDesktop;
    case UserSubscriptionOption::mediaFile:
        return prefs.subscribeMediaFile;
    case UserSubscriptionOption::interceptPrivateMessages:
        return prefs.interceptPrivateMessages;
    case UserSubscriptionOption::interceptChannelMessages:
        return prefs.interceptChannelMessages;
    case UserSubscriptionOption::interceptVoice:
        return prefs.interceptVoice;
    case UserSubscriptionOption::interceptDesktop:
        return prefs.interceptDesktop;
    case UserSubscriptionOption::interceptMediaFile:
        return prefs.interceptMediaFile;
    }
    // Reached only with a value that matches no case; it counts as switched off.
    return false;
}
