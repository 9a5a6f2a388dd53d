/*
 * Builds connection errors through one factory per kind and turns them into text to show. Kinds
 * that carry a text return it unchanged; the others are looked up by translation id when the
 * description is asked for, so they follow the translation installed at that moment.
 */
#include "session/TeamTalkConnectionError.h"

#include <QCoreApplication>

TeamTalkConnectionError TeamTalkConnectionError::loginFailed(const QString &text, qint32 serverErrorNumber)
{
    // The only factory that passes a server number; the others leave it at 0.
    return {Kind::loginFailed, text, serverErrorNumber};
}

TeamTalkConnectionError TeamTalkConnectionError::incorrectChannelPassword(const QString &text)
{
    return {Kind::incorrectChannelPassword, text};
}

TeamTalkConnectionError TeamTalkConnectionError::internalError(const QString &text)
{
    return {Kind::internalError, text};
}

TeamTalkConnectionError TeamTalkConnectionError::sdkUnavailable()
{
    return {Kind::sdkUnavailable};
}

TeamTalkConnectionError TeamTalkConnectionError::connectionStartFailed()
{
    return {Kind::connectionStartFailed};
}

TeamTalkConnectionError TeamTalkConnectionError::loginStartFailed()
{
    return {Kind::loginStartFailed};
}

TeamTalkConnectionError TeamTalkConnectionError::connectionFailed()
{
    return {Kind::connectionFailed};
}

TeamTalkConnectionError TeamTalkConnectionError::connectionTimeout()
{
    return {Kind::connectionTimeout};
}

QString TeamTalkConnectionError::errorDescription() const
{
    // Without a default label the compiler can warn when a new Kind has no case here.
    switch (m_kind) {
    case Kind::loginFailed:
    case Kind::incorrectChannelPassword:
    case Kind::internalError:
        return m_text;
    case Kind::sdkUnavailable:
        return qtTrId("teamtalk.connection.error.sdkUnavailable");
    case Kind::connectionStartFailed:
        return qtTrId("teamtalk.connection.error.connectionStartFailed");
    case Kind::loginStartFailed:
        return qtTrId("teamtalk.connection.error.loginStartFailed");
    case Kind::connectionFailed:
        return qtTrId("teamtalk.connection.error.connectionFailed");
    case Kind::connectionTimeout:
        return qtTrId("teamtalk.connection.error.timeout");
    }
    // Every listed kind returns above; this covers a value outside the enum.
    return {};
}
