// The voice relay: UDP datagrams from logged-in sessions, forwarded to the
// users who hear them.
#include "core/ServerCore.h"

#include "protocol/Protocol.h"
#include "voice/VoicePacket.h"

#include <QNetworkDatagram>

using namespace protocol;

void ServerCore::onDatagrams()
{
    while (m_udpSocket && m_udpSocket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram =
            m_udpSocket->receiveDatagram(voice::VoicePacket::kHeaderSize + voice::VoicePacket::kMaxPayloadSize + 1);
        const auto packet = voice::VoicePacket::parse(datagram.data());
        // A client never names a sender: one that does is forging.
        if (!packet || packet->senderUserId != 0)
            continue;
        const QByteArray token =
            QByteArray(reinterpret_cast<const char *>(packet->sessionToken.data()), int(packet->sessionToken.size()))
                .toHex();
        Session *sender = nullptr;
        for (Session *candidate : std::as_const(m_users)) {
            if (candidate->loggedIn && candidate->sessionToken == token) {
                sender = candidate;
                break;
            }
        }
        if (!sender)
            continue;
        sender->udpAddress = datagram.senderAddress();
        sender->udpPort = quint16(datagram.senderPort());
        if (packet->keepalive) {
            m_udpSocket->writeDatagram(voice::VoicePacket::makeKeepalive(packet->sessionToken).serialize(),
                                       sender->udpAddress, sender->udpPort);
            continue;
        }
        if (packet->channelId != sender->user.channelId || sender->user.channelId <= 0
            || !(isAdmin(*sender) || hasRight(*sender, UserRight::TransmitVoice)))
            continue;
        m_voiceBytesRx += datagram.data().size();
        ++sender->voicePacketsReceived;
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
        if (!receiver->loggedIn || receiver->udpAddress.isNull())
            continue;
        const qint64 subscriptions = subscriptionOf(*receiver, senderId);
        const bool wanted = receiver == &sender
                                ? (subscriptions & Subscription::Voice) != 0
                                : ((receiver->user.channelId == sender.user.channelId
                                    && (subscriptions & Subscription::Voice))
                                   || (subscriptions & Subscription::InterceptVoice));
        if (!wanted)
            continue;
        // Each copy carries its receiver's token: the sender's must stay secret.
        const auto token = voice::VoicePacket::tokenFromHex(QString::fromLatin1(receiver->sessionToken));
        if (!token)
            continue;
        packet.sessionToken = *token;
        const QByteArray copy = packet.serialize();
        m_voiceBytesTx += copy.size();
        m_udpSocket->writeDatagram(copy, receiver->udpAddress, receiver->udpPort);
    }
}
