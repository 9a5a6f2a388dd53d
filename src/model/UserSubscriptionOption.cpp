/*
 * Answers what belongs to a subscription option: its name, its two text keys and its SDK bit, all
 * from one table. Lookups by option index the table directly, while the lookup by name and the
 * list of options walk it from the start. The rows must therefore stand in enum order. Whether an
 * option intercepts is decided apart from the table, in a switch.
 */
#include "model/UserSubscriptionOption.h"

#include <QtGlobal>
#include <array>

namespace {

struct OptionInfo
{
    UserSubscriptionOption option;
    const char *name;
    const char *localizationKey;
    // Cannot be built from the name with one prefix: voice has "subscribeVoice" as its last part,
    // but interceptVoice keeps "interceptVoice".
    const char *preferencesKey;
    // Each intercept bit is the bit of its plain counterpart shifted left by 16: voice 0x10
    // becomes 0x100000. broadcastMessages has no intercept counterpart.
    quint32 bit;
};

// The keys stand in the table as literals so that the translation check sees them.
const std::array<OptionInfo, 11> kOptions{{
    {UserSubscriptionOption::privateMessages, "privateMessages",
     QT_TRID_NOOP("subscriptions.privateMessages"),
     QT_TRID_NOOP("preferences.connection.subscribePrivateMessages"), 0x1},
    {UserSubscriptionOption::channelMessages, "channelMessages",
     QT_TRID_NOOP("subscriptions.channelMessages"),
     QT_TRID_NOOP("preferences.connection.subscribeChannelMessages"), 0x2},
    {UserSubscriptionOption::broadcastMessages, "broadcastMessages",
     QT_TRID_NOOP("subscriptions.broadcastMessages"),
     QT_TRID_NOOP("preferences.connection.subscribeBroadcastMessages"), 0x4},
    {UserSubscriptionOption::voice, "voice", QT_TRID_NOOP("subscriptions.voice"),
     QT_TRID_NOOP("preferences.connection.subscribeVoice"), 0x10},
    {UserSubscriptionOption::desktop, "desktop", QT_TRID_NOOP("subscriptions.desktop"),
     QT_TRID_NOOP("preferences.connection.subscribeDesktop"), 0x40},
    {UserSubscriptionOption::mediaFile, "mediaFile", QT_TRID_NOOP("subscriptions.mediaFile"),
     QT_TRID_NOOP("preferences.connection.subscribeMediaFile"), 0x100},
    {UserSubscriptionOption::interceptPrivateMessages, "interceptPrivateMessages",
     QT_TRID_NOOP("subscriptions.interceptPrivateMessages"),
     QT_TRID_NOOP("preferences.connection.interceptPrivateMessages"), 0x10000},
    {UserSubscriptionOption::interceptChannelMessages, "interceptChannelMessages",
     QT_TRID_NOOP("subscriptions.interceptChannelMessages"),
     QT_TRID_NOOP("preferences.connection.interceptChannelMessages"), 0x20000},
    {UserSubscriptionOption::interceptVoice, "interceptVoice",
     QT_TRID_NOOP("subscriptions.interceptVoice"),
     QT_TRID_NOOP("preferences.connection.interceptVoice"), 0x100000},
    {UserSubscriptionOption::interceptDesktop, "interceptDesktop",
     QT_TRID_NOOP("subscriptions.interceptDesktop"),
     QT_TRID_NOOP("preferences.connection.interceptDesktop"), 0x400000},
    {UserSubscriptionOption::interceptMediaFile, "interceptMediaFile",
     QT_TRID_NOOP("subscriptions.interceptMediaFile"),
     QT_TRID_NOOP("preferences.connection.interceptMediaFile"), 0x1000000},
}};

// Holds only while row n describes the option with value n: voice is 3 and takes the fourth row.
// An option placed differently in the enum and the table would get another option's name, keys and
// bit, and the index is not range-checked.
const OptionInfo &info(UserSubscriptionOption option)
{
    return kOptions[static_cast<size_t>(option)];
}

} // namespace

QString rawValue(UserSubscriptionOption option)
{
    return QString::fromLatin1(info(option).name);
}

std::optional<UserSubscriptionOption> userSubscriptionOptionFromRawValue(const QString &text)
{
    // The whole name must match, letter case included: "voice" is found in the fourth row, "Voice"
    // gives none.
    for (const OptionInfo &entry : kOptions) {
        if (text == QLatin1String(entry.name))
            return entry.option;
    }
    return std::nullopt;
}

const QList<UserSubscriptionOption> &allUserSubscriptionOptions()
{
    static const QList<UserSubscriptionOption> all = [] {
        QList<UserSubscriptionOption> list;
        for (const OptionInfo &entry : kOptions)
            list.append(entry.option);
        return list;
    }();
    return all;
}

QString localizationKey(UserSubscriptionOption option)
{
    return QString::fromLatin1(info(option).localizationKey);
}

QString preferencesKey(UserSubscriptionOption option)
{
    return QString::fromLatin1(info(option).preferencesKey);
}

quint32 sdkBit(UserSubscriptionOption option)
{
    return info(option).bit;
}

bool isInterceptOption(UserSubscriptionOption option)
{
    // A new intercept option has to be listed here, or it falls to the default and counts as a
    // plain subscription.
    switch (option) {
    case UserSubscriptionOption::interceptPrivateMessages:
    case UserSubscriptionOption::interceptChannelMessages:
    case UserSubscriptionOption::interceptVoice:
    case UserSubscriptionOption::interceptDesktop:
    case UserSubscriptionOption::interceptMediaFile:
        return true;
    default:
        return false;
    }
}
