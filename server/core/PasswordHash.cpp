#include "core/PasswordHash.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>

namespace {
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;

QByteArray derive(const QString &password, const QByteArray &salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt,
                                              iterations, kHashBytes);
}
} // namespace

PasswordHash PasswordHash::make(const QString &password, int iterations)
{
    PasswordHash h;
    h.salt.resize(kSaltBytes);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(h.salt.data()), kSaltBytes / 4);
    h.iterations = qMax(1, iterations);
    h.hash = derive(password, h.salt, h.iterations);
    return h;
}

bool PasswordHash::verify(const QString &password) const
{
    if (hash.isEmpty() || iterations < 1)
        return false;
    const QByteArray candidate = derive(password, salt, iterations);
    if (candidate.size() != hash.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < hash.size(); ++i)
        diff |= static_cast<unsigned char>(candidate[i] ^ hash[i]);
    return diff == 0;
}
