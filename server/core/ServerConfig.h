#pragma once

#include "core/ServerAccount.h"
#include "core/ServerChannelConfig.h"
#include "protocol/BanRecord.h"
#include "protocol/ServerPropertiesRecord.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// Everything the server is started with and writes back on "save config".
struct ServerConfig
{
    QString host = QStringLiteral("0.0.0.0");
    quint16 tcpPort = 10333;
    // -1: the TCP port's number (when the TCP port is 0 and that number is
    // taken for UDP, any free one).
    int udpPort = -1;
    // Channel files live in <dataDir>/files/<channel id>/.
    QString dataDir;
    // Where "save config" writes; empty: saving fails.
    QString configPath;
    // PEM files; with both set the server accepts TLS only.
    QString certificatePath;
    QString keyPath;
    // The values above as the configuration file wrote them (paths relative to
    // it stay relative): a save writes these back, so that what the command line
    // set for one run, and where the file happens to be today, stay out of it.
    struct AsWritten
    {
        QString host;
        quint16 tcpPort = 0;
        int udpPort = -1;
        QString dataDir;
        QString certificatePath;
        QString keyPath;
        bool operator==(const AsWritten &) const = default;
    };
    // None: a configuration made in code; a save writes the values above.
    std::optional<AsWritten> asWritten;

    protocol::ServerPropertiesRecord properties;
    QList<ServerAccount> accounts;
    // The root channel has path "/"; parents come before their children.
    QList<ServerChannelConfig> channels;
    QList<protocol::BanRecord> bans;

    int passwordIterations = PasswordHash::kDefaultIterations;
    // Flood limits per connection.
    int commandsPerSecond = 100;
    int commandBurst = 1000;
    qint64 maxOutputQueueBytes = 16 * 1024 * 1024;
    // Password checks run on this many threads (0: one per core); one address
    // has at most loginChecksPerAddress of them in progress at a time.
    int passwordCheckThreads = 0;
    int loginChecksPerAddress = 4;
    // After properties.maxLoginAttempts failed logins from one address or on
    // one account (and as many wrong channel or operator passwords), further
    // attempts are refused for this long.
    int loginLockoutSeconds = 120;
    // Connections of every kind from one address (0: no limit), counted from
    // the moment one is accepted, TLS handshake included.
    int maxConnectionsPerAddress = 32;
    // A TLS connection whose handshake is not done by then is closed.
    int tlsHandshakeSeconds = 5;
    // A connection not logged in this long after its welcome is closed,
    // whatever it sends meanwhile.
    int loginSeconds = 20;
    // Connections not logged in, of all addresses together (0: half of what
    // the descriptor limit leaves for connections); never more than leaves
    // room for logins.
    int maxConnectionsNotLoggedIn = 0;
    // Channel files: the largest file, the most one channel may hold (bytes;
    // 0: no limit) and the transfers one user may have waiting or running.
    qint64 maxFileSize = 512LL * 1024 * 1024;
    qint64 channelDiskQuota = 2048LL * 1024 * 1024;
    int maxTransfersPerUser = 4;
    // Temporary channels: how many one user may have made that still exist,
    // and how long one made without joining may stay empty.
    int maxTemporaryChannelsPerUser = 3;
    int emptyTemporaryChannelSeconds = 30;

    ServerConfig();

    // Relative paths in the file are taken from the file's folder. Plain
    // "password" fields are hashed here.
    static std::optional<ServerConfig> loadFile(const QString &path, QString *error);
    static std::optional<ServerConfig> fromJson(const QJsonObject &json, const QString &baseDir, QString *error);
    QJsonObject toJson() const;
    // Writes configPath whole, or leaves the file as it was and says why.
    bool save(QString *error) const;

    bool operator==(const ServerConfig &) const = default;
};
