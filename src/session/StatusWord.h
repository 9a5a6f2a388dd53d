#pragma once

#include "model/TeamTalkGender.h"
#include "model/TeamTalkStatusMode.h"

#include <QtGlobal>

// The SDK's 32-bit user status: the low byte is the mode, 0x100 female,
// 0x1000 neutral; every other bit is carried over by each change.
namespace StatusWord {
constexpr quint32 modeMask = 0xFF;
constexpr quint32 femaleBit = 0x100;
constexpr quint32 neutralBit = 0x1000;

// 1 away, 2 question, anything else available.
TeamTalkStatusMode mode(quint32 word);
TeamTalkGender gender(quint32 word);
quint32 genderBits(TeamTalkGender gender);
// The mode byte replaced.
quint32 withMode(quint32 word, TeamTalkStatusMode mode);
// Mode byte and gender bits cleared, then the gender set; an away or question
// mode is kept, any other mode becomes available.
quint32 withGender(quint32 word, TeamTalkGender gender);
}
