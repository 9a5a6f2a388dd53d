// Session commands: login, logout, ping.
#include "core/ServerCore.h"

#include "core/ServerLog.h"
#include "protocol/Protocol.h"

using namespace protocol;

namespace {

// What a login guesses at, for the throttle: the name as given, known or not.
QString accountKey(const Message &login)
{
    return QStringLiteral("account:") + login.string("username");
}

} // namespace

int ServerCore::cmdPing(Session &, const Message &, Message &)
{
    return 0;
}

// The order matters: the throttle is asked first, then the limit of checks for the address.
// kDeferred means that no result exists yet; for a started check it comes through
// finishDeferred().
int ServerCore::cmdLogin(Session &s, const Message &m, Message &)
{
    if (s.loggedIn)
        return Error::AlreadyLoggedIn;
    const QString ip = s.connection->peerAddress();
    const LoginThrottle::Decision throttle = m_loginThrottle.decide(ip, accountKey(m), m_clock.elapsed());
    if (throttle.verdict == LoginThrottle::Verdict::Refused)
        return Error::TooManyAttempts;
    if (throttle.verdict == LoginThrottle::Verdict::Wait) {
        retryLater(s, m, throttle.waitMs);
        return kDeferred;
    }
    // At least one check is let through even if the configuration says 0 or less. Otherwise each
    // login would be queued with no running check whose end could release it.
    if (m_loginChecksByAddress.value(ip) >= qMax(1, m_config.loginChecksPerAddress)) {
        // One address may not fill the pool: wait for one of its own checks to end.
        s.queuedLogin = m;
        // The queue holds just a guarded pointer, the login itself stays in the session. If the
        // connection goes away meanwhile, the entry turns null and releaseLoginCheck() passes over
        // it.
        m_loginQueueByAddress[ip].append(QPointer<Connection>(s.connection));
        return kDeferred;
    }
    startLoginCheck(s, m);
    return kDeferred;
}

// Takes one of the address's check slots; the callback gives it back through releaseLoginCheck().
void ServerCore::startLoginCheck(Session &s, const Message &m)
{
    const QString ip = s.connection->peerAddress();
    ++m_loginChecksByAddress[ip];
    const ServerAccount *account = accountByName(m.string("username"));
    // An unknown name is checked against a dummy hash, so that the time to an answer does not tell
    // whether the account exists. The flag below makes such a login fail even if the dummy should
    // match.
    const PasswordHash hash = account ? account->password : m_dummyPassword;
    const bool known = account != nullptr;
    // The check outlives this call and perhaps the connection, so the callback holds a guarded
    // pointer and looks the session up again instead of keeping a reference to it.
    QPointer<Connection> connection(s.connection);
    // An address that has failed waits behind those that have not: a crowd
    // of guessers does not queue a user's login behind all its guesses.
    const int priority = -qMin(1000, m_loginThrottle.failuresOf(ip, m_clock.elapsed()));
    const auto done = [this, connection, m, hash, known, ip](bool matches) {
        // Before the test for the session: a slot must come back even when the client has left, or
        // the address would use up its limit for good.
        releaseLoginCheck(ip);
        Session *session = connection ? sessionOf(connection) : nullptr;
        if (!session)
            return;
        session->passwordCheck.reset();
        const int result = completeLogin(*session, m, known && matches, hash);
        finishDeferred(*session, m.integer("id"), result);
    };
    s.passwordCheck = m_passwordChecks->check(hash, m.string("password"), done, priority);
}

void ServerCore::releaseLoginCheck(const QString &address)
{
    auto count = m_loginChecksByAddress.find(address);
    // A count of 2 becomes 1 and stays; a count of 1 becomes 0 and its entry goes, so the table
    // holds just the addresses with checks running.
    if (count != m_loginChecksByAddress.end() && --*count <= 0)
        m_loginChecksByAddress.erase(count);
    auto queue = m_loginQueueByAddress.find(address);
    while (queue != m_loginQueueByAddress.end() && !queue->isEmpty()) {
        // One slot became free, so one waiting login is started. Entries whose connection or
        // queued login is gone are dropped on the way and do not use up the slot.
        const QPointer<Connection> next = queue->takeFirst();
        Session *session = next ? sessionOf(next) : nullptr;
        if (!session || !session->queuedLogin)
            continue;
        // Copied first, because the reset destroys the message that the check needs.
        const Message login = *session->queuedLogin;
        session->queuedLogin.reset();
        startLoginCheck(*session, login);
        break;
    }
    if (queue != m_loginQueueByAddress.end() && queue->isEmpty())
        m_loginQueueByAddress.erase(queue);
}

int ServerCore::completeLogin(Session &s, const Message &m, bool passwordMatches, const PasswordHash &checked)
{
    // Asked again, since another login on this connection may have completed while the password
    // was being checked.
    if (s.loggedIn)
        return Error::AlreadyLoggedIn;
    const QString username = m.string("username");
    const QString ip = s.connection->peerAddress();
    // Looked up afresh: a pointer from before the check could point to an account that no longer
    // exists.
    ServerAccount *account = accountByName(username);
    // The account may have been deleted or given a new password during the check.
    if (!passwordMatches || !account || !(account->password == checked)) {
        if (m_logSummary.admit(ip, "failed logins"))
            qCInfo(lcServer) << "failed login from" << ip;
        // The attempt that reaches the limit still gets its answer, then the connection goes.
        if (m_loginThrottle.failed(ip, accountKey(m), m_clock.elapsed()))
            s.closeAfterAnswer = true;
        return Error::InvalidAccount;
    }
    // Reported before the refusals below, because the password was right even if the account is
    // disabled, banned or finds the server full. Those refusals thus do not count as failed
    // guesses, and reach only someone who knows the password.
    m_loginThrottle.succeeded(accountKey(m));
    if (!(account->account.userType & (UserType::Default | UserType::Admin)))
        return Error::AccountDisabled;
    if (isBannedFromServer(ip, username))
        return Error::Banned;
    // This session is not in m_users yet. With a limit of 10, the tenth user finds 9 and gets in,
    // the eleventh finds 10 and is refused. Zero or less means no limit.
    if (m_properties.maxUsers > 0 && m_users.size() >= m_properties.maxUsers)
        return Error::ServerFull;
    if (m_properties.maxLoginsPerIPAddress > 0) {
        int fromIp = 0;
        for (const Session *other : m_users)
            fromIp += other->connection->peerAddress() == ip;
        if (fromIp >= m_properties.maxLoginsPerIPAddress)
            return Error::ServerFull;
    }
    if (!username.isEmpty() && !(account->account.userRights & UserRight::MultiLogin)) {
        // A copy of the list, because logoutSession() takes entries out of m_users during the
        // loop.
        const QList<Session *> users = m_users.values();
        for (Session *other : users) {
            if (other->account.username == username) {
                logoutSession(*other);
                other->connection->send(Message(Event::LoggedOut));
                other->connection->closeAfterFlush();
            }
        }
    }

    account->account.lastLoginTime = now();
    s.account = account->account;
    // This copy of the account is sent to the client in the LoggedIn event below, which must not
    // carry the password.
    s.account.password.clear();
    s.loggedIn = true;
    removeNotLoggedIn(s.connection);
    s.user = UserRecord{};
    s.user.userId = m_nextUserId++;
    s.user.username = username;
    s.user.nickname = m.string("nickname");
    s.user.userType = s.account.userType;
    s.user.ipAddress = ip;
    s.user.clientName = m.string("clientName");
    s.user.version = m.integer("version");
    s.subscriptions.clear();
    // Comes before the sends below: the %users% count in the message of the day and the list of
    // users are both meant to include the newcomer.
    m_users.insert(s.user.userId, &s);
    ++m_usersServed;
    m_usersPeak = qMax<qint32>(m_usersPeak, qint32(m_users.size()));
    if (m_logSummary.admit(ip, "logins"))
        qCInfo(lcServer) << "user" << s.user.userId << "logged in from" << ip;

    // The client is told of things in the order in which they refer to each other: parents before
    // sub-channels, channels before the users and files in them. LoggedIn goes last, so that on
    // its arrival the client has the whole picture.
    Connection *c = s.connection;
    c->send(expandedProperties().toMessage(Event::ServerUpdated));
    s.knownChannels.clear();
    const QList<qint32> channels = channelsParentsFirst();
    for (const qint32 id : channels) {
        if (!canSee(s, id))
            continue;
        s.knownChannels.insert(id);
        c->send(channelFor(m_channels.at(id), s).toMessage(Event::ChannelAdded));
    }
    for (const Session *other : m_users)
        c->send(userFor(*other, s).toMessage(Event::UserLoggedIn));
    for (const qint32 id : channels)
        if (s.knownChannels.contains(id))
            for (const RemoteFileRecord &f : m_channels.at(id).files)
                c->send(f.toMessage(Event::FileAdded));
    for (Session *other : m_users)
        if (other != &s)
            other->connection->send(userFor(s, *other).toMessage(Event::UserLoggedIn));
    Message loggedIn = s.account.toMessage(Event::LoggedIn);
    // The account record does not know the number given to this session. startVoiceSession() gets
    // the message before it is sent and can still add to it.
    loggedIn.setInteger("userId", s.user.userId);
    startVoiceSession(s, loggedIn);
    c->send(loggedIn);
    return 0;
}

int ServerCore::cmdLogout(Session &s, const Message &, Message &)
{
    // Does nothing for a session that is not logged in; such a client still gets LoggedOut and a
    // new deadline.
    logoutSession(s);
    s.connection->send(Message(Event::LoggedOut));
    // Back among those not logged in, with a new deadline.
    s.connection->startLoginClock();
    // Taken out before it is added, so that a connection already waiting for a login is not
    // entered twice.
    removeNotLoggedIn(s.connection);
    addNotLoggedIn(s.connection);
    return 0;
}
