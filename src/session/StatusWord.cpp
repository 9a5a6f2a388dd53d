/*
 * Reads and rewrites the mode byte and gender bits of a status word; each function returns a new
 * value and keeps no state.
 */
#include "session/StatusWord.h"

namespace StatusWord {

TeamTalkStatusMode mode(quint32 word)
{
    switch (word & modeMask) {
    case 1:
        return TeamTalkStatusMode::away;
    case 2:
        return TeamTalkStatusMode::question;
    default:
        return TeamTalkStatusMode::available;
    }
}

TeamTalkGender gender(quint32 word)
{
    return teamTalkGenderFromStatusWord(word);
}

quint32 genderBits(TeamTalkGender gender)
{
    switch (gender) {
    case TeamTalkGender::female:
        return femaleBit;
    case TeamTalkGender::neutral:
        return neutralBit;
    // Male has no bit of its own: it is the word with both gender bits clear.
    case TeamTalkGender::male:
        break;
    }
    return 0;
}

quint32 withMode(quint32 word, TeamTalkStatusMode newMode)
{
    return (word & ~modeMask) | static_cast<quint32>(rawValue(newMode));
}

quint32 withGender(quint32 word, TeamTalkGender newGender)
{
    // For example, 0x1002 changed to female keeps mode 2 and gives 0x102.
    const quint32 keptMode = mode(word) == TeamTalkStatusMode::available ? 0 : (word & modeMask);
    return (word & ~(modeMask | femaleBit | neutralBit)) | keptMode | genderBits(newGender);
}

} // namespace StatusWord
