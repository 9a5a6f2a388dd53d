/*
 * Keeps two kinds of password per saved server in the keychain, with one in-memory cache for each
 * kind. A read asks the cache first and the keychain second; a write or removal goes to the
 * keychain first and changes the cache only once that has succeeded. The operations on both
 * passwords are built from the single ones, server before channel, and try to restore the server
 * password when the channel step fails.
 */
#include "settings/ServerPasswordStore.h"

#include "platform/Keychain.h"

#include <QStringDecoder>
#include <QtDebug>

ServerPasswordStore::PasswordStoreError
ServerPasswordStore::PasswordStoreError::unexpectedStatus(int status, const QString &systemMessage)
{
    PasswordStoreError error;
    error.m_case = Case::unexpectedStatus;
    error.m_status = status;
    error.m_systemMessage = systemMessage;
    return error;
}

ServerPasswordStore::PasswordStoreError ServerPasswordStore::PasswordStoreError::invalidPasswordData()
{
    PasswordStoreError error;
    error.m_case = Case::invalidPasswordData;
    return error;
}

// Undecodable data is an error found here, not by the keychain, so it has its own text and no
// status number.
QString ServerPasswordStore::PasswordStoreError::localizedDescription() const
{
    if (m_case == Case::invalidPasswordData)
        return qtTrId("keychain.error.invalidPasswordData");
    if (!m_systemMessage.isEmpty())
        return m_systemMessage;
    //: %1 is the keychain's numeric error code.
    return qtTrId("keychain.error.unexpectedStatus").arg(m_status);
}

// The two kinds share the account text, so the service name must tell them apart: "app" gives
// "app" and "app.channel".
ServerPasswordStore::ServerPasswordStore(const QString &serviceName)
    : m_serviceName(serviceName)
    , m_channelServiceName(serviceName + QStringLiteral(".channel"))
{
}

// This text is the key of the stored item. Another letter case or added braces could leave
// existing passwords unfound.
QString ServerPasswordStore::account(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString ServerPasswordStore::service(Kind kind) const
{
    return kind == Kind::server ? m_serviceName : m_channelServiceName;
}

QHash<QUuid, QString> &ServerPasswordStore::cache(Kind kind)
{
    return kind == Kind::server ? m_cachedPasswords : m_cachedChannelPasswords;
}

ServerPasswordStore::ReadResult ServerPasswordStore::storedPassword(const QUuid &id, Kind kind)
{
    auto &cached = cache(kind);
    // A hit skips the keychain, so a change made by another program goes unnoticed once the
    // password is cached.
    if (const auto it = cached.constFind(id); it != cached.constEnd())
        return {*it, std::nullopt};

    const Keychain::Result result = Keychain::read(service(kind), account(id));
    switch (result.status) {
    case Keychain::Status::NotFound:
        // Not remembered: another program may add the item later.
        cached.remove(id);
        return {};
    // Errors are not cached either, so the next call asks the keychain again, for instance after
    // it has been unlocked.
    case Keychain::Status::Error:
        return {std::nullopt, PasswordStoreError::unexpectedStatus(result.errorCode, result.errorText)};
    case Keychain::Status::Ok:
        break;
    }
    // Stateless makes a character cut off at the end of the data an error instead of something to
    // be continued. Decoding happens in the conversion to QString, so hasError() has to be asked
    // after it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(result.data);
    if (decoder.hasError())
        return {std::nullopt, PasswordStoreError::invalidPasswordData()};
    cached.insert(id, text);
    return {text, std::nullopt};
}

std::optional<ServerPasswordStore::PasswordStoreError>
ServerPasswordStore::setStoredPassword(const std::optional<QString> &password, const QUuid &id,
                                       Kind kind)
{
    if (!password || password->isEmpty())
        return deleteStoredPassword(id, kind);

    const Keychain::Result result = Keychain::writeText(service(kind), account(id), *password);
    if (!result.ok())
        return PasswordStoreError::unexpectedStatus(result.errorCode, result.errorText);
    // Reached only after a successful write; after a failed one the cache still matches the old
    // item.
    cache(kind).insert(id, *password);
    return std::nullopt;
}

std::optional<ServerPasswordStore::PasswordStoreError>
ServerPasswordStore::deleteStoredPassword(const QUuid &id, Kind kind)
{
    const Keychain::Result result = Keychain::remove(service(kind), account(id));
    // NotFound passes as success and still clears the cache, which may hold an item that another
    // program has removed.
    if (result.status == Keychain::Status::Error)
        return PasswordStoreError::unexpectedStatus(result.errorCode, result.errorText);
    cache(kind).remove(id);
    return std::nullopt;
}

ServerPasswordStore::PasswordsReadResult ServerPasswordStore::storedPasswords(const QUuid &id)
{
    PasswordsReadResult result;
    ReadResult server = storedPassword(id, Kind::server);
    if (server.error) {
        result.error = server.error;
        return result;
    }
    result.passwords.server = server.password;
    ReadResult channel = storedPassword(id, Kind::channel);
    // At this point the result already carries the server password, so callers must look at the
    // error before using the passwords.
    if (channel.error) {
        result.error = channel.error;
        return result;
    }
    result.passwords.channel = channel.password;
    return result;
}

std::optional<ServerPasswordStore::PasswordStoreError>
ServerPasswordStore::setStoredPasswords(const QUuid &id, const StoredPasswords &passwords,
                                        const StoredPasswords &previous)
{
    if (auto error = setStoredPassword(passwords.server, id, Kind::server))
        return error;
    auto error = setStoredPassword(passwords.channel, id, Kind::channel);
    // The restore runs only after a channel failure. If it fails too, that is just logged, and the
    // caller still gets the channel error.
    if (error && setStoredPassword(previous.server, id, Kind::server)) {
        qWarning("The server password of saved server %s could not be put back after a failed change",
                 qPrintable(account(id)));
    }
    return error;
}

std::optional<ServerPasswordStore::PasswordStoreError> ServerPasswordStore::deleteStoredPasswords(const QUuid &id)
{
    // Read first, so that a half-done removal can be undone.
    ReadResult server = storedPassword(id, Kind::server);
    // An undecodable password does not stop the removal, but any other read error does, before
    // anything has been deleted.
    if (server.error && server.error->errorCase() != PasswordStoreError::Case::invalidPasswordData)
        return server.error;
    const ReadResult channel = storedPassword(id, Kind::channel);
    if (channel.error && channel.error->errorCase() != PasswordStoreError::Case::invalidPasswordData)
        return channel.error;

    if (auto error = deleteStoredPassword(id, Kind::server))
        return error;
    auto error = deleteStoredPassword(id, Kind::channel);
    // Without a server password, because there was no item or it could not be decoded, there is
    // nothing to write back.
    if (error && server.password && setStoredPassword(server.password, id, Kind::server)) {
        qWarning("The server password of saved server %s could not be put back after a failed removal",
                 qPrintable(account(id)));
    }
    return error;
}
