#pragma once

#include "model/UserSubscriptionOption.h"

struct AppPreferences;

// The subscriptions the preferences give every other user by default.
class DefaultSubscriptions
{
public:
    static bool isEnabled(const AppPreferences &preferences, UserSubscriptionOption option);
};
