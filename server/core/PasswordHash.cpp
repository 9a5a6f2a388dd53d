/*
 * Makes and checks password hashes with PBKDF2 over HMAC-SHA-256, built on OpenSSL's EVP_MAC.
 * make() draws a random salt and keeps it with the round count and the derived bytes; verify()
 * derives again with those stored values and compares. Both rely on derive(), whose round loop can
 * be stopped through a cancel flag.
 */
#include "core/PasswordHash.h"

#include <QRandomGenerator>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstring>
#include <memory>

namespace {

constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;
// How many rounds run between two looks at the cancel flag (well under a millisecond).
constexpr int kRoundsPerCancelCheck = 1024;

struct MacDeleter
{
    void operator()(EVP_MAC *mac) const { EVP_MAC_free(mac); }
    void operator()(EVP_MAC_CTX *context) const { EVP_MAC_CTX_free(context); }
};
using Mac = std::unique_ptr<EVP_MAC, MacDeleter>;
using MacContext = std::unique_ptr<EVP_MAC_CTX, MacDeleter>;

// `keyed` must already hold the key, and `out` needs room for EVP_MAX_MD_SIZE bytes. `data` may be
// the same buffer as `out`, because the input is consumed before the result is written.
bool mac(EVP_MAC_CTX *keyed, const unsigned char *data, std::size_t size, unsigned char *out)
{
    std::size_t written = 0;
    // Re-initialising without a key keeps the key but restarts the digest.
    return EVP_MAC_init(keyed, nullptr, 0, nullptr) == 1 && EVP_MAC_update(keyed, data, size) == 1
           && EVP_MAC_final(keyed, out, &written, EVP_MAX_MD_SIZE) == 1;
}

} // namespace

// Returns nothing for bad arguments, an OpenSSL failure or a cancelled run alike; the caller has
// to look at the flag to tell them apart.
std::optional<QByteArray> PasswordHash::derive(const QByteArray &password, const QByteArray &salt, int iterations,
                                               int length, const std::atomic_bool *cancel)
{
    constexpr int digestSize = 32;
    if (iterations < 1 || length < 1)
        return std::nullopt;
    Mac hmac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    MacContext keyed(hmac ? EVP_MAC_CTX_new(hmac.get()) : nullptr);
    if (!keyed)
        return std::nullopt;
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    // An empty password is a valid key; OpenSSL wants a non-null pointer for it.
    static const unsigned char empty = 0;
    const auto *key = password.isEmpty() ? &empty : reinterpret_cast<const unsigned char *>(password.constData());
    if (EVP_MAC_init(keyed.get(), key, std::size_t(password.size()), params) != 1)
        return std::nullopt;

    QByteArray out;
    unsigned char u[EVP_MAX_MD_SIZE];
    unsigned char t[digestSize];
    for (quint32 block = 1; out.size() < length; ++block) {
        QByteArray first = salt;
        first.append(char(block >> 24)).append(char(block >> 16)).append(char(block >> 8)).append(char(block));
        if (!mac(keyed.get(), reinterpret_cast<const unsigned char *>(first.constData()), std::size_t(first.size()), u))
            return std::nullopt;
        std::memcpy(t, u, digestSize);
        for (int round = 1; round < iterations; ++round) {
            // The first look comes at round 1024, so a count of 1024 or less runs through without
            // one.
            if (cancel && round % kRoundsPerCancelCheck == 0 && cancel->load(std::memory_order_relaxed))
                return std::nullopt;
            if (!mac(keyed.get(), u, digestSize, u))
                return std::nullopt;
            for (int i = 0; i < digestSize; ++i)
                t[i] ^= u[i];
        }
        // The last block is cut to fit: a length of 40 takes 32 bytes from block 1 and 8 from
        // block 2.
        out.append(reinterpret_cast<const char *>(t), qMin(digestSize, length - int(out.size())));
    }
    OPENSSL_cleanse(u, sizeof u);
    OPENSSL_cleanse(t, sizeof t);
    return out;
}

PasswordHash PasswordHash::make(const QString &password, int iterations)
{
    PasswordHash h;
    h.salt.resize(kSaltBytes);
    // Filled as four 32-bit words, so kSaltBytes must stay a multiple of 4.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(h.salt.data()), kSaltBytes / 4);
    h.iterations = qMax(1, iterations);
    // A failed derivation leaves the hash empty, and verify() then matches no password.
    h.hash = derive(password.toUtf8(), h.salt, h.iterations, kHashBytes).value_or(QByteArray());
    return h;
}

bool PasswordHash::verify(const QString &password) const
{
    const std::atomic_bool never{false};
    return verify(password, never).value_or(false);
}

std::optional<bool> PasswordHash::verify(const QString &password, const std::atomic_bool &cancel) const
{
    if (hash.isEmpty() || iterations < 1)
        return false;
    const std::optional<QByteArray> candidate = derive(password.toUtf8(), salt, iterations, int(hash.size()), &cancel);
    // Without a candidate, a set flag means called off (no answer), and anything else counts as a
    // mismatch.
    if (!candidate)
        return cancel.load() ? std::nullopt : std::optional<bool>(false);
    // Takes the same time wherever the first difference lies, so timing does not tell how much
    // matched.
    return CRYPTO_memcmp(candidate->constData(), hash.constData(), std::size_t(hash.size())) == 0;
}
