#include "session/AccountEditPlan.h"

#include <QCoreApplication>

std::optional<QList<AccountEditPlan::Step>> AccountEditPlan::steps(const QString &originalUsername,
                                                                   const UserAccountProperties &updated,
                                                                   QString *refusal)
{
    if (updated.username == originalUsername)
        return QList<Step>{Step::createUpdated};
    // The old password cannot be read back, so a renamed account without a new
    // password would have none.
    if (updated.password.isEmpty()) {
        if (refusal)
            *refusal = qtTrId("accounts.error.renameNeedsPassword");
        return std::nullopt;
    }
    return QList<Step>{Step::createUpdated, Step::deleteOriginal};
}
