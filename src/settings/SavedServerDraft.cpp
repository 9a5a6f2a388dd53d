/*
 * Converts between a saved server record and the texts an editor works on. The constructor writes
 * the ports as decimal text, and makeRecord() parses them back and trims the other texts except
 * the password. isValid() asks for more than makeRecord(), which lets an empty name or host
 * through, so a caller should test isValid() first.
 */
#include "settings/SavedServerDraft.h"

#include "settings/StrictNumberText.h"

// A channel password given as an empty text wins over the record's own; only nullopt falls back to
// it.
SavedServerDraft::SavedServerDraft(const SavedServerRecord &record, const QString &password,
                                   const std::optional<QString> &initialChannelPassword)
    : name(record.name)
    , host(record.host)
    , tcpPort(QString::number(record.tcpPort))
    , udpPort(QString::number(record.udpPort))
    , encrypted(record.encrypted)
    , nickname(record.nickname)
    , username(record.username)
    , password(password)
    , initialChannelPath(record.initialChannelPath)
    , initialChannelPassword(initialChannelPassword.value_or(record.initialChannelPassword))
{
}

std::optional<int> SavedServerDraft::parsePort(const QString &text)
{
    return StrictNumberText::port(text);
}

bool SavedServerDraft::isValid() const
{
    // A name of spaces alone counts as empty, because makeRecord() would trim it to nothing.
    return !name.trimmed().isEmpty() && !host.trimmed().isEmpty() && parsePort(tcpPort)
        && parsePort(udpPort);
}

std::optional<SavedServerRecord> SavedServerDraft::makeRecord(const QUuid &id) const
{
    const std::optional<int> tcp = parsePort(tcpPort);
    const std::optional<int> udp = parsePort(udpPort);
    if (!tcp || !udp)
        return std::nullopt;
    SavedServerRecord record;
    record.id = id;
    record.name = name.trimmed();
    record.host = host.trimmed();
    record.tcpPort = *tcp;
    record.udpPort = *udp;
    record.encrypted = encrypted;
    record.nickname = nickname.trimmed();
    record.username = username.trimmed();
    record.initialChannelPath = initialChannelPath.trimmed();
    // Not trimmed, since spaces can be part of a password.
    record.initialChannelPassword = initialChannelPassword;
    return record;
}
