/*
 * Builds the label of a user from nickname and user name.
 */
#include "model/ConnectedServerUser.h"

QString ConnectedServerUser::displayName() const
{
    if (username.isEmpty())
        return nickname;
    return nickname + QStringLiteral(" (") + username + QLatin1Char(')');
}
