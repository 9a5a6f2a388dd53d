#pragma once

#include <QByteArray>
#include <QString>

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
    bool isNull() const { return hash.isEmpty(); }

    bool operator==(const PasswordHash &) const = default;
};
