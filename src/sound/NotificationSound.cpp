/*
 * Converts notification sounds to and from the texts that name their files and stored settings.
 * One table, indexed by enumerator value, drives both directions, the full list and the hash, so
 * the enumerators must run without gaps from zero in the table's order.
 */
#include "sound/NotificationSound.h"

#include <QHashFunctions>
#include <array>
#include <utility>

namespace {

// Indexed by the enumerator's value; the texts are file names, so they are
// kept exactly as the packs spell them (underscores, one in camel case).
constexpr std::array<const char *, 26> kRawValues = {
    "newuser",       "removeuser",      "user_msg",      "user_msg_sent",   "channel_msg",
    "channel_msg_sent", "serverlost",   "logged_on",     "logged_off",      "broadcast_msg",
    "fileupdate",    "filetx_complete", "questionmode",  "hotkey",          "voiceact_on",
    "voiceact_off",  "mute_all",        "unmute_all",    "intercept",       "interceptEnd",
    "txqueue_start", "txqueue_stop",    "vox_enable",    "vox_disable",     "vox_me_enable",
    "vox_me_disable",
};

// voxMeDisable is 25, so 25 + 1 must equal the table's 26. An enumerator inserted before it breaks
// the build until the table grows; the order of the texts is not checked.
static_assert(static_cast<std::size_t>(NotificationSound::voxMeDisable) + 1 == kRawValues.size(),
              "every sound needs a raw value");

} // namespace

const QList<NotificationSound> &allNotificationSounds()
{
    static const QList<NotificationSound> sounds = [] {
        QList<NotificationSound> list;
        list.reserve(qsizetype(kRawValues.size()));
        for (std::size_t i = 0; i < kRawValues.size(); ++i)
            list.append(static_cast<NotificationSound>(i));
        return list;
    }();
    return sounds;
}

QString rawValue(NotificationSound sound)
{
    const auto index = static_cast<std::size_t>(sound);
    // A value cast from a number outside the enumeration gives a null string instead of reading
    // past the table.
    if (index >= kRawValues.size())
        return {};
    return QString::fromLatin1(kRawValues[index]);
}

std::optional<NotificationSound> notificationSoundFromRawValue(const QString &text)
{
    for (std::size_t i = 0; i < kRawValues.size(); ++i) {
        if (text == QLatin1String(kRawValues[i]))
            return static_cast<NotificationSound>(i);
    }
    return std::nullopt;
}

size_t qHash(NotificationSound sound, size_t seed) noexcept
{
    const auto index = static_cast<std::size_t>(sound);
    // Without a text to hash, an out-of-range value falls back to its number.
    if (index >= kRawValues.size())
        return ::qHash(index, seed);
    return ::qHash(QLatin1String(kRawValues[index]), seed);
}
