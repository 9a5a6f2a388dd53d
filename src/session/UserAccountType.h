#pragma once

#include <QHashFunctions>
#include <QtGlobal>

// The kind of a user account.
enum class UserAccountType { defaultUser, admin, disabled };

// 1, 2 and 0 in the SDK's user-type word.
quint32 sdkUserType(UserAccountType type);
// Bit 0x2 means admin; exactly 1 a default user; anything else disabled.
UserAccountType userAccountTypeFromSdk(quint32 value);

inline size_t qHash(UserAccountType type, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(type), seed);
}
