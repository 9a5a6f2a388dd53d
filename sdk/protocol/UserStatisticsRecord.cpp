/*
 * Converts one user's voice packet counts to a message and back by matching keys.
 */
#include "protocol/UserStatisticsRecord.h"

namespace protocol {

void UserStatisticsRecord::writeTo(Message &out) const
{
    out.setInteger("userId", userId);
    out.setInteger("voicePacketsRecv", voicePacketsRecv);
    out.setInteger("voicePacketsLost", voicePacketsLost);
}

Message UserStatisticsRecord::toMessage(const char *lineName) const
{
    Message m{QByteArray(lineName)};
    writeTo(m);
    return m;
}

UserStatisticsRecord UserStatisticsRecord::readFrom(const Message &in)
{
    UserStatisticsRecord r;
    r.userId = qint32(in.integer("userId"));
    // Received and lost are separate counts; a loss share has to be worked out by the reader, e.g.
    // 950 received and 50 lost.
    r.voicePacketsRecv = qint64(in.integer("voicePacketsRecv"));
    r.voicePacketsLost = qint64(in.integer("voicePacketsLost"));
    return r;
}

} // namespace protocol
