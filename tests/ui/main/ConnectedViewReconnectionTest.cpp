// The connected-server view through an automatic reconnection, fed by the real
// controller against the in-process server.
#include "ConnectedViewFixture.h"

#include "protocol/Protocol.h"

#include <QSignalSpy>

namespace {

class ConnectedViewReconnectionTest : public ConnectedViewFixture
{
protected:
    bool waitUntilSpoken(const QSignalSpy &spy, const QString &text, int timeoutMs = 15000)
    {
        return waitUntil(
            [&] {
                return std::any_of(spy.cbegin(), spy.cend(),
                                   [&](const QList<QVariant> &call) { return call.first().toString().contains(text); });
            },
            timeoutMs);
    }
};

} // namespace

// The server no longer lets the user back into their channel: the user hears
// which channel, why, and that they are in none.
TEST_F(ConnectedViewReconnectionTest, AChannelTheUserCannotGoBackIntoIsSpoken)
{
    connectAndShow(QStringLiteral("ann"), QStringLiteral("annpw"));
    ASSERT_FALSE(runAndWait([&](auto done) {
        m_controller->joinChannel(channelID(QStringLiteral("Secret")), QStringLiteral("sesame"), done);
    }));
    ASSERT_TRUE(waitForView([&](const ConnectedServerSession &s) {
        return s.currentChannelID == channelID(QStringLiteral("Secret"));
    }));
    QSignalSpy spoken(m_announcer.get(), &AccessibilityAnnouncer::announced);

    const quint16 port = m_server->tcpPort();
    m_server->stop();
    ASSERT_TRUE(waitUntil([&] { return m_routing->reconnecting == 1; }));
    ServerConfig changed = serverConfig(port);
    changed.channels[1].channel.password = QStringLiteral("open sesame");
    startServer(changed);

    QString reason = protocol::errorText(protocol::Error::IncorrectChannelPassword);
    while (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    const QString told = qtTrId("history.rejoin.refused").arg(QStringLiteral("Secret"), reason) + QLatin1Char(' ')
        + qtTrId("history.rejoin.youAreInNoChannel");
    EXPECT_TRUE(waitUntilSpoken(spoken, told)) << "spoken: " << [&] {
        QStringList texts;
        for (const QList<QVariant> &call : spoken)
            texts.append(call.first().toString());
        return texts.join(QStringLiteral(" | ")).toStdString();
    }();
}
