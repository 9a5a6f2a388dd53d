#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <optional>

// One of the per-user subscriptions, each tied to one bit of the SDK's
// subscription words. Every loop over the options follows this order.
enum class UserSubscriptionOption {
    privateMessages,
    channelMessages,
    broadcastMessages,
    voice,
    desktop,
    mediaFile,
    interceptPrivateMessages,
    interceptChannelMessages,
    interceptVoice,
    interceptDesktop,
    interceptMediaFile,
};

// The case name, e.g. "interceptVoice".
QString rawValue(UserSubscriptionOption option);
// The option whose case name is exactly the text, else none.
std::optional<UserSubscriptionOption> userSubscriptionOptionFromRawValue(const QString &text);
const QList<UserSubscriptionOption> &allUserSubscriptionOptions();

// "subscriptions." followed by the case name.
QString localizationKey(UserSubscriptionOption option);
// Key of the option's label in the connection preferences.
QString preferencesKey(UserSubscriptionOption option);
quint32 sdkBit(UserSubscriptionOption option);
// One of the five options that intercept another user's traffic.
bool isInterceptOption(UserSubscriptionOption option);

inline size_t qHash(UserSubscriptionOption option, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(option), seed);
}
