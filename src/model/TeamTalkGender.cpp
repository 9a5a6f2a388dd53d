/*
 * Maps raw numbers and status words to genders, and lists the genders in the order of their raw
 * values.
 */
#include "model/TeamTalkGender.h"


std::optional<TeamTalkGender> teamTalkGenderFromRawValue(qint64 value)
{
    switch (value) {
    case 1:
        return TeamTalkGender::male;
    case 2:
        return TeamTalkGender::female;
    case 3:
        return TeamTalkGender::neutral;
    default:
        return std::nullopt;
    }
}

TeamTalkGender teamTalkGenderFromStatusWord(quint32 statusWord)
{
    // Tested first, so a word with both bits, 0x1100, is neutral; 0x100 alone gives female and 0
    // male.
    if (statusWord & 0x1000u)
        return TeamTalkGender::neutral;
    if (statusWord & 0x100u)
        return TeamTalkGender::female;
    return TeamTalkGender::male;
}

const QList<TeamTalkGender> &allTeamTalkGenders()
{
    static const QList<TeamTalkGender> all{TeamTalkGender::male, TeamTalkGender::female,
                                           TeamTalkGender::neutral};
    return all;
}
