#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

// Generic passwords in the system keychain (Secret Service on Linux), addressed
// by service and account. Nothing is ever kept in a plain-text fallback file.
//
// Each call blocks its thread until the keychain answers, and processes no
// events of that thread meanwhile: no timer, queued call or deferred deletion
// can act on the caller while it waits. The backend's requests run on a thread
// of the keychain's own, started by the first call and ended with the
// QCoreApplication (which must exist); calls from any thread are served. A
// keychain that does not answer within `answerTimeout` fails the call, like
// any keychain error, and so does every call made while such an unanswered
// request is still pending (the backend serves one request at a time) or
// after the application has gone. The backend cannot be told to drop a request:
// a change given up on may still be made once the keyring answers.
class Keychain
{
public:
    enum class Status { Ok, NotFound, Error };

    struct Result
    {
        Status status = Status::Error;
        // The secret's bytes when `status` is Ok (reads only).
        QByteArray data;
        // For Error: the backend's error code and its own message, or
        // `noAnswerText()` when the keychain did not answer.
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

    // Longer than the session bus's own 25 s, so a keyring daemon that has
    // gone away is reported with the bus's error; long enough to answer the
    // keyring's own unlock prompt.
    static constexpr std::chrono::milliseconds answerTimeout = std::chrono::minutes(2);

    // Test seam. While a `ScopedTestHook` lives, every call asks its function
    // first: a returned Result is answered in place of the backend (which is
    // then not touched at all), none lets the call through to the keychain.
    // Lets tests make one kind of call fail (a locked keyring, a full disk)
    // without a real broken keyring. The hook runs on the calling thread;
    // hooks do not nest.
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

    // Test seam: while it lives, calls wait this long for the keychain's
    // answer instead of `answerTimeout`. Does not nest.
    class ScopedAnswerTimeout
    {
    public:
        explicit ScopedAnswerTimeout(std::chrono::milliseconds timeout);
        ~ScopedAnswerTimeout();
        ScopedAnswerTimeout(const ScopedAnswerTimeout &) = delete;
        ScopedAnswerTimeout &operator=(const ScopedAnswerTimeout &) = delete;
    };
    // The text of the error a call fails with when the keychain does not answer.
    static QString noAnswerText();
};
