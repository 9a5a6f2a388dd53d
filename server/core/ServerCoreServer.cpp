// Server properties, saving the configuration and the server statistics.
#include "core/ServerCore.h"

#include "core/ServerLog.h"
#include "protocol/Protocol.h"
#include "protocol/ServerStatisticsRecord.h"

using namespace protocol;

namespace {

// Clients ping at a third of the timeout and the server looks once a second:
// below this no client can be sure to be heard in time.
constexpr qint32 kShortestUserTimeoutSec = 2;
// A lowering from no timeout at all leaves this long to hear of it.
constexpr qint64 kUsualUserTimeoutMs = 60000;

} // namespace

// Zero and negative values pass through as they are, because userTimeoutMs() and setUserTimeout()
// both take them for no timeout at all. With a floor of 2, a request for 1 becomes 2 and a request
// for 5 stays 5.
qint32 ServerCore::keptUserTimeout(qint32 seconds)
{
    if (seconds <= 0 || seconds >= kShortestUserTimeoutSec)
        return seconds;
    qCWarning(lcServer).noquote() << "a user timeout of" << seconds
                                  << "s is shorter than clients can keep; the server uses" << kShortestUserTimeoutSec
                                  << "s";
    return kShortestUserTimeoutSec;
}

void ServerCore::setUserTimeout(qint32 seconds)
{
    // The comparison uses the value after the floor: asking for 1 while 2 is in force is no
    // change, and does not start the grace period again.
    const qint32 kept = keptUserTimeout(seconds);
    // Every change of the properties sends the timeout too.
    if (kept == m_properties.userTimeout)
        return;
    // Taken before the new value is stored, and with a running grace period included. Going from
    // 60 to 10 and soon after to 5 finds 60000 ms in force both times, so the second lowering does
    // not cut short what clients were given by the first.
    const qint64 inForceMs = userTimeoutMs();
    const qint64 beforeMs = inForceMs > 0 ? inForceMs : kUsualUserTimeoutMs;
    if (kept > 0 && qint64(kept) * 1000 < beforeMs) {
        m_userTimeoutBeforeMs = beforeMs;
        m_userTimeoutLowered.start();
    }
    m_properties.userTimeout = kept;
}

// After a lowering the old timeout stays in force for its own length. From 60 s to 10 s, this
// gives 60000 for the first 60 seconds and 10000 afterwards. If the timeout is raised to 90 s in
// between, the larger value, 90000, counts at once.
qint64 ServerCore::userTimeoutMs() const
{
    const qint64 ms = qint64(m_properties.userTimeout) * 1000;
    if (ms <= 0 || !m_userTimeoutLowered.isValid() || m_userTimeoutLowered.elapsed() >= m_userTimeoutBeforeMs)
        return ms;
    return qMax(ms, m_userTimeoutBeforeMs);
}

int ServerCore::cmdUpdateServer(Session &s, const Message &m, Message &)
{
    if (!hasRight(s, UserRight::UpdateServerProperties))
        return Error::NotAuthorized;
    const ServerPropertiesRecord r = ServerPropertiesRecord::readFrom(m);
    ServerPropertiesRecord &p = m_properties;
    // A field that the message does not carry keeps its present value, so a client may change one
    // property without knowing the others.
    if (m.has("name")) p.name = r.name;
    if (m.has("motdRaw")) p.motdRaw = r.motdRaw;
    if (m.has("maxUsers")) p.maxUsers = r.maxUsers;
    if (m.has("maxLoginAttempts")) p.maxLoginAttempts = r.maxLoginAttempts;
    if (m.has("maxLoginsPerIPAddress")) p.maxLoginsPerIPAddress = r.maxLoginsPerIPAddress;
    if (m.has("maxVoiceTxPerSecond")) p.maxVoiceTxPerSecond = r.maxVoiceTxPerSecond;
    if (m.has("maxVideoCaptureTxPerSecond")) p.maxVideoCaptureTxPerSecond = r.maxVideoCaptureTxPerSecond;
    if (m.has("maxMediaFileTxPerSecond")) p.maxMediaFileTxPerSecond = r.maxMediaFileTxPerSecond;
    if (m.has("maxDesktopTxPerSecond")) p.maxDesktopTxPerSecond = r.maxDesktopTxPerSecond;
    if (m.has("maxTotalTxPerSecond")) p.maxTotalTxPerSecond = r.maxTotalTxPerSecond;
    if (m.has("autoSave")) p.autoSave = r.autoSave;
    if (m.has("userTimeout")) setUserTimeout(r.userTimeout);
    if (m.has("loginDelayMSec")) p.loginDelayMSec = r.loginDelayMSec;
    // Comes after the copying, so that the new properties are already in place.
    applyThrottleLimits();
    broadcastServer();
    // The change is in force and announced by now; a failed save reports kNotStored but takes
    // nothing back.
    return autoSave();
}

int ServerCore::cmdSaveConfig(Session &s, const Message &, Message &)
{
    // Asks for an administrator and not for a user right, so no right can grant this command.
    if (!isAdmin(s))
        return Error::NotAuthorized;
    QString error;
    if (!saveConfig(&error)) {
        qCWarning(lcServer).noquote() << "saving the configuration failed:" << error;
        return kNotStored;
    }
    return 0;
}

int ServerCore::cmdQueryServerStats(Session &s, const Message &, Message &)
{
    ServerStatisticsRecord stats;
    stats.totalBytesTX = m_counters.bytesSent;
    stats.totalBytesRX = m_counters.bytesReceived;
    stats.totalPacketsTX = m_counters.linesSent;
    stats.totalPacketsRX = m_counters.linesReceived;
    stats.usersServed = m_usersServed;
    stats.usersPeak = m_usersPeak;
    stats.filesTx = m_filesTx;
    stats.filesRx = m_filesRx;
    stats.voiceBytesTX = m_voiceBytesTx;
    stats.voiceBytesRX = m_voiceBytesRx;
    stats.uptimeMSec = m_uptime.elapsed();
    s.connection->send(stats.toMessage(Event::ServerStats));
    return 0;
}
