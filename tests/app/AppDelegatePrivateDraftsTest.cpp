// What the user typed to a peer in the private messages stays with that
// conversation whatever takes the window away or turns it to another peer,
// until it is sent or cleared; the end of the session drops it.
#include "ConnectedAppFixture.h"

#include "platform/AccessibilityAnnouncer.h"
#include "support/TcpRelay.h"
#include "ui/common/TypedText.h"
#include "ui/main/ConnectedServerViewController.h"
#include "ui/main/SavedServersWindowController.h"
#include "ui/windows/PrivateConversationsModel.h"
#include "ui/windows/PrivateMessageDrafts.h"
#include "ui/windows/PrivateMessagesModel.h"
#include "ui/windows/PrivateMessagesViewController.h"
#include "ui/windows/PrivateMessagesWindowController.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QWindow>

namespace {

using Mode = SavedServersMenuState::Mode;

class AppDelegatePrivateDraftsTest : public ConnectedAppFixture
{
protected:
    // Connected with Bob and Carol in the Lobby; Bob has written, so the
    // window is there; it is opened for the user on Bob's conversation.
    void connectAndOpenBobsConversation()
    {
        connectAsAdminInLobby();
        m_bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
        m_carol = peer(QStringLiteral("carol"), QStringLiteral("carolpw"), QStringLiteral("Carol"));
        ASSERT_TRUE(m_carol->joinPath(QStringLiteral("/Lobby/")));
        m_me = m_bob->userIDByName(QStringLiteral("admin"));
        ASSERT_TRUE(m_bob->sendText(MSGTYPE_USER, m_me, 0, QStringLiteral("hello")));
        ASSERT_TRUE(waitUntil([&] { return view() && view()->selectedConversationUserID() == m_bob->userID(); }));
        openMessagesOn(m_bob->userID());
    }

    // Bob logs out; his conversation shows him gone.
    void bobLeaves()
    {
        const qint32 bob = m_bob->userID();
        m_bob.reset();
        ASSERT_TRUE(waitForHandledSession([&](const ConnectedServerSession &s) {
            for (const PrivateConversation &conversation : s.privateConversations)
                if (conversation.peerUserID == bob)
                    return !conversation.isPeerCurrentlyOnline;
            return false;
        }));
    }

    PrivateMessagesViewController *view() { return delegate().privateMessagesViewController(); }
    // The conversation with the peer, by which its draft is kept.
    QUuid conversationWith(qint32 peer)
    {
        for (const PrivateConversation &conversation : session().privateConversations)
            if (conversation.peerUserID == peer)
                return conversation.id;
        return {};
    }
    static PrivateConversation conversation(const ConnectedServerSession &s, const QUuid &id)
    {
        for (const PrivateConversation &conversation : s.privateConversations)
            if (conversation.id == id)
                return conversation;
        return {};
    }
    PrivateMessagesWindowController *window() { return delegate().privateMessagesWindowController(); }

    // The window opened by its command, showing the peer's conversation.
    void openMessagesOn(qint32 peer)
    {
        delegate().openMessages();
        ASSERT_TRUE(window() && QTest::qWaitForWindowActive(window()));
        if (view()->selectedConversationUserID() != peer)
            choose(peer);
        ASSERT_TRUE(waitUntil([&] { return view()->messageField()->isEnabled(); }));
    }

    // The user picks the peer's conversation in the list.
    void choose(qint32 peer)
    {
        view()->conversationsTableView()->setCurrentIndex(
            view()->conversationsModel()->index(view()->conversationsModel()->rowOf(peer)));
        ASSERT_EQ(view()->selectedConversationUserID(), peer);
    }

    // What the peer has received from the user so far: a closing mark sent
    // after it travels the same way, so everything sent before is there.
    QStringList receivedBy(PeerClient &peer)
    {
        const QString mark = QStringLiteral("end of batch %1").arg(QString::number(++m_batch));
        delegate().connectionController().sendPrivateMessage(peer.userID(), mark,
                                                             [](const std::optional<TeamTalkConnectionError> &) {});
        const std::optional<QStringList> texts = peer.privateTextsUntil(mark);
        EXPECT_TRUE(texts) << "the closing mark never arrived";
        return texts.value_or(QStringList());
    }

    std::unique_ptr<PeerClient> m_bob;
    std::unique_ptr<PeerClient> m_carol;
    qint32 m_me = 0;
    int m_batch = 0;
};

} // namespace

// The window manager's close (Alt+F4, the title bar's button) lets the window
// go, and the user hears that the draft was kept; opening the conversation
// again shows the draft, cursor at its end; Return sends it to its peer.
TEST_F(AppDelegatePrivateDraftsTest, ADraftSurvivesTheWindowManagersCloseAndIsSentToItsPeer)
{
    connectAndOpenBobsConversation();
    QTest::keyClicks(view()->messageField(), QStringLiteral("Draft for Bob"));
    const QString peerName = view()->conversationLabel()->text();
    QSignalSpy spoken(&delegate().announcer(), &AccessibilityAnnouncer::announced);
    window()->windowHandle()->close();
    ASSERT_TRUE(waitUntil([&] { return window() == nullptr; }));
    EXPECT_TRUE(spoken.contains(QVariantList{qtTrId("privateMessages.draft.kept").arg(peerName)}));

    openMessagesOn(m_bob->userID());
    QLineEdit *field = view()->messageField();
    EXPECT_EQ(field->text(), QStringLiteral("Draft for Bob"));
    EXPECT_EQ(field->cursorPosition(), field->text().size());

    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !view()->isSending() && field->text().isEmpty(); }));
    EXPECT_EQ(receivedBy(*m_bob), QStringList{QStringLiteral("Draft for Bob")});
    EXPECT_EQ(receivedBy(*m_carol), QStringList());
    EXPECT_TRUE(delegate().privateMessageDrafts().isEmpty()) << "sent: no draft left";

    // The end of the session drops what is left.
    QTest::keyClicks(field, QStringLiteral("never sent"));
    ASSERT_FALSE(delegate().privateMessageDrafts().isEmpty());
    delegate().disconnectFromServer();
    ASSERT_TRUE(waitForMode(Mode::savedServers));
    EXPECT_TRUE(delegate().privateMessageDrafts().isEmpty());
}

// Bob has left: a message to him is refused while the window still shows his
// conversation, with the main window in front. "The message field" would be
// taken for the main window's own: the words say the text is in his draft,
// which the window on screen shows.
TEST_F(AppDelegatePrivateDraftsTest, ARefusalWithAnotherWindowInFrontSaysTheTextIsInTheDraft)
{
    connectAndOpenBobsConversation();
    const qint32 bob = m_bob->userID();
    const QString peerName = view()->conversationLabel()->text();
    ASSERT_NO_FATAL_FAILURE(bobLeaves());
    QSignalSpy spoken(&delegate().announcer(), &AccessibilityAnnouncer::announced);
    QLineEdit *field = view()->messageField();
    QTest::keyClicks(field, QStringLiteral("Still there?"));
    QTest::keyClick(field, Qt::Key_Return);
    // In front before the refusal can come: it is read from the connection
    // only once the test waits.
    activate(delegate().savedServersWindowController());
    ASSERT_TRUE(window()->isVisible());
    ASSERT_EQ(view()->selectedConversationUserID(), bob);

    std::optional<PrivateChatMessage> refused;
    ASSERT_TRUE(waitUntil([&] {
        for (const PrivateConversation &conversation : session().privateConversations)
            for (const PrivateChatMessage &message : conversation.messages)
                if (message.message == QStringLiteral("Still there?") && message.isUndelivered())
                    refused = message;
        return refused && !spoken.isEmpty();
    }));
    QStringList said;
    for (const QList<QVariant> &call : spoken)
        said.append(call.at(0).toString());
    EXPECT_EQ(said.join(QLatin1Char('|')).toStdString(),
              PrivateMessagesViewController::notDeliveredText(
                  peerName, refused->deliveryError, PrivateMessagesViewController::UndeliveredTextPlace::draft)
                  .toStdString());
    EXPECT_EQ(field->text(), QStringLiteral("Still there?"));
}

// The window closed right after Return, while the message is on its way:
// the user hears that a draft was kept only when one stays once the message
// has gone, and the message reaches its peer once. Every close (Escape,
// Ctrl+W, the window manager's) reaches the same words; two are tried.
TEST_F(AppDelegatePrivateDraftsTest, ClosingAsAMessageGoesSaysADraftWasKeptOnlyWhenOneStays)
{
    connectAndOpenBobsConversation();
    ASSERT_TRUE(m_carol->sendText(MSGTYPE_USER, m_me, 0, QStringLiteral("me too")));
    ASSERT_TRUE(waitForHandledSession(
        [&](const ConnectedServerSession &s) { return s.privateConversations.size() == 2; }));
    const auto escape = [&] { QTest::keyClick(view()->messageField(), Qt::Key_Escape); };
    const auto windowManagersClose = [&] { window()->windowHandle()->close(); };
    const struct
    {
        const char *name;
        const char *typedAfterReturn;
        bool turnToCarol;
        std::function<void()> close;
        const char *bobsDraftLeft;
    } cases[] = {
        {"the message alone, Escape", "", false, escape, ""},
        {"the message alone, the window manager's close", "", false, windowManagersClose, ""},
        {"more typed after Return", " and more", false, escape, " and more"},
        {"Carol's conversation shown, with a draft of its own", "", true, windowManagersClose, ""},
    };
    int round = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        openMessagesOn(m_bob->userID());
        const QUuid toBob = conversationWith(m_bob->userID());
        const QUuid toCarol = conversationWith(m_carol->userID());
        QLineEdit *field = view()->messageField();
        const QString sent = QStringLiteral("Round %1").arg(QString::number(++round));
        QTest::keyClicks(field, sent);
        QSignalSpy spoken(&delegate().announcer(), &AccessibilityAnnouncer::announced);
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(view()->isSending());
        QTest::keyClicks(field, QString::fromUtf8(c.typedAfterReturn));
        QString shown = view()->conversationLabel()->text();
        if (c.turnToCarol) {
            choose(m_carol->userID());
            QTest::keyClicks(field, QStringLiteral("for Carol"));
            shown = view()->conversationLabel()->text();
        }
        ASSERT_TRUE(delegate().privateMessageDrafts().isSending(toBob))
            << "the message is still on its way as the window closes";
        c.close();
        ASSERT_TRUE(waitUntil([&] { return window() == nullptr; }));
        PrivateMessageDrafts &drafts = delegate().privateMessageDrafts();
        ASSERT_TRUE(waitUntil([&] { return !drafts.isSending(toBob); }));

        EXPECT_EQ(drafts.text(toBob), QString::fromUtf8(c.bobsDraftLeft));
        const bool draftShownStays = !drafts.text(c.turnToCarol ? toCarol : toBob).isEmpty();
        QStringList kept;
        for (const QList<QVariant> &said : spoken)
            if (said.at(0).toString().contains(QStringLiteral("draft")))
                kept.append(said.at(0).toString());
        EXPECT_EQ(kept.join(QLatin1Char('|')).toStdString(),
                  draftShownStays ? qtTrId("privateMessages.draft.kept").arg(shown).toStdString() : std::string());
        EXPECT_EQ(receivedBy(*m_bob), QStringList{sent});
        drafts.setText(toBob, QString());
        drafts.setText(toCarol, QString());
    }
    EXPECT_EQ(receivedBy(*m_carol), QStringList());
}

// Minimized with a draft to Bob, the window turns to Carol when she writes,
// before a snapshot holds her conversation. Restored, it shows Carol's
// conversation with an empty field; Bob's draft waits in his, and goes to him.
TEST_F(AppDelegatePrivateDraftsTest, AMinimizedWindowTurnedToANewSenderKeepsTheDraftItLeft)
{
    connectAndOpenBobsConversation();
    QTest::keyClicks(view()->messageField(), QStringLiteral("Half an answer"));
    QPointer<PrivateMessagesWindowController> minimized = window();
    minimized->showMinimized();
    ASSERT_TRUE(minimized->isMinimized());

    ASSERT_TRUE(m_carol->sendText(MSGTYPE_USER, m_me, 0, QStringLiteral("psst")));
    ASSERT_TRUE(waitForHandledSession([&](const ConnectedServerSession &s) {
        for (const PrivateConversation &conversation : s.privateConversations)
            if (conversation.peerUserID == m_carol->userID())
                return !conversation.messages.isEmpty();
        return false;
    }));
    ASSERT_TRUE(waitUntil([&] { return view()->selectedConversationUserID() == m_carol->userID(); }));
    ASSERT_EQ(window(), minimized.data());

    minimized->showNormal();
    QLineEdit *field = view()->messageField();
    EXPECT_EQ(field->text(), QString()) << "Bob's draft is not shown under Carol";
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(view()->isSending());

    choose(m_bob->userID());
    EXPECT_EQ(field->text(), QStringLiteral("Half an answer"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !view()->isSending() && field->text().isEmpty(); }));
    EXPECT_EQ(receivedBy(*m_bob), QStringList{QStringLiteral("Half an answer")});
    EXPECT_EQ(receivedBy(*m_carol), QStringList());
}

// Bob has left: a message to him goes out and the server refuses it. The
// user hears that it did not go and why, the conversation marks it, and its
// text comes back where nothing else stands: in the empty field, or in the
// draft when the window went or turned to Carol meanwhile. Text typed
// meanwhile is never overwritten. The words say where the text is. A sent
// text never comes back as a draft otherwise.
TEST_F(AppDelegatePrivateDraftsTest, AMessageTheServerRefusesIsSpokenMarkedAndGivenBack)
{
    connectAndOpenBobsConversation();
    ASSERT_TRUE(m_carol->sendText(MSGTYPE_USER, m_me, 0, QStringLiteral("still here")));
    ASSERT_TRUE(waitForHandledSession(
        [&](const ConnectedServerSession &s) { return s.privateConversations.size() == 2; }));
    const qint32 bob = m_bob->userID();
    const QString peerName = view()->conversationLabel()->text();
    ASSERT_NO_FATAL_FAILURE(bobLeaves());
    QSignalSpy spoken(&delegate().announcer(), &AccessibilityAnnouncer::announced);
    // What the user heard about the refusal of the text, once it came. The
    // words do not quote the text: each case starts with nothing heard.
    const auto refusalOf = [&](const QString &text) {
        std::optional<std::string> heard;
        waitUntil([&] {
            for (const PrivateConversation &conversation : session().privateConversations)
                for (const PrivateChatMessage &message : conversation.messages)
                    if (message.message == text && message.isUndelivered())
                        for (const char *key :
                             {"privateMessages.notDelivered.textInField", "privateMessages.notDelivered.textInDraft",
                              "privateMessages.notDelivered.textInConversation", "privateMessages.notDelivered"})
                            if (!heard
                                && spoken.contains(QVariantList{qtTrId(key).arg(peerName, message.deliveryError)}))
                                heard = key;
            return heard.has_value();
        });
        return heard.value_or("nothing");
    };
    const QUuid toBob = conversationWith(bob);
    const auto bobsDraft = [&] { return delegate().privateMessageDrafts().text(toBob); };

    // Sent, and the field left empty: the text is back in it.
    QLineEdit *field = view()->messageField();
    QTest::keyClicks(field, QStringLiteral("Are you there?"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(refusalOf(QStringLiteral("Are you there?")), "privateMessages.notDelivered.textInField");
    EXPECT_EQ(field->text(), QStringLiteral("Are you there?"));
    EXPECT_TRUE(view()->sendButton()->isEnabled());
    PrivateMessagesModel *rows = view()->messagesModel();
    const QModelIndex last = rows->index(rows->rowCount() - 1);
    EXPECT_TRUE(last.data(Qt::AccessibleTextRole).toString().contains(rows->messages().last().deliveryError));
    EXPECT_TRUE(rows->messages().last().isOwnMessage);

    // Typed on before the refusal came: the new text stays, the refused one
    // stays in the conversation, marked.
    field->clear();
    spoken.clear();
    QTest::keyClicks(field, QStringLiteral("Hello?"));
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClicks(field, QStringLiteral(" Anyone"));
    EXPECT_EQ(refusalOf(QStringLiteral("Hello?")), "privateMessages.notDelivered.textInConversation");
    EXPECT_EQ(field->text(), QStringLiteral(" Anyone"));

    // Sent, and Carol's conversation shown before the answer: the text waits
    // in Bob's draft, out of Carol's field.
    field->clear();
    spoken.clear();
    QTest::keyClicks(field, QStringLiteral("One more"));
    QTest::keyClick(field, Qt::Key_Return);
    choose(m_carol->userID());
    EXPECT_EQ(refusalOf(QStringLiteral("One more")), "privateMessages.notDelivered.textInDraft");
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(bobsDraft(), QStringLiteral("One more"));
    choose(bob);
    EXPECT_EQ(field->text(), QStringLiteral("One more"));

    // Sent, and the window closed before the answer: the text waits in the
    // conversation's draft.
    field->clear();
    spoken.clear();
    QTest::keyClicks(field, QStringLiteral("Last try"));
    QTest::keyClick(field, Qt::Key_Return);
    window()->windowHandle()->close();
    ASSERT_TRUE(waitUntil([&] { return window() == nullptr; }));
    EXPECT_EQ(refusalOf(QStringLiteral("Last try")), "privateMessages.notDelivered.textInDraft");
    EXPECT_EQ(bobsDraft(), QStringLiteral("Last try"));
    openMessagesOn(bob);
    EXPECT_EQ(view()->messageField()->text(), QStringLiteral("Last try"));
}

// What the user does in the field while a message to Bob is on its way, the
// message going out or not delivered (Bob has left: the server refuses it).
// Return takes the text out of the field as it goes, so what the user does
// afterwards is typed into an empty field; a message that did not go comes
// back into the field when the user left it blank, else it stays marked in
// the conversation. No letter typed is lost, nothing that went is offered
// again, and the words said on closing are true.
TEST_F(AppDelegatePrivateDraftsTest, WhatIsTypedWhileAMessageGoesIsNeitherLostNorSentAgain)
{
    connectAndOpenBobsConversation();
    const auto keys = [](std::initializer_list<std::pair<int, const char *>> presses) {
        const QList<std::pair<int, const char *>> list(presses);
        return [list](QLineEdit *field) {
            for (const auto &[key, text] : list) {
                if (text)
                    QTest::keyClicks(field, QString::fromUtf8(text));
                else
                    QTest::keyClick(field, Qt::Key(key & ~Qt::KeyboardModifierMask),
                                    Qt::KeyboardModifiers(key & Qt::KeyboardModifierMask));
            }
        };
    };
    const auto typed = [](const char *text) { return std::pair<int, const char *>{0, text}; };
    const auto press = [](QKeyCombination key) { return std::pair<int, const char *>{key.toCombined(), nullptr}; };
    const struct
    {
        const char *name;
        const char *sent;
        std::function<void(QLineEdit *)> meanwhile;
        // The field, and the draft it shows, once the send is over; none:
        // the text sent.
        const char *fieldOnceSent;
        const char *fieldOnceRefused;
    } cases[] = {
        {"nothing", "See you", keys({}), "", nullptr},
        {"types more after it", "See you then", keys({press(Qt::Key_End), typed(" tomorrow")}), " tomorrow",
         " tomorrow"},
        {"clears it and types a text beginning with the same letters", "ok",
         keys({press(Qt::ControlModifier | Qt::Key_A), typed("okay then")}), "okay then", "okay then"},
        {"types before it", "see you", keys({press(Qt::Key_Home), typed("Oh, ")}), "Oh, ", "Oh, "},
        {"mends a letter inside it", "helo there",
         keys({press(Qt::Key_Home), press(Qt::Key_Right), press(Qt::Key_Right), press(Qt::Key_Right), typed("l")}),
         "l", "l"},
        {"clears the field", "Bye", keys({press(Qt::ControlModifier | Qt::Key_A), press(Qt::Key_Backspace)}), "",
         nullptr},
    };
    const qint32 bob = m_bob->userID();
    const QString peerName = view()->conversationLabel()->text();
    // The last message of the user's to Bob with the text.
    const auto bobsMessage = [&](const QString &text) -> std::optional<PrivateChatMessage> {
        std::optional<PrivateChatMessage> found;
        for (const PrivateConversation &conversation : session().privateConversations)
            if (conversation.peerUserID == bob)
                for (const PrivateChatMessage &message : conversation.messages)
                    if (message.isOwnMessage && message.message == text)
                        found = message;
        return found;
    };
    for (const bool delivered : {true, false}) {
        if (!delivered) {
            ASSERT_NO_FATAL_FAILURE(bobLeaves());
        }
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (delivered ? ", delivered" : ", not delivered"));
            if (!window())
                openMessagesOn(bob);
            QLineEdit *field = view()->messageField();
            field->setFocus();
            field->clear();
            const QString sent = QString::fromUtf8(c.sent);
            QTest::keyClicks(field, sent);
            QTest::keyClick(field, Qt::Key_Return);
            c.meanwhile(field);
            ASSERT_TRUE(view()->isSending()) << "the keys came while the message was on its way";
            const char *left = delivered ? c.fieldOnceSent : c.fieldOnceRefused;
            const QString expected = left ? QString::fromUtf8(left) : sent;
            if (delivered) {
                ASSERT_TRUE(waitUntil([&] { return !view()->isSending(); }));
                EXPECT_EQ(receivedBy(*m_bob), QStringList{sent}) << "sent once";
            } else {
                ASSERT_TRUE(waitForHandledSession([&](const ConnectedServerSession &) {
                    const std::optional<PrivateChatMessage> message = bobsMessage(sent);
                    return message && message->isUndelivered();
                }));
                ASSERT_TRUE(waitUntil([&] { return !view()->isSending(); }));
            }
            EXPECT_EQ(field->text().toStdString(), expected.toStdString());

            QSignalSpy spoken(&delegate().announcer(), &AccessibilityAnnouncer::announced);
            QTest::keyClick(field, Qt::Key_Escape);
            ASSERT_TRUE(waitUntil([&] { return window() == nullptr; }));
            const bool toldKept = spoken.contains(QVariantList{qtTrId("privateMessages.draft.kept").arg(peerName)});
            EXPECT_EQ(toldKept, !expected.trimmed().isEmpty()) << "the closing words are true";
            openMessagesOn(bob);
            EXPECT_EQ(view()->messageField()->text().toStdString(), expected.toStdString()) << "the draft kept";
            // What did not go and is not in the field stays in the
            // conversation, marked, where Copy takes it.
            if (!delivered) {
                EXPECT_TRUE(bobsMessage(sent).has_value() && bobsMessage(sent)->isUndelivered());
            }
        }
    }
}

// Each Return sends what the field holds, also while the messages before it
// are still on their way over a slow path: typed back to back or at a typing
// pace, every message reaches Bob once, in the order it was written.
TEST_F(AppDelegatePrivateDraftsTest, EachReturnSendsItsMessageWhileEarlierOnesAreOnTheirWay)
{
    TcpRelay relay(m_server->tcpPort());
    SavedServerRecord admin = saveServer(QStringLiteral("admin"), QStringLiteral("adminpw"), QStringLiteral("/Lobby/"));
    admin.tcpPort = relay.port();
    ASSERT_TRUE(connectAs(admin, QStringLiteral("adminpw")));
    m_bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    ASSERT_TRUE(m_bob->joinPath(QStringLiteral("/Lobby/")));
    m_me = m_bob->userIDByName(QStringLiteral("admin"));
    ASSERT_TRUE(m_bob->sendText(MSGTYPE_USER, m_me, 0, QStringLiteral("hello")));
    ASSERT_TRUE(waitUntil([&] { return view() && view()->selectedConversationUserID() == m_bob->userID(); }));
    openMessagesOn(m_bob->userID());
    // About 400 ms there and back, as on a distant path.
    relay.delayExisting(200);

    const struct
    {
        const char *name;
        int pauseMilliseconds;
    } cases[] = {
        {"back to back", 0},
        {"at a typing pace", 150},
    };
    QLineEdit *field = view()->messageField();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList written{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")};
        for (const QString &text : written) {
            QTest::keyClicks(field, text);
            QTest::keyClick(field, Qt::Key_Return);
            EXPECT_EQ(field->text().toStdString(), "") << "Return took " << text.toStdString() << " out of the field";
            if (c.pauseMilliseconds > 0)
                QTest::qWait(c.pauseMilliseconds);
        }
        EXPECT_EQ(receivedBy(*m_bob).join(QLatin1Char('|')).toStdString(), "one|two|three");
        ASSERT_TRUE(waitUntil([&] { return !view()->isSending(); }));
        EXPECT_EQ(field->text().toStdString(), "");
    }
}

// A day with network trouble: the user reads the chat, writes to Bob and to
// Carol, and the path to the server goes silent as a message to Bob goes out.
// The server then restarts, and the first attempts to reach it fail; while
// they do, the user sends the chat's text and the draft to Carol, closes the
// window and opens it again. Once reconnected and the peers back, everything is where it was:
// the chat and its field, the history, both conversations with their
// messages, the message to Bob marked as not delivered with its text back in
// his field, Carol's draft in hers; Return sends each to its own person.
TEST_F(AppDelegatePrivateDraftsTest, AReconnectionKeepsWhatTheUserWasReadingAndWriting)
{
    TcpRelay relay(m_server->tcpPort());
    SavedServerRecord admin = saveServer(QStringLiteral("admin"), QStringLiteral("adminpw"), QStringLiteral("/Lobby/"));
    admin.tcpPort = relay.port();
    ASSERT_TRUE(connectAs(admin, QStringLiteral("adminpw")));
    m_bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    m_carol = peer(QStringLiteral("carol"), QStringLiteral("carolpw"), QStringLiteral("Carol"));
    ASSERT_TRUE(m_bob->joinPath(QStringLiteral("/Lobby/")));
    ASSERT_TRUE(m_carol->joinPath(QStringLiteral("/Lobby/")));
    m_me = m_bob->userIDByName(QStringLiteral("admin"));
    ASSERT_TRUE(m_bob->sendText(MSGTYPE_CHANNEL, 0, TT_GetMyChannelID(m_bob->instance()), QStringLiteral("hello all")));
    ASSERT_TRUE(m_carol->sendText(MSGTYPE_USER, m_me, 0, QStringLiteral("me too")));
    ASSERT_TRUE(m_bob->sendText(MSGTYPE_USER, m_me, 0, QStringLiteral("hello")));
    ASSERT_TRUE(waitForHandledSession([&](const ConnectedServerSession &s) {
        return s.privateConversations.size() == 2 && !s.channelChatHistory.isEmpty();
    }));
    openMessagesOn(m_carol->userID());
    QTest::keyClicks(view()->messageField(), QStringLiteral("draft for Carol"));
    choose(m_bob->userID());
    const QUuid toBob = conversationWith(m_bob->userID());
    const QUuid toCarol = conversationWith(m_carol->userID());
    const QString bobsName = view()->conversationLabel()->text();
    ConnectedServerViewController *main = delegate().connectedServerViewController();
    main->messageField()->setText(QStringLiteral("typed in the chat"));
    const ConnectedServerSession before = session();

    // The path goes silent: the message seems to go, and the field empties.
    relay.stallExisting();
    QLineEdit *field = view()->messageField();
    QTest::keyClicks(field, QStringLiteral("are you there?"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !view()->isSending(); }));
    EXPECT_EQ(field->text(), QString());
    QSignalSpy spoken(&delegate().announcer(), &AccessibilityAnnouncer::announced);
    const quint16 port = m_server->tcpPort();
    m_server->stop();
    m_bob.reset();
    m_carol.reset();
    relay.cutExisting();

    // Told at the loss, with one full stop after the reason; the text is back in the field.
    const QString told = QStringLiteral("Private message to %1 not delivered: The connection to the server was lost "
                                        "before the server confirmed it. Its text is in the message field.")
                             .arg(bobsName);
    ASSERT_TRUE(waitUntil([&] { return spoken.contains(QVariantList{told}); }))
        << spoken.value(0).value(0).toString().toStdString();
    EXPECT_EQ(field->text(), QStringLiteral("are you there?"));

    // While reconnecting: the chat's text sent fails and comes back, kept in
    // the chat, marked; no alert over it.
    QTest::keyClick(main->messageField(), Qt::Key_Return);
    // The main window joins what it says within a moment into one announcement.
    const QString chatGivenBack = QStringLiteral("Channel message not delivered: The connection to the server failed. "
                                                 "Its text is in the message field.");
    ASSERT_TRUE(waitUntil([&] {
        return std::any_of(spoken.cbegin(), spoken.cend(),
                           [&](const QList<QVariant> &said) { return said.value(0).toString().contains(chatGivenBack); });
    }, 20000)) << [&] {
        QStringList all;
        for (const QList<QVariant> &said : spoken)
            all.append(said.value(0).toString());
        return all.join(QLatin1Char('|')).toStdString();
    }();
    EXPECT_EQ(main->messageField()->text(), QStringLiteral("typed in the chat"));
    EXPECT_TRUE(session().channelChatHistory.last().isUndelivered());
    EXPECT_TRUE(m_prompts->alerts.isEmpty());

    // Carol's draft sent fails and comes back; the window closed and opened
    // again shows it.
    choose(conversation(session(), toCarol).peerUserID);
    EXPECT_EQ(field->text(), QStringLiteral("draft for Carol"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !view()->isSending() && !field->text().isEmpty(); }, 20000));
    EXPECT_EQ(field->text(), QStringLiteral("draft for Carol"));
    EXPECT_TRUE(conversation(session(), toCarol).messages.last().isUndelivered());
    QTest::keyClick(field, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return window() == nullptr; }));
    EXPECT_TRUE(spoken.contains(QVariantList{qtTrId("privateMessages.draft.kept").arg(QStringLiteral("Carol"))}));
    delegate().openMessages();
    ASSERT_TRUE(window() && QTest::qWaitForWindowActive(window()));
    field = view()->messageField();
    EXPECT_EQ(field->text(), QStringLiteral("draft for Carol"));

    // The server back after a few failed attempts.
    waitUntil([] { return false; }, 700);
    startServer(serverConfig(port));
    ASSERT_TRUE(waitForHandledSession(
        [&](const ConnectedServerSession &s) { return s.connectionID != before.connectionID; }));
    const ConnectedServerSession after = session();
    EXPECT_EQ(after.channelChatHistory.first().message, QStringLiteral("hello all"));
    EXPECT_EQ(after.channelChatHistory.last().message, QStringLiteral("typed in the chat"));
    EXPECT_EQ(main, delegate().connectedServerViewController());
    EXPECT_EQ(main->messageField()->text(), QStringLiteral("typed in the chat"));
    EXPECT_EQ(after.sessionHistory.mid(0, before.sessionHistory.size()), before.sessionHistory);
    EXPECT_EQ(after.sessionHistory.last().message, qtTrId("history.reconnected").arg(admin.name));
    EXPECT_EQ(field->text(), QStringLiteral("draft for Carol"));

    // The peers back: each conversation is theirs again, and Return sends
    // each text to its own person.
    m_bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    m_carol = peer(QStringLiteral("carol"), QStringLiteral("carolpw"), QStringLiteral("Carol"));
    ASSERT_TRUE(m_bob->joinPath(QStringLiteral("/Lobby/")));
    ASSERT_TRUE(m_carol->joinPath(QStringLiteral("/Lobby/")));
    ASSERT_TRUE(waitForHandledSession([&](const ConnectedServerSession &s) {
        return conversationWith(m_bob->userID()) == toBob && conversationWith(m_carol->userID()) == toCarol
            && s.privateConversations.size() == 2;
    }));
    EXPECT_EQ(field->text(), QStringLiteral("draft for Carol"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !view()->isSending(); }));
    choose(m_bob->userID());
    EXPECT_EQ(field->text(), QStringLiteral("are you there?"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !view()->isSending(); }));
    EXPECT_EQ(receivedBy(*m_bob), QStringList{QStringLiteral("are you there?")});
    EXPECT_EQ(receivedBy(*m_carol), QStringList{QStringLiteral("draft for Carol")});
    const PrivateConversation withBob = conversation(session(), toBob);
    EXPECT_EQ(withBob.messages.first().message, QStringLiteral("hello"));
    EXPECT_TRUE(std::any_of(withBob.messages.cbegin(), withBob.messages.cend(), [](const PrivateChatMessage &m) {
        return m.message == QStringLiteral("are you there?") && m.isUndelivered();
    })) << "the one that did not go stays marked";
}

// Bob is back under another nickname after a loss, and the user starts a new
// conversation with him and types; once he takes his own nickname again, the
// two conversations become the kept one. What the user typed in the new one
// stays in the field, after what was typed in the kept one if anything was;
// Return sends it to Bob.
TEST_F(AppDelegatePrivateDraftsTest, AFoldKeepsWhatWasTypedInEitherConversation)
{
    const struct
    {
        const char *name;
        QString typedToBob;
        QString kept;
    } cases[] = {
        {"typed in the new conversation only", QString(), QStringLiteral("typed to Robert")},
        {"typed in both", QStringLiteral("for Bob"), QStringLiteral("for Bob typed to Robert")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TcpRelay relay(m_server->tcpPort());
        SavedServerRecord admin =
            saveServer(QStringLiteral("admin"), QStringLiteral("adminpw"), QStringLiteral("/Lobby/"));
        admin.tcpPort = relay.port();
        ASSERT_TRUE(connectAs(admin, QStringLiteral("adminpw")));
        m_bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
        m_me = m_bob->userIDByName(QStringLiteral("admin"));
        ASSERT_TRUE(m_bob->sendText(MSGTYPE_USER, m_me, 0, QStringLiteral("hello")));
        ASSERT_TRUE(waitForHandledSession(
            [&](const ConnectedServerSession &s) { return s.privateConversations.size() == 1; }));
        openMessagesOn(m_bob->userID());
        const QUuid kept = conversationWith(m_bob->userID());
        QTest::keyClicks(view()->messageField(), c.typedToBob);
        const QUuid lost = session().connectionID;

        // Lost; while the client cannot get back, Bob takes another nickname.
        relay.refuseNew(true);
        relay.cutExisting();
        ASSERT_TRUE(waitUntil([&] { return delegate().connectionController().sessionSnapshot()->statusText
                                               == qtTrId("connectedServer.reconnecting"); }));
        ASSERT_TRUE(m_bob->command(TT_DoChangeNickname(m_bob->instance(), "Robert")));
        relay.refuseNew(false);
        ASSERT_TRUE(waitForHandledSession([&](const ConnectedServerSession &s) {
            return s.connectionID != lost && s.statusText != qtTrId("connectedServer.reconnecting");
        }));

        // A new conversation with Robert, and typed in it.
        delegate().connectionController().openPrivateConversation(m_bob->userID(), QStringLiteral("Robert"), true);
        ASSERT_TRUE(waitUntil([&] {
            return view() && view()->selectedConversationUserID() == m_bob->userID()
                && conversationWith(m_bob->userID()) != kept && view()->messageField()->isEnabled();
        }));
        QLineEdit *field = view()->messageField();
        EXPECT_EQ(field->text(), QString());
        QTest::keyClicks(field, QStringLiteral("typed to Robert"));

        // He is Bob again: one conversation, the kept one.
        ASSERT_TRUE(m_bob->command(TT_DoChangeNickname(m_bob->instance(), "Bob")));
        ASSERT_TRUE(waitForHandledSession([&](const ConnectedServerSession &s) {
            return s.privateConversations.size() == 1 && conversationWith(m_bob->userID()) == kept;
        }));
        EXPECT_EQ(view()->selectedConversationUserID(), m_bob->userID());
        EXPECT_EQ(field->text().toStdString(), c.kept.toStdString());
        EXPECT_EQ(delegate().privateMessageDrafts().text(kept).toStdString(), c.kept.toStdString());
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return !view()->isSending(); }));
        EXPECT_EQ(field->text().toStdString(), "");
        EXPECT_EQ(receivedBy(*m_bob).join(QLatin1Char('|')).toStdString(), c.kept.toStdString());

        delegate().disconnectFromServer();
        ASSERT_TRUE(waitForMode(Mode::savedServers));
        m_bob.reset();
    }
}
