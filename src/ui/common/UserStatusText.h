#pragma once

#include "model/TeamTalkGender.h"
#include "model/TeamTalkStatusMode.h"

#include <QString>

// The words for a user's status and gender, as the tree, the user
// information and the menus show them.
class UserStatusText
{
public:
    // Within a sentence or a row's text ("Ann, away"), and as a value.
    static QString statusMode(TeamTalkStatusMode mode);
    static QString gender(TeamTalkGender gender);
};
