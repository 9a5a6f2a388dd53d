#pragma once

#include <QHashFunctions>
#include <QList>
#include <QtGlobal>
#include <optional>

// The gender a user shows. The integer values are the stored form in the
// preferences; on the wire the gender lives in two bits of the status word.
enum class TeamTalkGender { male = 1, female = 2, neutral = 3 };

inline int rawValue(TeamTalkGender gender)
{
    return static_cast<int>(gender);
}

// 1, 2 and 3 name the three genders; anything else is none.
std::optional<TeamTalkGender> teamTalkGenderFromRawValue(qint64 value);

// Reads the gender bits of a status word: 0x1000 neutral (it wins over the
// other bit), 0x100 female, neither male.
TeamTalkGender teamTalkGenderFromStatusWord(quint32 statusWord);

const QList<TeamTalkGender> &allTeamTalkGenders();

inline size_t qHash(TeamTalkGender gender, size_t seed = 0) noexcept
{
    return ::qHash(rawValue(gender), seed);
}
