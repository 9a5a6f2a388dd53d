/*
 * Holds two lookups shared by users of the protocol: a filter that decides by its name whether a
 * TLS cipher suite is offered, and a table from error numbers to English texts. Neither keeps any
 * state.
 */
#include "protocol/Protocol.h"

namespace protocol {

bool isOfferedTlsCipher(const QString &name)
{
    // OpenSSL names TLS 1.3 suites this way, as in TLS_AES_128_GCM_SHA256, and its TLS 1.2 names
    // have no such prefix. The test therefore relies on being given OpenSSL names.
    if (name.startsWith(QLatin1String("TLS_")))
        return true;
    // ECDHE-RSA-AES128-GCM-SHA256 passes; ECDHE-RSA-AES128-SHA256 fails for lack of "-GCM-", and
    // DHE-RSA-AES128-GCM-SHA256 fails on the prefix. ChaCha20 needs its own test because its name
    // ends there.
    return name.startsWith(QLatin1String("ECDHE-"))
           && (name.contains(QLatin1String("-GCM-")) || name.endsWith(QLatin1String("CHACHA20-POLY1305")));
}

QString errorText(int number)
{
    // A new number in Error needs a case here as well, or its text stays empty.
    switch (number) {
    case Error::SyntaxError: return QStringLiteral("Malformed command");
    case Error::UnknownCommand: return QStringLiteral("Unknown command");
    case Error::InvalidParameter: return QStringLiteral("Invalid parameter");
    case Error::NotLoggedIn: return QStringLiteral("Not logged in");
    case Error::AlreadyLoggedIn: return QStringLiteral("Already logged in");
    case Error::NotAuthorized: return QStringLiteral("Not authorized");
    case Error::IncorrectChannelPassword: return QStringLiteral("Incorrect channel password");
    // One text for both causes, so it does not tell which of the two was wrong.
    case Error::InvalidAccount: return QStringLiteral("Invalid user name or password");
    case Error::ServerFull: return QStringLiteral("The server is full");
    case Error::Banned: return QStringLiteral("You are banned");
    case Error::ChannelFull: return QStringLiteral("The channel is full");
    case Error::TransmissionBlocked: return QStringLiteral("Message not allowed");
    case Error::ChannelNotFound: return QStringLiteral("Channel not found");
    case Error::UserNotFound: return QStringLiteral("User not found");
    case Error::ChannelExists: return QStringLiteral("A channel with that name already exists");
    case Error::FileNotFound: return QStringLiteral("File not found");
    case Error::FileExists: return QStringLiteral("A file with that name already exists");
    case Error::AccountNotFound: return QStringLiteral("Account not found");
    case Error::BanNotFound: return QStringLiteral("Ban not found");
    case Error::NotInChannel: return QStringLiteral("Not in a channel");
    case Error::AlreadyInChannel: return QStringLiteral("Already in that channel");
    case Error::IncorrectOperatorPassword: return QStringLiteral("Incorrect operator password");
    case Error::AccountDisabled: return QStringLiteral("The account is disabled");
    case Error::TransferNotFound: return QStringLiteral("File transfer not found");
    case Error::TooManyAttempts: return QStringLiteral("Too many failed attempts, try again later");
    case Error::QuotaExceeded: return QStringLiteral("The file is too large or the channel has no room for it");
    case Error::LimitReached: return QStringLiteral("A limit of the server was reached");
    case Error::InternalError: return QStringLiteral("Internal server error");
    default: return {};
    }
}

} // namespace protocol
