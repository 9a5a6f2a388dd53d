/*
 * Checks PasswordHash against fixed PBKDF2 values and against Qt's implementation, then checks
 * verification through hashes made on the spot. A change to the derivation that alters a single
 * output byte fails here before it locks out accounts with stored hashes.
 */
#include "core/PasswordHash.h"

#include <QPasswordDigestor>

#include <gtest/gtest.h>

// Stored hashes must keep verifying: the derivation is PBKDF2-HMAC-SHA256 as
// published, whatever computes it.
TEST(PasswordHashTest, DerivesThePublishedPbkdf2Sha256Values)
{
    struct Case
    {
        QByteArray password, salt;
        int iterations;
        QByteArray hex;
    };
    const Case cases[] = {
        {"passwd", "salt", 1,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
         "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
        {"Password", "NaCl", 80000,
         "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
         "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
    };
    // 64 bytes take two SHA-256 blocks of 32, so block chaining is covered too. A derivation that
    // fails becomes an empty string and cannot match.
    for (const Case &c : cases)
        EXPECT_EQ(PasswordHash::derive(c.password, c.salt, c.iterations, 64).value_or("").toHex(), c.hex);
    // Hashes saved before the change were made by Qt's own routine.
    for (const QByteArray &password : {QByteArray(), QByteArray("demo"), QByteArray("\xc3\xa9t\xc3\xa9 ", 7)})
        EXPECT_EQ(PasswordHash::derive(password, "0123456789abcdef", 2048, 32),
                  QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password, "0123456789abcdef", 2048,
                                                     32));
}

TEST(PasswordHashTest, VerifiesOnlyTheRightPasswordAndStopsWhenCancelled)
{
    const PasswordHash hash = PasswordHash::make("right", 1000);
    EXPECT_TRUE(hash.verify("right"));
    EXPECT_FALSE(hash.verify("wrong"));
    EXPECT_FALSE(hash.verify(""));
    // A default-constructed hash matches nothing, not even the empty password.
    EXPECT_FALSE(PasswordHash{}.verify(""));
    // The flag is set before verify() starts. The result is then empty, not false, so callers can
    // tell a cancelled check from a wrong password.
    const std::atomic_bool cancelled{true};
    const PasswordHash costly = PasswordHash::make("right", 50000);
    EXPECT_FALSE(costly.verify("right", cancelled).has_value());
}
