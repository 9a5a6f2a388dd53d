// User accounts and bans.
#include "core/ServerCore.h"

#include "core/ServerLog.h"
#include "protocol/BanRecord.h"
#include "protocol/Protocol.h"

#include <algorithm>
#include <limits>

using namespace protocol;

// Lets admins list, write and delete the accounts in m_accounts, and holders of the BanUsers right
// add, remove and list the records in m_bans. Each command checks its right first and returns 0 or
// an error code. The two listings send one row message per entry on the caller's connection, while
// the commands that change a list return what autoSave() gives, so the outcome of the save is the
// command's result. Accounts are matched by username, and bans by address, username and channel
// path together.
int ServerCore::cmdListAccounts(Session &s, const Message &m, Message &)
{
    if (!isAdmin(s))
        return Error::NotAuthorized;
    QList<const ServerAccount *> sorted;
    for (const ServerAccount &a : m_accounts)
        sorted.append(&a);
    std::sort(sorted.begin(), sorted.end(),
              [](const ServerAccount *a, const ServerAccount *b) { return a->account.username < b->account.username; });
    const qint64 index = qMax<qint64>(0, m.integer("index"));
    const qint64 count = m.has("count") ? m.integer("count") : std::numeric_limits<qint64>::max();
    // Comparing i - index with count, not i with index + count, cannot overflow when no count was
    // sent and count is the largest qint64. Index 2 with count 3 sends positions 2, 3 and 4 of the
    // sorted list.
    for (qint64 i = index; i < sorted.size() && i - index < count; ++i) {
        UserAccountRecord r = sorted[i]->account;
        r.password.clear();
        s.connection->send(r.toMessage(Event::AccountRow));
    }
    return 0;
}

int ServerCore::cmdNewAccount(Session &s, const Message &m, Message &)
{
    if (!isAdmin(s))
        return Error::NotAuthorized;
    UserAccountRecord r = UserAccountRecord::readFrom(m);
    const QString password = r.password;
    r.password.clear();
    ServerAccount *existing = accountByName(r.username);
    // An empty password means two things: an existing account keeps its hash, while a new one gets
    // the hash of the empty string. The plain text was cleared from r above, so only the hash is
    // stored.
    PasswordHash hash;
    if (!password.isEmpty())
        hash = PasswordHash::make(password, m_config.passwordIterations);
    else if (existing)
        hash = existing->password;
    else
        hash = PasswordHash::make(QString(), m_config.passwordIterations);
    if (existing) {
        // The login time comes from the stored account, or is cleared for a new one, so a client
        // cannot set it through the message.
        r.lastLoginTime = existing->account.lastLoginTime;
        existing->account = r;
        existing->password = hash;
    } else {
        r.lastLoginTime.clear();
        m_accounts.append(ServerAccount{r, hash});
    }
    qCInfo(lcServer) << "account" << (existing ? "updated" : "created") << "by user" << s.user.userId;
    return autoSave();
}

int ServerCore::cmdDeleteAccount(Session &s, const Message &m, Message &)
{
    if (!isAdmin(s))
        return Error::NotAuthorized;
    const QString username = m.string("username");
    for (qsizetype i = 0; i < m_accounts.size(); ++i) {
        if (m_accounts[i].account.username == username) {
            m_accounts.removeAt(i);
            return autoSave();
        }
    }
    return Error::AccountNotFound;
}

int ServerCore::cmdBanUser(Session &s, const Message &m, Message &)
{
    if (!hasRight(s, UserRight::BanUsers))
        return Error::NotAuthorized;
    Session *target = userById(qint32(m.integer("userId")));
    if (!target)
        return Error::UserNotFound;
    BanRecord ban;
    ban.banTypes = m.integer("banTypes");
    // A mask with neither bit, such as 0 or Channel alone, gains IpAddress, so that the ban names
    // the user by address or username.
    if (!(ban.banTypes & (BanType::IpAddress | BanType::Username)))
        ban.banTypes |= BanType::IpAddress;
    if (ban.banTypes & BanType::IpAddress)
        ban.ipAddress = target->user.ipAddress;
    if (ban.banTypes & BanType::Username)
        ban.username = target->user.username;
    if (ban.banTypes & BanType::Channel)
        ban.channelPath = channelPath(target->user.channelId);
    ban.nickname = target->user.nickname;
    ban.banTime = now();
    ban.owner = s.user.username;
    m_bans.append(ban);
    return autoSave();
}

int ServerCore::cmdBan(Session &s, const Message &m, Message &)
{
    if (!hasRight(s, UserRight::BanUsers))
        return Error::NotAuthorized;
    BanRecord ban = BanRecord::readFrom(m);
    if (ban.ipAddress.isEmpty() && ban.username.isEmpty())
        return Error::InvalidParameter;
    // A repeat adds no row and keeps the first owner and ban time. Bans that differ only in
    // banTypes count as different here, but cmdUnban() does not compare banTypes and removes them
    // together.
    for (const BanRecord &b : m_bans)
        if (b.ipAddress == ban.ipAddress && b.username == ban.username && b.channelPath == ban.channelPath
            && b.banTypes == ban.banTypes)
            return autoSave(); // ok only once it is stored
    ban.banTime = now();
    ban.owner = s.user.username;
    m_bans.append(ban);
    return autoSave();
}

int ServerCore::cmdUnban(Session &s, const Message &m, Message &)
{
    if (!hasRight(s, UserRight::BanUsers))
        return Error::NotAuthorized;
    const BanRecord ban = BanRecord::readFrom(m);
    const qsizetype removed = m_bans.removeIf([&](const BanRecord &b) {
        return b.ipAddress == ban.ipAddress && b.username == ban.username && b.channelPath == ban.channelPath;
    });
    if (removed == 0)
        return Error::BanNotFound;
    return autoSave();
}

int ServerCore::cmdListBans(Session &s, const Message &m, Message &)
{
    if (!hasRight(s, UserRight::BanUsers))
        return Error::NotAuthorized;
    const qint32 channelId = qint32(m.integer("channelId"));
    const QString path = channelId ? channelPath(channelId) : QString();
    const qint64 index = qMax<qint64>(0, m.integer("index"));
    const qint64 count = m.has("count") ? m.integer("count") : std::numeric_limits<qint64>::max();
    qint64 n = 0, sent = 0;
    for (const BanRecord &b : m_bans) {
        if (channelId && b.channelPath != path)
            continue;
        // n counts the bans that pass the channel filter, so index is a position among those. With
        // four matches, index 1 and count 2, the first is skipped, two are sent and the last is
        // passed over.
        if (n++ < index || sent >= count)
            continue;
        s.connection->send(b.toMessage(Event::BanRow));
        ++sent;
    }
    return 0;
}
