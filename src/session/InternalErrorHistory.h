#pragma once

#include "model/SessionHistoryEntry.h"

#include <QString>

// The history entry for an internal error of the SDK. The session goes on after
// each of them, so none is reported as a lost connection when the code says
// what happened: sound output failures and lost events go under
// transmissionBlocked (something was not delivered) with a text of their own;
// any other code keeps the connectionLost kind with the SDK's text.
class InternalErrorHistory
{
public:
    struct Entry
    {
        SessionHistoryEntry::Kind kind;
        QString message;
    };

    static Entry describe(qint32 code, const QString &text);
};
