#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <optional>

// A password as the server stores it: PBKDF2-SHA256 over a random salt.
struct PasswordHash
{
    QByteArray salt;
    QByteArray hash;
    int iterations = 0;

    static constexpr int kDefaultIterations = 100000;

    static PasswordHash make(const QString &password, int iterations = kDefaultIterations);
    // Compares in constant time.
    bool verify(const QString &password) const;
    // As verify(), but gives up (none) soon after *cancel turns true, so that
    // a server can stop while checks of costly hashes are still running.
    std::optional<bool> verify(const QString &password, const std::atomic_bool &cancel) const;
    bool isNull() const { return hash.isEmpty(); }

    // PBKDF2-HMAC-SHA256; none when cancelled or when the key cannot be derived.
    static std::optional<QByteArray> derive(const QByteArray &password, const QByteArray &salt, int iterations,
                                            int length, const std::atomic_bool *cancel = nullptr);

    bool operator==(const PasswordHash &) const = default;
};
