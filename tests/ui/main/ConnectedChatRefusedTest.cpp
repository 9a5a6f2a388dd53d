#include "ConnectedViewFixture.h"

#include "core/PasswordHash.h"
#include "protocol/Protocol.h"
#include "session/ScriptedConferenceServer.h"
#include "support/SpeechLog.h"
#include "ui/common/MeasuredRowsTableView.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpSocket>
#include <QTest>

// A channel message the server refuses after "Message sent" was said: what
// the user hears, where its text goes and what the chat keeps.

namespace {

class ConnectedChatRefusedTest : public ConnectedViewFixture
{
protected:
    // What the view handed to the screen reader, one entry per announcement.
    static QStringList spokenSince(const QSignalSpy &spy)
    {
        QStringList texts;
        for (const QList<QVariant> &call : spy)
            texts.append(call.first().toString());
        return texts;
    }

    // The server with one more account, "quiet" ("quietpw"), which may not
    // write to the channel.
    void startServerWithQuietAccount()
    {
        ServerConfig config = serverConfig();
        ServerAccount quiet = config.accounts.at(1);
        quiet.account.username = QStringLiteral("quiet");
        quiet.account.userRights &= ~protocol::UserRight::TextMessageChannel;
        quiet.password = PasswordHash::make(QStringLiteral("quietpw"), config.passwordIterations);
        config.accounts.append(quiet);
        startServer(config);
    }

    // The user's own message as the session shows one the server refused.
    ChannelChatMessage refusedMessage(qint32 channelID, const QString &text) const
    {
        ChannelChatMessage message;
        message.id = QUuid::createUuid();
        message.channelID = channelID;
        message.senderUserID = userID(QStringLiteral("ann"));
        message.senderDisplayName = QStringLiteral("Ann");
        message.message = text;
        message.isOwnMessage = true;
        message.receivedAt = QDateTime::currentDateTimeUtc();
        message.deliveryError = QStringLiteral("Not in a channel");
        return message;
    }
};

void removeChannel(QList<ConnectedServerChannel> &channels, qint32 channelID)
{
    for (qsizetype i = 0; i < channels.size(); ++i) {
        if (channels.at(i).id == channelID)
            channels.removeAt(i--);
        else
            removeChannel(channels[i].children, channelID);
    }
}

} // namespace

// The user hears it, the chat keeps it marked, and its text is back in the
// field when the field is empty; text typed meanwhile stays as it is.
TEST_F(ConnectedChatRefusedTest, AChannelMessageTheServerRefusesIsSpokenMarkedAndGivenBack)
{
    startServerWithQuietAccount();
    connectAndShow(QStringLiteral("quiet"), QStringLiteral("quietpw"));
    QAbstractItemModel *chat = view()->chatTableView()->model();
    QSignalSpy spoken(m_announcer.get(), &AccessibilityAnnouncer::announced);

    view()->messageField()->setText(QStringLiteral("hello all"));
    QTest::keyClick(view()->messageField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return chat->rowCount() == 1; })) << "the refused message is not in the chat";
    const ChannelChatMessage refused = view()->session().channelChatHistory.last();
    ASSERT_TRUE(refused.isUndelivered());
    EXPECT_EQ(refused.message, QStringLiteral("hello all"));
    EXPECT_EQ(view()->messageField()->text(), QStringLiteral("hello all")) << "the text is lost";
    EXPECT_TRUE(view()->messageField()->isModified()) << "given back text is typed text";
    EXPECT_TRUE(view()->sendButton()->isEnabled());
    const QString givenBack = qtTrId("connectedServer.chat.notDelivered.textInField").arg(refused.deliveryError);
    ASSERT_TRUE(waitUntil([&] { return spokenSince(spoken).join(QLatin1Char('|')).contains(givenBack); }))
        << spokenSince(spoken).join(QLatin1Char('|')).toStdString();
    const QString row = chat->index(0, 0).data(Qt::AccessibleTextRole).toString();
    EXPECT_TRUE(row.contains(refused.deliveryError)) << row.toStdString();
    EXPECT_TRUE(row.contains(QStringLiteral("hello all"))) << row.toStdString();

    // Refused while the user types the next one: what is typed stays.
    spoken.clear();
    view()->messageField()->setText(QStringLiteral("next one"));
    ConnectedServerSession later = view()->session();
    ChannelChatMessage second = refused;
    second.id = QUuid::createUuid();
    second.message = QStringLiteral("second");
    later.channelChatHistory.append(second);
    view()->applySession(later, true);
    EXPECT_EQ(view()->messageField()->text(), QStringLiteral("next one"));
    ASSERT_TRUE(spoken.wait(2000));
    // The words say where its text is: not in the field, which holds what the
    // user typed since, but in its row of the chat, marked.
    EXPECT_EQ(spokenSince(spoken),
              QStringList({QStringLiteral("Channel message not delivered: %1. Its text stays in the chat, marked not "
                                          "delivered.")
                               .arg(refused.deliveryError)}));

    // The same snapshot again gives nothing back.
    spoken.clear();
    view()->messageField()->clear();
    view()->applySession(later, true);
    EXPECT_TRUE(view()->messageField()->text().isEmpty());
    EXPECT_FALSE(spoken.wait(600)) << spokenSince(spoken).join(QLatin1Char('|')).toStdString();
}

// The field sends to the channel the user is in when Return is pressed: a
// refused text goes back into it only while that is the channel the text was
// written for. Written in Lobby, refused with the user in the channel of the
// case (none: between two channels) after the stops before it.
TEST_F(ConnectedChatRefusedTest, ARefusedTextGoesBackOnlyIntoTheFieldOfItsOwnChannel)
{
    connectAndShow(QStringLiteral("ann"), QStringLiteral("annpw"));
    // The snapshots are the test's own from here on.
    m_routing->view = nullptr;
    const ConnectedServerSession base = view()->session();
    const qint32 lobby = channelID(QStringLiteral("Lobby"));
    const qint32 secret = channelID(QStringLiteral("Secret"));
    ASSERT_GT(lobby, 0);
    ASSERT_GT(secret, 0);
    QSignalSpy spoken(m_announcer.get(), &AccessibilityAnnouncer::announced);
    const QString reason = QStringLiteral("Not in a channel");
    const QString inField = qtTrId("connectedServer.chat.notDelivered.textInField").arg(reason);
    const QString toLobby = qtTrId("connectedServer.chat.notDelivered.toChannel").arg(QStringLiteral("Lobby"), reason);

    struct Case
    {
        const char *name;
        QList<qint32> stops;
        qint32 refusedIn;
        QString typed;
        bool lobbyRemoved;
        QString field;
        QString words;
    };
    const QList<Case> cases{
        {"still in Lobby, the field empty", {}, lobby, {}, false, QStringLiteral("hello"), inField},
        {"still in Lobby, only blanks in the field", {}, lobby, QStringLiteral(" \t "), false,
         QStringLiteral("hello"), inField},
        {"moved to Secret by the refusal's own snapshot", {}, secret, {}, false, {}, toLobby},
        {"moved to Secret before, only blanks typed there", {secret}, secret, QStringLiteral("  "), false,
         QStringLiteral("  "), toLobby},
        {"moved to Secret before, text typed there", {secret}, secret, QStringLiteral("for Secret"), false,
         QStringLiteral("for Secret"), toLobby},
        {"between two channels", {}, 0, {}, false, {}, toLobby},
        {"Lobby removed with the user in it", {}, 0, {}, true, {}, toLobby},
        {"left Lobby and came back", {0, secret}, lobby, {}, false, QStringLiteral("hello"), inField},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        view()->applySession(base, true);
        for (const qint32 stop : c.stops)
            view()->applySession(movedTo(base, stop), true);
        view()->flushAnnouncements();
        view()->messageField()->setText(c.typed);
        view()->messageField()->setModified(false);

        ConnectedServerSession refusal = movedTo(base, c.refusedIn);
        refusal.channelChatHistory.append(refusedMessage(lobby, QStringLiteral("hello")));
        if (c.lobbyRemoved)
            removeChannel(refusal.rootChannels, lobby);
        spoken.clear();
        view()->applySession(refusal, true);
        view()->flushAnnouncements();

        EXPECT_EQ(view()->messageField()->text(), c.field);
        EXPECT_EQ(view()->messageField()->isModified(), c.field == QStringLiteral("hello"));
        const QString said = spokenSince(spoken).join(QLatin1Char('|'));
        EXPECT_TRUE(said.contains(c.words)) << said.toStdString();
        if (c.words != inField) {
            EXPECT_FALSE(said.contains(QStringLiteral("message field"))) << said.toStdString();
        }
        // Wherever the user is, the chat keeps the text for Copy.
        EXPECT_EQ(view()->chatTableView()->model()->rowCount(), refusal.channelChatHistory.size());
    }
}

// A user moved to another channel after pressing Return and before the server
// took the message: the server refuses it as sent from outside the channel.
// Played by a scripted server, which moves the user and then refuses; the view
// is fed by the real controller. The field of the new channel stays as it
// was, the user hears where the message was meant to go, and Copy takes it
// from the chat.
TEST_F(ConnectedChatRefusedTest, ARefusalAfterTheUserWasMovedLeavesTheNewChannelsFieldAlone)
{
    ScriptedConferenceServer server([](QTcpSocket *socket, const QByteArray &name, const QByteArray &id) {
        if (name == "join") {
            socket->write("channelAdded channelId=2 parentId=1 path=\"/Lobby/\" name=\"Lobby\"\n"
                          "channelAdded channelId=3 parentId=1 path=\"/Secret/\" name=\"Secret\"\n"
                          "userJoined userId=1 username=\"ann\" nickname=\"Ann\" channelId=2\n"
                          "ok id=" + id + "\n");
            return true;
        }
        if (name != "textMessage")
            return false;
        socket->write("userLeft userId=1 username=\"ann\" nickname=\"Ann\" channelId=2\n"
                      "userJoined userId=1 username=\"ann\" nickname=\"Ann\" channelId=3\n"
                      "error id=" + id + " number=2014 message=\"Not in a channel\"\n");
        return true;
    });
    SavedServerRecord scripted = record(QStringLiteral("ann"), QString());
    scripted.tcpPort = scripted.udpPort = server.port();
    ASSERT_FALSE(connectAndWait(scripted, QStringLiteral("pw")));
    ASSERT_FALSE(runAndWait([&](auto done) { m_controller->joinChannel(2, QString(), done); }));
    ASSERT_TRUE(waitForSession([](const ConnectedServerSession &s) { return s.currentChannelID == 2; }));
    showView();
    SpeechLog log;
    QSignalSpy spoken(m_announcer.get(), &AccessibilityAnnouncer::announced);

    view()->messageField()->setText(QStringLiteral("hello Lobby"));
    QTest::keyClick(view()->messageField(), Qt::Key_Return);
    ASSERT_TRUE(waitForView([](const ConnectedServerSession &s) {
        return !s.channelChatHistory.isEmpty() && s.channelChatHistory.last().isUndelivered();
    })) << "the refusal never reached the view";
    view()->flushAnnouncements();
    EXPECT_EQ(view()->session().currentChannelID, 3);
    EXPECT_TRUE(view()->messageField()->text().isEmpty())
        << "Return would send it to Secret: " << view()->messageField()->text().toStdString();
    const QString words = qtTrId("connectedServer.chat.notDelivered.toChannel")
                              .arg(QStringLiteral("Lobby"), QStringLiteral("Not in a channel"));
    const QString said = spokenSince(spoken).join(QLatin1Char('|'));
    EXPECT_TRUE(said.contains(words)) << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("message field"))) << said.toStdString();
    if (SpeechLog::available()) {
        EXPECT_TRUE(log.waitFor(words));
    }

    const QList<ChannelChatMessage> &chat = view()->session().channelChatHistory;
    ASSERT_EQ(chat.size(), 1);
    EXPECT_EQ(chat.first().channelID, 2);
    EXPECT_TRUE(chat.first().isUndelivered());
    QAbstractItemModel *rows = view()->chatTableView()->model();
    view()->chatTableView()->setCurrentIndex(rows->index(0, 0));
    view()->chatTableView()->setFocus();
    QTest::keySequence(view()->chatTableView(), QKeySequence::Copy);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("hello Lobby"));
}

// Whatever a refusal's reason ends with, one full stop is heard between it and
// what follows: the rest of its sentence, or the next thing said in the same
// moment. Three refused at once: one written in Secret, then two in Lobby, of
// which the first goes back into the empty field.
TEST_F(ConnectedChatRefusedTest, OneFullStopIsHeardAfterARefusalsReason)
{
    connectAndShow(QStringLiteral("ann"), QStringLiteral("annpw"));
    m_routing->view = nullptr;
    const ConnectedServerSession base = view()->session();
    const qint32 lobby = channelID(QStringLiteral("Lobby"));
    const qint32 secret = channelID(QStringLiteral("Secret"));
    ASSERT_EQ(base.currentChannelID, lobby);
    ASSERT_GT(secret, 0);
    QSignalSpy spoken(m_announcer.get(), &AccessibilityAnnouncer::announced);
    const struct
    {
        const char *reason;
        const char *words; // before the full stop of the sentence around it
    } cases[] = {
        {"Not in a channel", "Not in a channel"},
        {"The connection to the server failed.", "The connection to the server failed"},
        {"Not allowed!", "Not allowed"},
        {"Anyone there? ", "Anyone there"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reason);
        const QString reason = QString::fromUtf8(c.reason);
        view()->applySession(base, true);
        view()->messageField()->clear();
        view()->flushAnnouncements();
        ConnectedServerSession refusal = base;
        for (const auto &[channel, text] : {std::pair{secret, "for Secret"}, {lobby, "first"}, {lobby, "second"}}) {
            ChannelChatMessage message = refusedMessage(channel, QString::fromUtf8(text));
            message.deliveryError = reason;
            refusal.channelChatHistory.append(message);
        }
        spoken.clear();
        view()->applySession(refusal, true);
        view()->flushAnnouncements();

        EXPECT_EQ(view()->messageField()->text(), QStringLiteral("first"));
        EXPECT_EQ(spokenSince(spoken),
                  QStringList{qtTrId("connectedServer.chat.notDelivered.toChannel")
                                  .arg(QStringLiteral("Secret"), QString::fromUtf8(c.words))
                              + QLatin1Char(' ')
                              + qtTrId("connectedServer.chat.notDelivered.textInField").arg(QString::fromUtf8(c.words))
                              + QLatin1Char(' ')
                              + qtTrId("connectedServer.chat.notDelivered").arg(QString::fromUtf8(c.words))});
    }
}

// What the user does in the field while a channel message is on its way, the
// message going out (Ann) or refused by the server (an account without the
// right to write to the channel). Return takes the text out of the field as
// it goes, so what the user does afterwards is typed into an empty field; a
// refused message comes back into the field when the user left it blank,
// else it stays marked in the chat. No letter typed is lost and nothing that
// went is offered again.
TEST_F(ConnectedChatRefusedTest, WhatIsTypedWhileAMessageGoesIsNeitherLostNorSentAgain)
{
    startServerWithQuietAccount();
    using Keys = std::function<void(QLineEdit *)>;
    const struct
    {
        const char *name;
        const char *sent;
        Keys meanwhile;
        // The field once the send is over; none: the text sent.
        const char *fieldOnceSent;
        const char *fieldOnceRefused;
    } cases[] = {
        {"nothing", "See you", [](QLineEdit *) {}, "", nullptr},
        {"types more after it", "See you then",
         [](QLineEdit *f) {
             QTest::keyClick(f, Qt::Key_End);
             QTest::keyClicks(f, QStringLiteral(" tomorrow"));
         },
         " tomorrow", " tomorrow"},
        {"clears it and types a text beginning with the same letters", "ok",
         [](QLineEdit *f) {
             QTest::keyClick(f, Qt::Key_A, Qt::ControlModifier);
             QTest::keyClicks(f, QStringLiteral("okay then"));
         },
         "okay then", "okay then"},
        {"types before it", "see you",
         [](QLineEdit *f) {
             QTest::keyClick(f, Qt::Key_Home);
             QTest::keyClicks(f, QStringLiteral("Oh, "));
         },
         "Oh, ", "Oh, "},
        {"mends a letter inside it", "helo there",
         [](QLineEdit *f) {
             QTest::keyClick(f, Qt::Key_Home);
             for (int i = 0; i < 3; ++i)
                 QTest::keyClick(f, Qt::Key_Right);
             QTest::keyClicks(f, QStringLiteral("l"));
         },
         "l", "l"},
        {"clears the field", "Bye",
         [](QLineEdit *f) {
             QTest::keyClick(f, Qt::Key_A, Qt::ControlModifier);
             QTest::keyClick(f, Qt::Key_Backspace);
         },
         "", nullptr},
    };
    for (const bool delivered : {true, false}) {
        connectAndShow(delivered ? QStringLiteral("ann") : QStringLiteral("quiet"),
                       delivered ? QStringLiteral("annpw") : QStringLiteral("quietpw"));
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (delivered ? ", delivered" : ", refused"));
            QLineEdit *field = view()->messageField();
            field->clear();
            const QString sent = QString::fromUtf8(c.sent);
            const auto rows = [&] {
                return std::count_if(view()->session().channelChatHistory.cbegin(),
                                     view()->session().channelChatHistory.cend(),
                                     [&](const ChannelChatMessage &m) { return m.isOwnMessage && m.message == sent; });
            };
            const auto before = rows();
            QTest::keyClicks(field, sent);
            QTest::keyClick(field, Qt::Key_Return);
            c.meanwhile(field);
            // The message back from the server, or its refusal.
            ASSERT_TRUE(waitUntil([&] { return rows() == before + 1; }));
            const ChannelChatMessage row = view()->session().channelChatHistory.last();
            EXPECT_EQ(row.isUndelivered(), !delivered);
            waitUntil([] { return false; }, 200);
            EXPECT_EQ(rows(), before + 1) << "sent once";
            const char *left = delivered ? c.fieldOnceSent : c.fieldOnceRefused;
            EXPECT_EQ(field->text().toStdString(), (left ? QString::fromUtf8(left) : sent).toStdString());
        }
    }
}
