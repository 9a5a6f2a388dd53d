#pragma once

#include <QHash>
#include <QString>
#include <QUuid>
#include <optional>

// The login and initial-channel passwords of the saved servers, one keychain
// item per record identifier and kind, behind a cache of what this run has read
// or written. Main thread only; every call is synchronous.
class ServerPasswordStore
{
public:
    enum class Kind { server, channel };

    class PasswordStoreError
    {
    public:
        enum class Case { unexpectedStatus, invalidPasswordData };

        static PasswordStoreError unexpectedStatus(int status, const QString &systemMessage);
        static PasswordStoreError invalidPasswordData();

        Case errorCase() const { return m_case; }
        int status() const { return m_status; }
        // The keychain's own message, else the localised text.
        QString localizedDescription() const;

        bool operator==(const PasswordStoreError &) const = default;

    private:
        Case m_case = Case::unexpectedStatus;
        int m_status = 0;
        QString m_systemMessage;
    };

    struct ReadResult
    {
        // None when no item exists (or on error).
        std::optional<QString> password;
        std::optional<PasswordStoreError> error;
    };

    // Both passwords of one saved server; none where no item exists.
    struct StoredPasswords
    {
        std::optional<QString> server;
        std::optional<QString> channel;

        bool operator==(const StoredPasswords &) const = default;
    };

    struct PasswordsReadResult
    {
        StoredPasswords passwords;
        std::optional<PasswordStoreError> error;
    };

    explicit ServerPasswordStore(const QString &serviceName);

    QString serviceName() const { return m_serviceName; }
    QString channelServiceName() const { return m_channelServiceName; }

    ReadResult storedPassword(const QUuid &id, Kind kind);
    // Makes the keychain hold exactly this password; none or empty removes the
    // item. The new password replaces the old one only once it is stored, so a
    // failed write keeps the old one. Returns the error, or none on success.
    [[nodiscard]] std::optional<PasswordStoreError>
    setStoredPassword(const std::optional<QString> &password, const QUuid &id, Kind kind);
    // Removes the item; a missing item is no error. Returns the error, or none.
    [[nodiscard]] std::optional<PasswordStoreError> deleteStoredPassword(const QUuid &id, Kind kind);

    // Reads the server password, then the channel password; stops at the
    // first failure.
    PasswordsReadResult storedPasswords(const QUuid &id);
    // Stores the server password, then the channel password (none or empty
    // removes one). When the channel password cannot be stored, the server
    // password is put back to `previous.server` (none removes it again), so a
    // failure leaves the keychain as it was and never a password under an
    // identifier that no saved server will have. Returns the first error.
    [[nodiscard]] std::optional<PasswordStoreError>
    setStoredPasswords(const QUuid &id, const StoredPasswords &passwords, const StoredPasswords &previous);
    // Removes both passwords, server first. When the channel password cannot
    // be removed, the server password is written back, so the saved server
    // keeps both or loses both. Nothing is removed when the current passwords
    // cannot be read (a locked keychain) except an unreadable password,
    // which there is no way to keep. Returns the first error.
    [[nodiscard]] std::optional<PasswordStoreError> deleteStoredPasswords(const QUuid &id);

    static QString account(const QUuid &id);

private:
    QString service(Kind kind) const;
    QHash<QUuid, QString> &cache(Kind kind);

    QString m_serviceName;
    QString m_channelServiceName;
    QHash<QUuid, QString> m_cachedPasswords;
    QHash<QUuid, QString> m_cachedChannelPasswords;
};
