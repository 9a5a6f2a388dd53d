/*
 * Keeps two JSON dictionaries in the user defaults, one of volumes and one of speaker switches,
 * both indexed by user name. A getter reads its dictionary afresh and gives none for an entry it
 * cannot use. A setter reads the whole dictionary, changes one entry and writes everything back,
 * so two setters running at once could lose a change; writing from one thread only rules that out.
 */
#include "settings/UserVolumeStore.h"

#include "settings/JsonFieldReader.h"
#include "settings/StoredJsonDictionary.h"

#include <limits>

const QString UserVolumeStore::key = QStringLiteral("userVoiceVolumeByUsername");
const QString UserVolumeStore::stereoKey = QStringLiteral("userStereoBalanceByUsername");

UserVolumeStore::UserVolumeStore(UserDefaults &defaults)
    : m_defaults(defaults)
{
}

std::optional<qint32> UserVolumeStore::volume(const QString &username) const
{
    if (username.isEmpty())
        return std::nullopt;
    const auto dictionary = StoredJsonDictionary(m_defaults, key).read();
    if (!dictionary)
        return std::nullopt;
    const auto number = JsonFieldReader::wholeNumber(dictionary->value(username));
    // Checked before the cast, so a stored 2147483648 gives none instead of a wrapped negative
    // volume.
    if (!number || *number < std::numeric_limits<qint32>::min()
        || *number > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return static_cast<qint32>(*number);
}

void UserVolumeStore::setVolume(qint32 volume, const QString &username)
{
    if (username.isEmpty())
        return;
    StoredJsonDictionary stored(m_defaults, key);
    QJsonObject dictionary = stored.readForUpdate();
    // A missing entry stands for the normal volume, so after setting 1000 volume() gives none, not
    // 1000.
    if (volume == defaultVolume)
        dictionary.remove(username);
    else
        dictionary.insert(username, volume);
    stored.write(dictionary);
}

std::optional<UserVolumeStore::StereoBalance> UserVolumeStore::stereoBalance(const QString &username) const
{
    if (username.isEmpty())
        return std::nullopt;
    const auto dictionary = StoredJsonDictionary(m_defaults, stereoKey).read();
    if (!dictionary)
        return std::nullopt;
    const QJsonValue entry = dictionary->value(username);
    if (!entry.isObject())
        return std::nullopt;
    const QJsonObject switches = entry.toObject();
    // One value that is not a boolean spoils the entry, even under another key: {"left": true,
    // "right": false, "x": 1} gives none.
    for (auto it = switches.constBegin(); it != switches.constEnd(); ++it) {
        if (!it.value().isBool())
            return std::nullopt;
    }
    const QJsonValue left = switches.value(QStringLiteral("left"));
    const QJsonValue right = switches.value(QStringLiteral("right"));
    if (!left.isBool() || !right.isBool())
        return std::nullopt;
    return StereoBalance{left.toBool(), right.toBool()};
}

void UserVolumeStore::setStereoBalance(const StereoBalance &balance, const QString &username)
{
    if (username.isEmpty())
        return;
    StoredJsonDictionary stored(m_defaults, stereoKey);
    QJsonObject dictionary = stored.readForUpdate();
    // Only both speakers on counts as normal; both off is a real choice and is stored.
    if (balance.left && balance.right)
        dictionary.remove(username);
    else
        dictionary.insert(username, QJsonObject{{QStringLiteral("left"), balance.left},
                                                {QStringLiteral("right"), balance.right}});
    stored.write(dictionary);
}
