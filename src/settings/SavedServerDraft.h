#pragma once

#include "model/SavedServerRecord.h"

#include <QString>
#include <QUuid>
#include <optional>

// The editable text form of a saved server, as the editor shows it.
struct SavedServerDraft
{
    QString name;
    QString host;
    QString tcpPort;
    QString udpPort;
    bool encrypted = false;
    QString nickname;
    QString username;
    QString password;
    QString initialChannelPath;
    QString initialChannelPassword;

    SavedServerDraft() = default;
    // The record's values with the given passwords; with no channel password
    // given, the record's own.
    SavedServerDraft(const SavedServerRecord &record, const QString &password,
                     const std::optional<QString> &initialChannelPassword = std::nullopt);

    bool operator==(const SavedServerDraft &) const = default;

    // A port typed as a whole decimal integer (untrimmed, one optional sign)
    // in 1...65535; anything else is none.
    static std::optional<int> parsePort(const QString &text);

    bool isValid() const;
    // The record with the given identifier, or none when a port does not parse.
    // The login password is never part of it.
    std::optional<SavedServerRecord> makeRecord(const QUuid &id) const;
};
