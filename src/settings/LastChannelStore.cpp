/*
 * Reads and changes single entries of a dictionary in the user defaults. A change reads the whole
 * dictionary, sets one entry and writes it back, so changes must not overlap, or the later write
 * drops the earlier entry.
 */
#include "settings/LastChannelStore.h"

#include "settings/StoredJsonDictionary.h"

const QString LastChannelStore::key = QStringLiteral("lastChannelPathByServer");

LastChannelStore::LastChannelStore(UserDefaults &defaults)
    : m_defaults(defaults)
{
}

std::optional<QString> LastChannelStore::channelPath(const QString &serverKey) const
{
    if (serverKey.isEmpty())
        return std::nullopt;
    const auto dictionary = StoredJsonDictionary(m_defaults, key).read();
    if (!dictionary)
        return std::nullopt;
    const QJsonValue value = dictionary->value(serverKey);
    if (!value.isString() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

void LastChannelStore::setChannelPath(const QString &path, const QString &serverKey)
{
    if (serverKey.isEmpty())
        return;
    StoredJsonDictionary stored(m_defaults, key);
    QJsonObject dictionary = stored.readForUpdate();
    // An empty path is stored too and replaces the old one; channelPath() then gives none.
    dictionary.insert(serverKey, path);
    stored.write(dictionary);
}
