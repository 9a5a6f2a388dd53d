/*
 * Plain values taken from a server file, compared member by member; an optional section without a
 * value means that the file said nothing usable there.
 */
#pragma once

#include "model/TeamTalkGender.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

// What a .tt server file says.
struct TTFilePayload
{
    struct Auth
    {
        QString username;
        QString password;
        QString nickname;
        QString statusMessage;

        bool operator==(const Auth &) const = default;
    };

    struct Join
    {
        QString channelPath;
        QString password;
        // Can be set while channelPath is empty, so a join does not always name a channel.
        bool joinLastChannel = false;

        bool operator==(const Join &) const = default;
    };

    struct ClientSetup
    {
        QString nickname;
        std::optional<TeamTalkGender> gender;
        // None leaves the choice open, which differs from an explicit false.
        std::optional<bool> voiceActivated;
        // Present elements this client cannot apply, in a fixed order.
        QList<QString> unsupportedFields;

        bool operator==(const ClientSetup &) const = default;
    };

    QUrl fileURL;
    QString version;
    QString name;
    QString host;
    // Both ports start at the value the parser falls back to when the file gives no valid TCP
    // port.
    int tcpPort = 10333;
    int udpPort = 10333;
    bool encrypted = false;
    Auth auth;
    std::optional<Join> join;
    std::optional<ClientSetup> clientSetup;

    bool operator==(const TTFilePayload &) const = default;
};
