#pragma once

#include "session/UserAccountProperties.h"

#include <QList>
#include <QString>
#include <optional>

// The server commands that edit an account without ever losing it. The
// server's create command updates an existing account in place and keeps its
// password when the new one is empty, so an edit that keeps the user name is
// one create; a rename creates the new account before the old one goes.
class AccountEditPlan
{
public:
    enum class Step { createUpdated, deleteOriginal };

    // None when the edit cannot be made safely (the text says why, localised).
    static std::optional<QList<Step>> steps(const QString &originalUsername, const UserAccountProperties &updated,
                                            QString *refusal);
};
