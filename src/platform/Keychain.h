#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

// Generic passwords in the system keychain (Secret Service on Linux), addressed
// by service and account. Each call blocks until the keychain answers, running
// a local event loop meanwhile, so it needs a QCoreApplication. Nothing is ever
// kept in a plain-text fallback file.
class Keychain
{
public:
    enum class Status { Ok, NotFound, Error };

    struct Result
    {
        Status status = Status::Error;
        // The secret's bytes when `status` is Ok (reads only).
        QByteArray data;
        // For Error: the backend's error code and its own message.
        int errorCode = 0;
        QString errorText;

        bool ok() const { return status == Status::Ok; }
    };

    static Result read(const QString &service, const QString &account);
    // Stores the text as the account's secret, replacing any older one only once
    // the new one is stored (a failed write leaves the old secret in place).
    static Result writeText(const QString &service, const QString &account, const QString &text);
    // Same for raw bytes.
    static Result writeData(const QString &service, const QString &account, const QByteArray &data);
    // Removes the secret. Removing one that is not there is no error (some
    // backends say NotFound, others Ok).
    static Result remove(const QString &service, const QString &account);

    // Test seam. While a `ScopedTestHook` lives, every call asks its function
    // first: a returned Result is answered in place of the backend (which is
    // then not touched at all), none lets the call through to the keychain.
    // Lets tests make one kind of call fail (a locked keyring, a full disk)
    // without a real broken keyring. Main thread only; hooks do not nest.
    enum class Operation { Read, Write, Remove };
    using TestHook = std::function<std::optional<Result>(Operation, const QString &service,
                                                         const QString &account)>;
    class ScopedTestHook
    {
    public:
        explicit ScopedTestHook(TestHook hook);
        ~ScopedTestHook();
        ScopedTestHook(const ScopedTestHook &) = delete;
        ScopedTestHook &operator=(const ScopedTestHook &) = delete;
    };
    // The Result a hook returns to fail a call like a locked keyring does.
    static Result testFailure(int errorCode = 1, const QString &errorText = QStringLiteral("injected failure"));
};
