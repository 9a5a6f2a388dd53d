#pragma once

#include <QString>

// The one error type of the connection controller. Three cases carry a text
// that is already fit to show (the server's or the SDK's own text, or a
// localised text chosen by the failing operation).
class TeamTalkConnectionError
{
public:
    enum class Kind {
        loginFailed,
        incorrectChannelPassword,
        internalError,
        sdkUnavailable,
        connectionStartFailed,
        loginStartFailed,
        connectionFailed,
        connectionTimeout,
    };

    static TeamTalkConnectionError loginFailed(const QString &text, qint32 serverErrorNumber = 0);
    static TeamTalkConnectionError incorrectChannelPassword(const QString &text);
    static TeamTalkConnectionError internalError(const QString &text);
    static TeamTalkConnectionError sdkUnavailable();
    static TeamTalkConnectionError connectionStartFailed();
    static TeamTalkConnectionError loginStartFailed();
    static TeamTalkConnectionError connectionFailed();
    static TeamTalkConnectionError connectionTimeout();

    Kind kind() const { return m_kind; }
    // The server's error number behind the error, 0 when there is none.
    qint32 serverErrorNumber() const { return m_serverErrorNumber; }
    QString errorDescription() const;

    // The kind and the carried text; the server's number is detail.
    bool operator==(const TeamTalkConnectionError &other) const
    {
        return m_kind == other.m_kind && m_text == other.m_text;
    }

private:
    TeamTalkConnectionError(Kind kind, QString text = {}, qint32 number = 0)
        : m_kind(kind), m_text(std::move(text)), m_serverErrorNumber(number)
    {
    }

    Kind m_kind;
    QString m_text;
    qint32 m_serverErrorNumber = 0;
};
