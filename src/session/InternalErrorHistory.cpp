/*
 * Sorts an internal error code into a history kind and a message: output failures and queue
 * overflows get translated texts, while the text passed in goes through unchanged for other codes.
 */
#include "session/InternalErrorHistory.h"

#include "TeamTalkSdk.h"

#include <QCoreApplication>

InternalErrorHistory::Entry InternalErrorHistory::describe(qint32 code, const QString &text)
{
    switch (code) {
    case TT_INTERR_SNDOUTPUT_FAILURE:
        return {SessionHistoryEntry::Kind::transmissionBlocked, qtTrId("history.internalError.outputFailure")};
    case TT_INTERR_QUEUE_OVERFLOW:
        return {SessionHistoryEntry::Kind::transmissionBlocked, qtTrId("history.internalError.queueOverflow")};
    default:
        return {SessionHistoryEntry::Kind::connectionLost, text};
    }
}
