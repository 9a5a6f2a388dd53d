// Orders of events that the real server does not produce on demand.
#include "ControllerTestSupport.h"
#include "ScriptedConferenceServer.h"

#include <QCoreApplication>
#include <QTcpSocket>

namespace {

SavedServerRecord scriptedRecord(quint16 port)
{
    SavedServerRecord r;
    r.id = QUuid::createUuid();
    r.name = QStringLiteral("Scripted");
    r.host = QStringLiteral("127.0.0.1");
    r.tcpPort = r.udpPort = port;
    r.username = QStringLiteral("ann");
    return r;
}

} // namespace

// The status sent after login waits for its answer; a statistics answer that
// arrives during that wait reaches the delegate once the pump runs.
TEST_F(ControllerFixture, EventsArrivingDuringAWaitAreHandledByThePump)
{
    ScriptedConferenceServer server([](QTcpSocket *socket, const QByteArray &name, const QByteArray &id) {
        if (name != "changeStatus")
            return false;
        socket->write("serverStats totalBytesTx=1\nok id=" + id + "\n");
        return true;
    });
    TeamTalkConnectOptions options;
    options.statusMessage = QStringLiteral("here");
    ASSERT_FALSE(connectAndWait(scriptedRecord(server.port()), QStringLiteral("pw"), options));
    EXPECT_TRUE(waitUntil([&] { return m_delegate->statistics == 1; }));
}

// A connection lost while the connect waits for the status answer fails the
// connect: the instance is closed once, nothing is published.
TEST_F(ControllerFixture, LossDuringTheConnectFailsItQuietly)
{
    ScriptedConferenceServer server([](QTcpSocket *socket, const QByteArray &name, const QByteArray &) {
        if (name != "changeStatus")
            return false;
        socket->write("userLoggedIn userId=2 username=\"bob\" nickname=\"Bob\"\n");
        socket->flush();
        socket->disconnectFromHost();
        return true;
    });
    TeamTalkConnectOptions options;
    options.statusMessage = QStringLiteral("here");
    const std::optional<TeamTalkConnectionError> error =
        connectAndWait(scriptedRecord(server.port()), QStringLiteral("pw"), options);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), TeamTalkConnectionError::Kind::connectionFailed);
    waitUntil([] { return false; }, 300);
    EXPECT_TRUE(m_delegate->sessions.isEmpty());
    EXPECT_TRUE(m_delegate->disconnects.isEmpty());
    EXPECT_EQ(m_delegate->reconnecting, 0);
    EXPECT_FALSE(m_controller->isConnected());

    // The controller is whole afterwards.
    m_controller->disconnectSynchronously();
    EXPECT_FALSE(connectAndWait(record(QStringLiteral("ann")), QStringLiteral("annpw")));
}
