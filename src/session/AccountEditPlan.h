#pragma once

#include "session/TeamTalkConnectionError.h"
#include "session/UserAccountProperties.h"

#include <QList>
#include <QString>
#include <optional>

// The server commands that edit an account without ever losing it. The
// server's create command updates an existing account in place and keeps its
// password when the new one is empty, so an edit that keeps the user name is
// one create; a rename creates the new account before the old one goes.
//
// A rename is two commands, so it can stop half way. Whatever stops it, the
// user is told which of the two names log in afterwards:
// - the new account made but not stored in the server's file (the file cannot
//   be written): it is removed again, so that the server's memory and its file
//   agree; the old name alone logs in, now and after a restart;
// - the old account removed but its removal not stored: the new name alone
//   logs in until the server restarts, then both, unless a later save succeeds;
// - any other failure after the new account was made: both log in.
class AccountEditPlan
{
public:
    enum class Step { createUpdated, deleteOriginal };

    // None when the edit cannot be made safely (the text says why, localised).
    static std::optional<QList<Step>> steps(const QString &originalUsername, const UserAccountProperties &updated,
                                            QString *refusal);

    // The server changed its memory but could not write its configuration file.
    static bool isNotStored(const TeamTalkConnectionError &error);
    // Whether the account named in a failed command is not there (anymore).
    static bool isAccountMissing(const TeamTalkConnectionError &error);

    // What the user is told when a rename stopped half way (see above).
    // The new account could not be stored; `undoError` is how removing it again ended.
    static TeamTalkConnectionError renameNotStored(const QString &originalUsername, const QString &newUsername,
                                                   const std::optional<TeamTalkConnectionError> &undoError);
    // The new account was made; removing the old one ended with `error`.
    static TeamTalkConnectionError originalNotRemoved(const QString &originalUsername, const QString &newUsername,
                                                      const TeamTalkConnectionError &error);
};
