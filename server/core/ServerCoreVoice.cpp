// The voice relay: UDP datagrams from logged-in sessions, forwarded to the
// users who hear them.
#include "core/ServerCore.h"

#include "protocol/Protocol.h"
#include "voice/VoicePacket.h"

#include <QNetworkDatagram>

using namespace protocol;

// Gives the session a fresh token, indexed in m_sessionsByToken so that onDatagrams can find the
// session, and puts it in the login reply.
void ServerCore::startVoiceSession(Session &session, Message &loggedIn)
{
    // Drops the previous token's map entry first; once the token is overwritten, that entry could
    // no longer be found by key.
    endVoiceSession(session);
    session.sessionToken = randomToken();
    m_sessionsByToken.insert(session.sessionToken, &session);
    loggedIn.setString("sessionToken", QString::fromLatin1(session.sessionToken));
    // The key travels in this reply, so it is made only when the connection is encrypted. Without
    // a cipher, sendVoice serializes packets unsealed.
    if (session.connection->isEncrypted()) {
        const QByteArray key = voice::VoiceCipher::randomKey();
        session.voiceCipher = voice::VoiceCipher::create(key, voice::VoiceCipher::Direction::ServerToClient);
        loggedIn.setString("voiceKey", QString::fromLatin1(key.toHex()));
    }
}

void ServerCore::endVoiceSession(Session &session)
{
    // The token is the map key, so the entry goes before the token is cleared. The map holds raw
    // session pointers.
    m_sessionsByToken.remove(session.sessionToken);
    session.sessionToken.clear();
    session.voiceCipher.reset();
    session.udpAddress.clear();
    session.udpPort = 0;
    session.lastVoice.reset();
}

void ServerCore::onDatagrams()
{
    constexpr qint64 kLargest = voice::VoicePacket::kHeaderSize + voice::VoicePacket::kMaxPayloadSize
                                + voice::VoicePacket::kSealOverhead;
    while (m_udpSocket && m_udpSocket->hasPendingDatagrams()) {
        // One byte beyond the largest packet, so an oversized datagram is not cut down to a valid
        // length.
        const QNetworkDatagram datagram = m_udpSocket->receiveDatagram(kLargest + 1);
        const QByteArray raw = datagram.data();
        const auto parsed = voice::VoicePacket::parse(raw);
        // A client never names a sender: one that does is forging.
        if (!parsed || parsed->senderUserId != 0)
            continue;
        const QByteArray token =
            QByteArray(reinterpret_cast<const char *>(parsed->sessionToken.data()), int(parsed->sessionToken.size()))
                .toHex();
        Session *sender = m_sessionsByToken.value(token);
        if (!sender || !sender->loggedIn)
            continue;
        // In an encrypted session only what authenticates counts, so that a
        // token seen on the way neither speaks nor moves the session.
        std::optional<voice::VoicePacket> packet;
        // A sealed packet for a session without a cipher leaves packet empty and is dropped.
        if (sender->voiceCipher)
            packet = sender->voiceCipher->open(raw);
        else if (!parsed->sealed)
            packet = parsed;
        if (!packet)
            continue;
        // Learned before the channel and right checks, so a user who may not speak still becomes
        // reachable through keepalives, and a changed address is followed.
        sender->udpAddress = datagram.senderAddress();
        sender->udpPort = quint16(datagram.senderPort());
        if (packet->keepalive) {
            sendVoice(*sender, voice::VoicePacket::makeKeepalive({}));
            continue;
        }
        if (packet->channelId != sender->user.channelId || sender->user.channelId <= 0
            || !(isAdmin(*sender) || hasRight(*sender, UserRight::TransmitVoice)))
            continue;
        m_voiceBytesRx += raw.size();
        ++sender->voicePacketsReceived;
        // Within one stream, a jump from sequence 10 to 14 counts 14 - 10 - 1 = 3 lost. A new
        // stream, or a sequence not above the last, adds nothing.
        if (sender->lastVoice && sender->lastVoice->first == packet->streamId && packet->sequence > sender->lastVoice->second)
            sender->voicePacketsLost += packet->sequence - sender->lastVoice->second - 1;
        sender->lastVoice = std::make_pair(packet->streamId, packet->sequence);
        voice::VoicePacket forwarded = *packet;
        forwarded.senderUserId = sender->user.userId;
        relayVoice(*sender, forwarded);
    }
}

void ServerCore::relayVoice(Session &sender, voice::VoicePacket packet)
{
    const qint32 senderId = sender.user.userId;
    for (Session *receiver : std::as_const(m_users)) {
        // The address stays null until a datagram from that user has been accepted.
        if (!receiver->loggedIn || receiver->udpAddress.isNull())
            continue;
        const qint64 subscriptions = subscriptionOf(*receiver, senderId);
        // Senders hear themselves only through their own Voice subscription. Others need Voice in
        // the same channel, or InterceptVoice from whichever channel they are in.
        const bool wanted = receiver == &sender
                                ? (subscriptions & Subscription::Voice) != 0
                                : ((receiver->user.channelId == sender.user.channelId
                                    && (subscriptions & Subscription::Voice))
                                   || (subscriptions & Subscription::InterceptVoice));
        if (wanted)
            sendVoice(*receiver, packet);
    }
}

// Takes the packet by value, so writing the receiver's token leaves the caller's packet unchanged
// for the next receiver.
void ServerCore::sendVoice(Session &receiver, voice::VoicePacket packet)
{
    // Each copy carries its receiver's token: the sender's must stay secret.
    const auto token = voice::VoicePacket::tokenFromHex(QString::fromLatin1(receiver.sessionToken));
    if (!token || receiver.udpAddress.isNull())
        return;
    packet.sessionToken = *token;
    const QByteArray datagram = receiver.voiceCipher ? receiver.voiceCipher->seal(packet) : packet.serialize();
    if (datagram.isEmpty())
        return;
    // Keepalives stay out of the sent total, just as onDatagrams leaves them out of the received
    // one.
    if (!packet.keepalive)
        m_voiceBytesTx += datagram.size();
    m_udpSocket->writeDatagram(datagram, receiver.udpAddress, receiver.udpPort);
}
