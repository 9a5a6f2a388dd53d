#pragma once

#include "session/UserAccountProperties.h"

// Whether the account form makes a new account or changes one. An edit
// carries the account as it was when the form opened; its user name is the
// account's name on the server.
struct UserAccountFormMode
{
    enum class Kind { create, edit };

    Kind kind = Kind::create;
    UserAccountProperties account;

    static UserAccountFormMode create() { return {}; }
    static UserAccountFormMode edit(const UserAccountProperties &account) { return {Kind::edit, account}; }
    bool isEdit() const { return kind == Kind::edit; }
};
