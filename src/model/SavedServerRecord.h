#pragma once

#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <optional>

// A saved server as it is stored and connected to. The login and initial-channel
// passwords live in the keychain under `id`; `initialChannelPassword` is only the
// in-memory fallback (from a draft, an import or older stored JSON) and is never
// written back.
struct SavedServerRecord
{
    QUuid id;
    QString name;
    QString host;
    int tcpPort = 10333;
    int udpPort = 10333;
    bool encrypted = false;
    QString nickname;
    QString username;
    QString initialChannelPath;
    QString initialChannelPassword;

    bool operator==(const SavedServerRecord &) const = default;

    // The stored JSON object: every field but `initialChannelPassword`.
    QJsonObject toJson() const;
    // Reads a stored object. A missing required key or a value of the wrong type
    // gives none and, when asked, a short reason in `error`.
    static std::optional<SavedServerRecord> fromJson(const QJsonObject &object,
                                                     QString *error = nullptr);

    // The tt:// link of this server. Every query value is percent-encoded so
    // that separators inside a password or channel path survive. An IPv6
    // address is written in brackets. A host that is not valid is encoded
    // whole, so it can neither add query items nor read back as another host.
    QString generateLink(const std::optional<QString> &password = std::nullopt,
                         const std::optional<QString> &channelPath = std::nullopt,
                         const std::optional<QString> &channelPassword = std::nullopt) const;

    // The identifier written as canonical UUID text (8-4-4-4-12 hexadecimal
    // digits, either letter case, no braces), else none.
    static std::optional<QUuid> idFromText(const QString &text);

    // Whether `host` is a host name (letters, digits, '-', '_', '.', also
    // non-ASCII labels) or IPv4 address that a link reader accepts, or a
    // bracketed or bare IPv6 address without a zone.
    static bool isValidHost(const QString &host);
};
