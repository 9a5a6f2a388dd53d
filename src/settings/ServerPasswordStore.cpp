#include "settings/ServerPasswordStore.h"

#include "platform/Keychain.h"

#include <QStringDecoder>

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

QString ServerPasswordStore::PasswordStoreError::localizedDescription() const
{
    if (m_case == Case::invalidPasswordData)
        return qtTrId("keychain.error.invalidPasswordData");
    if (!m_systemMessage.isEmpty())
        return m_systemMessage;
    //: %1 is the keychain's numeric error code.
    return qtTrId("keychain.error.unexpectedStatus").arg(m_status);
}

ServerPasswordStore::ServerPasswordStore(const QString &serviceName)
    : m_serviceName(serviceName)
    , m_channelServiceName(serviceName + QStringLiteral(".channel"))
{
}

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
    if (const auto it = cached.constFind(id); it != cached.constEnd())
        return {*it, std::nullopt};

    const Keychain::Result result = Keychain::read(service(kind), account(id));
    switch (result.status) {
    case Keychain::Status::NotFound:
        // Not remembered: another program may add the item later.
        cached.remove(id);
        return {};
    case Keychain::Status::Error:
        return {std::nullopt, PasswordStoreError::unexpectedStatus(result.errorCode, result.errorText)};
    case Keychain::Status::Ok:
        break;
    }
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
    cache(kind).insert(id, *password);
    return std::nullopt;
}

std::optional<ServerPasswordStore::PasswordStoreError>
ServerPasswordStore::deleteStoredPassword(const QUuid &id, Kind kind)
{
    const Keychain::Result result = Keychain::remove(service(kind), account(id));
    if (result.status == Keychain::Status::Error)
        return PasswordStoreError::unexpectedStatus(result.errorCode, result.errorText);
    cache(kind).remove(id);
    return std::nullopt;
}
