#pragma once

#include "model/TeamTalkGender.h"
#include "model/TeamTalkStatusMode.h"

#include <QString>

// The words for a user's status and gender, as the tree, the user
// information and the menus show them.
class UserStatusText
{
public:
    static QString statusMode(TeamTalkStatusMode mode);
    static QString gender(TeamTalkGender gender);
};
