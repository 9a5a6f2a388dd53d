/*
 * Checks a raw number against the known status modes and lists those modes in value order.
 */
#include "model/TeamTalkStatusMode.h"

std::optional<TeamTalkStatusMode> teamTalkStatusModeFromRawValue(qint64 value)
{
    switch (value) {
    case 0:
        return TeamTalkStatusMode::available;
    case 1:
        return TeamTalkStatusMode::away;
    case 2:
        return TeamTalkStatusMode::question;
    // A plain cast would let 3 or -1 through as a mode without a name; here both give none.
    default:
        return std::nullopt;
    }
}

const QList<TeamTalkStatusMode> &allTeamTalkStatusModes()
{
    static const QList<TeamTalkStatusMode> all{TeamTalkStatusMode::available,
                                               TeamTalkStatusMode::away,
                                               TeamTalkStatusMode::question};
    return all;
}
