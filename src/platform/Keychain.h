#pragma once

#include <QByteArray>
#include <QString>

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
};
