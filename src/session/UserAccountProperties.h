#pragma once

#include "session/UserAccountType.h"

#include <QString>

// A user account as the accounts windows show and edit it.
struct UserAccountProperties
{
    QString username;
    // Empty in a listing: the server keeps no readable password. Empty in an
    // edit: the account keeps its password.
    QString password;
    UserAccountType userType = UserAccountType::defaultUser;
    quint32 userRights = 0;
    QString initChannel;
    QString note;
    qint32 audioBpsLimit = 0;
    qint32 commandsLimit = 0;
    qint32 commandsIntervalMSec = 0;
    // Read only; never sent.
    QString lastLoginTime;
};
