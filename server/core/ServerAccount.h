#pragma once

#include "core/PasswordHash.h"
#include "protocol/UserAccountRecord.h"

// A stored user account; the record's own password field stays empty.
struct ServerAccount
{
    protocol::UserAccountRecord account;
    PasswordHash password;

    bool operator==(const ServerAccount &) const = default;
};
