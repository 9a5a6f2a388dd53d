/*
 * Drives one polled client instance for tests, turning its stream of events into calls that wait
 * for a result. Messages are read one at a time, and those a wait does not want go to a backlog.
 * The general waits search that backlog before reading on, so an event that came early is still
 * found. Connecting must succeed before a login, and a login before a join.
 */
#include "SdkClient.h"

#include <QDeadlineTimer>

SdkClient::SdkClient() : m_tt(TT_InitTeamTalkPoll()) {}

SdkClient::~SdkClient()
{
    if (m_tt) {
        TT_Disconnect(m_tt);
        TT_CloseTeamTalk(m_tt);
    }
}

std::optional<TTMessage> SdkClient::take(int waitMs)
{
    TTMessage message;
    if (TT_GetMessage(m_tt, &message, waitMs))
        return message;
    return std::nullopt;
}

std::optional<TTMessage> SdkClient::waitFor(ClientEvent event, const Predicate &predicate, int timeoutMs)
{
    // An empty predicate accepts the first message with the right event.
    const auto matches = [&](const TTMessage &m) { return m.nEvent == event && (!predicate || predicate(m)); };
    for (auto it = m_backlog.begin(); it != m_backlog.end(); ++it) {
        if (matches(*it)) {
            // Copied first, since erasing invalidates the iterator.
            const TTMessage found = *it;
            m_backlog.erase(it);
            return found;
        }
    }
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Short waits let the deadline be checked again; the call may overrun it by up to about
        // 100 ms.
        const std::optional<TTMessage> message = take(100);
        if (!message)
            continue;
        if (matches(*message))
            return message;
        m_backlog.push_back(*message);
    }
    return std::nullopt;
}

std::optional<TTMessage> SdkClient::answer(INT32 commandId, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Success and error both carry the command's id as their source, which tells apart the answers
    // of several commands under way.
    const auto isAnswer = [commandId](const TTMessage &m) {
        return (m.nEvent == TT_EVENT_CMD_SUCCESS || m.nEvent == TT_EVENT_CMD_ERROR) && m.nSource == commandId;
    };
    for (auto it = m_backlog.begin(); it != m_backlog.end(); ++it) {
        if (isAnswer(*it)) {
            const TTMessage found = *it;
            m_backlog.erase(it);
            return found;
        }
    }
    while (!deadline.hasExpired()) {
        const std::optional<TTMessage> message = take(100);
        if (!message)
            continue;
        if (isAnswer(*message))
            return message;
        m_backlog.push_back(*message);
    }
    return std::nullopt;
}

bool SdkClient::succeeds(INT32 commandId)
{
    // An id below 1 means the command was not issued, so no answer would come.
    if (commandId < 1)
        return false;
    const std::optional<TTMessage> result = answer(commandId);
    return result && result->nEvent == TT_EVENT_CMD_SUCCESS;
}

// Gives the event that settled the attempt, or 0 when it could not start or nothing settled it in
// time.
int SdkClient::connect(quint16 port, bool encrypted, const char *host)
{
    if (!TT_Connect(m_tt, host, port, port, 0, 0, encrypted))
        return 0;
    QDeadlineTimer deadline(kConnectWaitMs);
    while (!deadline.hasExpired()) {
        const std::optional<TTMessage> message = take(100);
        if (!message)
            continue;
        if (message->nEvent == TT_EVENT_CON_SUCCESS || message->nEvent == TT_EVENT_CON_CRYPT_ERROR
            || message->nEvent == TT_EVENT_CON_FAILED)
            return message->nEvent;
        m_backlog.push_back(*message);
    }
    return 0;
}

bool SdkClient::login(const QString &username, const QString &password, const QString &nickname, ClientErrorMsg *error)
{
    const INT32 id = TT_DoLoginEx(m_tt, nickname.toUtf8().constData(), username.toUtf8().constData(),
                                  password.toUtf8().constData(), "QuillmereTest");
    if (id < 1)
        return false;
    QDeadlineTimer deadline(kWaitMs);
    while (!deadline.hasExpired()) {
        const std::optional<TTMessage> message = take(100);
        if (!message)
            continue;
        // Success is known by the login event, not by the command's own answer; if that answer is
        // read first, it goes to the backlog.
        if (message->nEvent == TT_EVENT_MYSELF_LOGGEDIN)
            return true;
        if (message->nEvent == TT_EVENT_CMD_ERROR && message->nSource == id) {
            if (error)
                *error = message->clienterrormsg;
            return false;
        }
        m_backlog.push_back(*message);
    }
    return false;
}

bool SdkClient::connectAndLogin(quint16 port, const QString &username, const QString &password,
                                const QString &nickname)
{
    return connect(port) == TT_EVENT_CON_SUCCESS && login(username, password, nickname);
}

bool SdkClient::join(const QString &path, const QString &password)
{
    const INT32 channelId = TT_GetChannelIDFromPath(m_tt, path.toUtf8().constData());
    // An unknown path gives no positive id, and the join is then never sent.
    return channelId > 0 && succeeds(TT_DoJoinChannelByID(m_tt, channelId, password.toUtf8().constData()));
}

void SdkClient::drain()
{
    // Both stores are emptied, so a later wait cannot be met by an event that was already waiting
    // here.
    m_backlog.clear();
    while (take(0)) {
    }
}
