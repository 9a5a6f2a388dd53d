#pragma once

#include "TeamTalkSdk.h"

#include <QString>
#include <deque>
#include <functional>
#include <optional>

// A test's view of one SDK instance: connects, logs in and waits for events by
// polling TT_GetMessage. Messages skipped by one wait stay available to the next.
class SdkClient
{
public:
    static constexpr int kWaitMs = 15000;
    // The SDK answers a connect within its own deadline once it has made its TLS
    // settings; a process's first encrypted connect reads the system's trusted
    // certificates before that, which took over 20 s in the sanitizer build on
    // busy cores.
    static constexpr int kConnectWaitMs = 60000;

    SdkClient();
    ~SdkClient();
    SdkClient(const SdkClient &) = delete;
    SdkClient &operator=(const SdkClient &) = delete;

    TTInstance *tt() const { return m_tt; }

    // Connects and waits for event 10, 15 or 20; returns the event seen (0 on timeout).
    int connect(quint16 port, bool encrypted = false, const char *host = "127.0.0.1");
    // Logs in and waits for 230 (returns true) or 210 (false; its message in *error).
    bool login(const QString &username, const QString &password, const QString &nickname = QStringLiteral("Nick"),
               ClientErrorMsg *error = nullptr);
    bool connectAndLogin(quint16 port, const QString &username, const QString &password,
                         const QString &nickname = QStringLiteral("Nick"));

    using Predicate = std::function<bool(const TTMessage &)>;
    std::optional<TTMessage> waitFor(ClientEvent event, const Predicate &predicate = {}, int timeoutMs = kWaitMs);
    // The 220 or 210 that answers a command id.
    std::optional<TTMessage> answer(INT32 commandId, int timeoutMs = kWaitMs);
    // True when the command id is valid and answered with 220.
    bool succeeds(INT32 commandId);
    // Joins a channel by path and waits for the answer.
    bool join(const QString &path, const QString &password = {});
    // Forgets messages that arrived so far.
    void drain();

    INT32 myId() const { return TT_GetMyUserID(m_tt); }

private:
    std::optional<TTMessage> take(int waitMs);

    TTInstance *m_tt = nullptr;
    std::deque<TTMessage> m_backlog;
};
