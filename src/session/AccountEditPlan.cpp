/*
 * Plans the steps of an account edit and words the errors for a rename that ends half-way. An edit
 * under the same name is a single create step, while a rename creates the new account and then
 * deletes the original. The functions keep no state and carry out no step themselves: they only
 * return a plan, a verdict on an error or a new error.
 */
#include "session/AccountEditPlan.h"

#include "TeamTalkSdk.h"

#include <QCoreApplication>

std::optional<QList<AccountEditPlan::Step>> AccountEditPlan::steps(const QString &originalUsername,
                                                                   const UserAccountProperties &updated,
                                                                   QString *refusal)
{
    // The comparison is case-sensitive, so "Anna" to "anna" is a rename and needs a password.
    if (updated.username == originalUsername)
        return QList<Step>{Step::createUpdated};
    // The old password cannot be read back, so a renamed account without a new
    // password would have none.
    if (updated.password.isEmpty()) {
        // Written only on a refusal and left as it was otherwise, so the empty result is what
        // tells a caller of one.
        if (refusal)
            *refusal = qtTrId("accounts.error.renameNeedsPassword");
        return std::nullopt;
    }
    // Create comes first: if it fails, the original account has not been touched yet.
    return QList<Step>{Step::createUpdated, Step::deleteOriginal};
}

bool AccountEditPlan::isNotStored(const TeamTalkConnectionError &error)
{
    return error.serverErrorNumber() == TT_ERR_SERVER_INTERNAL;
}

bool AccountEditPlan::isAccountMissing(const TeamTalkConnectionError &error)
{
    return error.serverErrorNumber() == TT_ERR_ACCOUNT_NOT_FOUND;
}

TeamTalkConnectionError AccountEditPlan::renameNotStored(const QString &originalUsername, const QString &newUsername,
                                                         const std::optional<TeamTalkConnectionError> &undoError)
{
    // Removed from memory, even where its removal could not be stored either:
    // the file never held it.
    if (!undoError || isNotStored(*undoError) || isAccountMissing(*undoError))
        return TeamTalkConnectionError::internalError(
            qtTrId("accounts.error.renameNotStoredUndone").arg(originalUsername, newUsername));
    // With any other undo error the new account may still exist beside the original, so that
    // error's text is passed on.
    return TeamTalkConnectionError::internalError(
        qtTrId("accounts.error.renameNotStoredBothLogIn")
            .arg(originalUsername, newUsername, undoError->errorDescription()));
}

TeamTalkConnectionError AccountEditPlan::originalNotRemoved(const QString &originalUsername, const QString &newUsername,
                                                            const TeamTalkConnectionError &error)
{
    if (isNotStored(error))
        return TeamTalkConnectionError::internalError(
            qtTrId("accounts.error.renameRemovalNotStored").arg(originalUsername, newUsername));
    return TeamTalkConnectionError::internalError(
        qtTrId("accounts.error.renameOriginalKept").arg(originalUsername, newUsername, error.errorDescription()));
}
