#pragma once

#include <QHashFunctions>
#include <QList>
#include <QtGlobal>
#include <optional>

// The user's status mode; the values are the SDK's, the low byte of the
// status word.
enum class TeamTalkStatusMode : qint32 { available = 0, away = 1, question = 2 };

inline qint32 rawValue(TeamTalkStatusMode mode)
{
    return static_cast<qint32>(mode);
}

// 0, 1 and 2 name the three modes; anything else is none.
std::optional<TeamTalkStatusMode> teamTalkStatusModeFromRawValue(qint64 value);

const QList<TeamTalkStatusMode> &allTeamTalkStatusModes();

inline size_t qHash(TeamTalkStatusMode mode, size_t seed = 0) noexcept
{
    return ::qHash(rawValue(mode), seed);
}
