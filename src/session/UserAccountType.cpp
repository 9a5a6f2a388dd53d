/*
 * Converts account types to and from the SDK's number.
 */
#include "session/UserAccountType.h"

quint32 sdkUserType(UserAccountType type)
{
    switch (type) {
    case UserAccountType::defaultUser:
        return 1;
    case UserAccountType::admin:
        return 2;
    case UserAccountType::disabled:
        return 0;
    }
    return 0;
}

UserAccountType userAccountTypeFromSdk(quint32 value)
{
    // The admin bit is tested first, so 3 reads as admin, while 4 reads as disabled.
    if (value & 0x2)
        return UserAccountType::admin;
    return value == 1 ? UserAccountType::defaultUser : UserAccountType::disabled;
}
