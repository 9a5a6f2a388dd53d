#pragma once

#include <QString>
#include <QtGlobal>

// A recording that ended, or lost a file, without the user stopping it: what
// the user is told, and what the application needs to know besides.
struct RecordingInterruption
{
    // The whole text to tell the user.
    QString message;
    // The own channel forbids recording to this user: starting again in it
    // would only be refused.
    bool channelForbidsRecording = false;
    qint32 channelID = 0;
    // Whether some recording still runs.
    bool stillRecording = false;
};
