#pragma once

#include <QtGlobal>

// One user's talking and local mute state, sent without a full snapshot.
struct ConnectedUserAudioState
{
    qint32 userID = 0;
    bool isTalking = false;
    bool isMuted = false;

    bool operator==(const ConnectedUserAudioState &) const = default;
};
