// The private-messages window with real conversations: other users of the
// server, and messages that go, fail or are refused.
#include "WindowTestSupport.h"
#include "ui/windows/PrivateConversationsModel.h"
#include "ui/windows/PrivateMessageDrafts.h"
#include "ui/windows/PrivateMessagesModel.h"
#include "ui/windows/PrivateMessagesViewController.h"
#include "ui/windows/PrivateMessagesWindowController.h"

#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

class PrivateMessagesServerTest : public WindowFixture
{
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        connectAs(QStringLiteral("ann"), QStringLiteral("annpw"), QStringLiteral("/Lobby/"));
        m_bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
        ASSERT_TRUE(m_bob->joinPath(QStringLiteral("/Lobby/")));
        ASSERT_TRUE(waitUntil([&] { return userNamed(QStringLiteral("bob")).has_value(); }));
        m_annID = m_bob->userIDByName(QStringLiteral("ann"));
        m_view = new PrivateMessagesViewController(m_routing->last(), m_controller.get(), *m_preferences,
                                                   m_announcer);
        m_view->setApplicationActiveProvider([] { return true; });
        m_window = std::make_unique<PrivateMessagesWindowController>(m_view);
        routing().onSession = [this](const ConnectedServerSession &session) {
            if (m_view)
                m_view->applySession(session, true, false);
        };
    }

    void TearDown() override
    {
        routing().onSession = nullptr;
        m_window.reset();
        m_bob.reset();
        WindowFixture::TearDown();
    }

    const PrivateConversation *bobsConversation() const { return conversationWith(m_bob->userID()); }
    const PrivateConversation *conversationWith(qint32 peer) const
    {
        for (const PrivateConversation &c : m_view->session().privateConversations)
            if (c.peerUserID == peer)
                return &c;
        return nullptr;
    }

    // A window of its own in place of the fixture's, on the given drafts.
    void reopen(PrivateMessageDrafts *drafts)
    {
        m_window.reset();
        m_view = new PrivateMessagesViewController(m_controller->sessionSnapshot().value(), m_controller.get(),
                                                   *m_preferences, m_announcer, drafts);
        m_view->setApplicationActiveProvider([] { return true; });
        m_window = std::make_unique<PrivateMessagesWindowController>(m_view);
    }

    // Texts Bob received from Ann, waiting up to the time for the first.
    // What Bob has received from Ann so far. A closing mark sent after it
    // travels the same way, so whatever was sent before arrives before it.
    QStringList bobReceives() { return receivedBy(*m_bob); }
    QStringList receivedBy(PeerClient &peer)
    {
        const QString mark = QStringLiteral("end of batch %1").arg(QString::number(++m_batch));
        auto sent = std::make_shared<bool>(false);
        m_controller->sendPrivateMessage(peer.userID(), mark,
                                         [sent](const std::optional<TeamTalkConnectionError> &) { *sent = true; });
        const std::optional<QStringList> texts = peer.privateTextsUntil(mark);
        EXPECT_TRUE(texts) << "the closing mark never arrived";
        waitUntil([&] { return *sent; });
        return texts.value_or(QStringList());
    }

    // A window of its own on the drafts, showing a conversation with Bob.
    bool showBobsConversationOn(PrivateMessageDrafts *drafts)
    {
        m_controller->openPrivateConversation(m_bob->userID(), QStringLiteral("Bob"), true);
        if (!waitUntil([&] { return m_controller->sessionSnapshot() && !m_controller->sessionSnapshot()->privateConversations.isEmpty(); }))
            return false;
        reopen(drafts);
        m_view->selectConversation(m_bob->userID(), true, true);
        m_window->present(true);
        return true;
    }

    // Carol in the Lobby too, a conversation with each of them, Bob's shown;
    // Carol, or none when that failed.
    std::unique_ptr<PeerClient> showBobsConversationBesideCarols()
    {
        auto carol = peer(QStringLiteral("carol"), QStringLiteral("carolpw"), QStringLiteral("Carol"));
        if (!carol->joinPath(QStringLiteral("/Lobby/")))
            return nullptr;
        m_controller->openPrivateConversation(carol->userID(), QStringLiteral("Carol"), true);
        m_controller->openPrivateConversation(m_bob->userID(), QStringLiteral("Bob"), true);
        if (!waitUntil([&] { return bobsConversation() && conversationWith(carol->userID()); }))
            return nullptr;
        m_view->selectConversation(m_bob->userID(), true, true);
        m_window->present(true);
        return carol;
    }

    int m_batch = 0;

    std::unique_ptr<PeerClient> m_bob;
    qint32 m_annID = 0;
    QPointer<PrivateMessagesViewController> m_view;
    std::unique_ptr<PrivateMessagesWindowController> m_window;
};

} // namespace

TEST_F(PrivateMessagesServerTest, UnreadWhileHiddenReadWhenShownAndSpokenWhileShown)
{
    ASSERT_TRUE(m_bob->sendText(MSGTYPE_USER, m_annID, 0, QStringLiteral("first while hidden")));
    ASSERT_TRUE(waitUntil([&] { return bobsConversation() && !bobsConversation()->messages.isEmpty(); }));
    EXPECT_TRUE(bobsConversation()->hasUnreadMessages);
    EXPECT_EQ(m_view->selectedConversationUserID(), m_bob->userID());
    const QModelIndex row = m_view->conversationsModel()->index(0);
    EXPECT_TRUE(row.data(Qt::AccessibleTextRole).toString().contains(qtTrId("privateMessages.conversation.unread")));

    // Shown for the user: read, and the next message in it is spoken, not unread.
    SpeechLog log;
    m_window->present(true);
    ASSERT_TRUE(waitUntil([&] { return bobsConversation() && !bobsConversation()->hasUnreadMessages; }));
    ASSERT_TRUE(m_bob->sendText(MSGTYPE_USER, m_annID, 0, QStringLiteral("second while shown")));
    ASSERT_TRUE(waitUntil([&] { return bobsConversation()->messages.size() == 2; }));
    EXPECT_FALSE(bobsConversation()->hasUnreadMessages);
    EXPECT_TRUE(heard(log, qtTrId("privateMessages.accessibility.messageSpoken")
                               .arg(bobsConversation()->messages.last().senderDisplayName,
                                    QStringLiteral("second while shown"))));
    EXPECT_EQ(m_view->messagesModel()->rowCount(), 2);

    // Closed: the consultation ends and the next message is unread again.
    m_window->close();
    ASSERT_TRUE(m_bob->sendText(MSGTYPE_USER, m_annID, 0, QStringLiteral("third while closed")));
    ASSERT_TRUE(waitUntil([&] { return bobsConversation()->messages.size() == 3; }));
    EXPECT_TRUE(bobsConversation()->hasUnreadMessages);
}

// Return pressed twice sends once; what is typed while a message goes out
// stays in the field.
TEST_F(PrivateMessagesServerTest, SendsOnceAndKeepsWhatIsTypedMeanwhile)
{
    m_controller->openPrivateConversation(m_bob->userID(), QStringLiteral("Bob (bob)"), true);
    ASSERT_TRUE(waitUntil([&] { return bobsConversation() != nullptr; }));
    m_view->selectConversation(m_bob->userID(), true, true);
    m_window->present(true);
    QLineEdit *field = m_view->messageField();
    field->setText(QStringLiteral("  hello bob  "));
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(m_view->isSending());
    field->setText(QStringLiteral("next message"));
    ASSERT_TRUE(waitUntil([&] { return !m_view->isSending(); }));
    EXPECT_EQ(field->text(), QStringLiteral("next message"));
    EXPECT_EQ(bobReceives(), QStringList{QStringLiteral("hello bob")});
    ASSERT_TRUE(waitUntil([&] { return m_view->messagesModel()->rowCount() >= 1; }));
    EXPECT_TRUE(m_view->messagesModel()->messages().first().isOwnMessage);
    EXPECT_EQ(m_view->messagesModel()->messages().first().message, QStringLiteral("hello bob"));

    // A send that goes through empties the field it sent from.
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !m_view->isSending() && field->text().isEmpty(); }));
    EXPECT_EQ(bobReceives(), QStringList{QStringLiteral("next message")});

    // Typing on after Return: the sent text left the field at Return, what
    // is typed after it stays as it was typed.
    field->setText(QStringLiteral("first"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(m_view->isSending());
    QTest::keyClicks(field, QStringLiteral(" second"));
    ASSERT_TRUE(waitUntil([&] { return !m_view->isSending(); }));
    EXPECT_EQ(field->text(), QStringLiteral(" second"));
    EXPECT_EQ(bobReceives(), QStringList{QStringLiteral("first")});
}

TEST_F(PrivateMessagesServerTest, BlankTextNeverSends)
{
    m_controller->openPrivateConversation(m_bob->userID(), QStringLiteral("Bob (bob)"), true);
    ASSERT_TRUE(waitUntil([&] { return bobsConversation() != nullptr; }));
    m_view->selectConversation(m_bob->userID(), false, false);
    m_window->present(true);
    QLineEdit *field = m_view->messageField();
    field->setText(QStringLiteral("   \t"));
    EXPECT_FALSE(m_view->sendButton()->isEnabled());
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(m_view->isSending());
    m_view->sendCurrentMessage();
    EXPECT_FALSE(m_view->isSending());
    EXPECT_EQ(bobReceives(), QStringList());
    EXPECT_EQ(openDialog<QMessageBox>(m_view), nullptr);
    field->setText(QStringLiteral(" x "));
    EXPECT_TRUE(m_view->sendButton()->isEnabled());
}

TEST_F(PrivateMessagesServerTest, PickingAnUnreadConversationMarksItRead)
{
    auto carol = peer(QStringLiteral("carol"), QStringLiteral("carolpw"), QStringLiteral("Carol"));
    ASSERT_TRUE(carol->joinPath(QStringLiteral("/Lobby/")));
    ASSERT_TRUE(m_bob->sendText(MSGTYPE_USER, m_annID, 0, QStringLiteral("from bob")));
    ASSERT_TRUE(carol->sendText(MSGTYPE_USER, m_annID, 0, QStringLiteral("from carol")));
    auto unreadOf = [&](qint32 peer) -> std::optional<bool> {
        for (const PrivateConversation &c : m_view->session().privateConversations)
            if (c.peerUserID == peer)
                return c.hasUnreadMessages;
        return std::nullopt;
    };
    ASSERT_TRUE(waitUntil([&] { return unreadOf(m_bob->userID()) == true && unreadOf(carol->userID()) == true; }));

    // Shown: the conversation it opens on is read, the other stays unread.
    m_window->present(true);
    ASSERT_TRUE(m_view->selectedConversationUserID());
    const qint32 shown = *m_view->selectedConversationUserID();
    const qint32 other = shown == m_bob->userID() ? carol->userID() : m_bob->userID();
    ASSERT_TRUE(waitUntil([&] { return unreadOf(shown) == false; }));
    EXPECT_FALSE(waitUntil([&] { return unreadOf(other) == false; }, 500));

    // The user picks the other one: read as well.
    m_view->conversationsTableView()->setCurrentIndex(
        m_view->conversationsModel()->index(m_view->conversationsModel()->rowOf(other)));
    EXPECT_EQ(m_view->selectedConversationUserID(), other);
    EXPECT_TRUE(waitUntil([&] { return unreadOf(other) == false; }));
}

TEST_F(PrivateMessagesServerTest, AMinimizedWindowCountsAsHidden)
{
    ASSERT_TRUE(m_bob->sendText(MSGTYPE_USER, m_annID, 0, QStringLiteral("first")));
    ASSERT_TRUE(waitUntil([&] { return bobsConversation() && !bobsConversation()->messages.isEmpty(); }));
    m_window->present(true);
    ASSERT_TRUE(waitUntil([&] { return !bobsConversation()->hasUnreadMessages; }));
    QSignalSpy spoken(&m_announcer, &AccessibilityAnnouncer::announced);

    // Minimized, a message in the shown conversation is unread and not said.
    m_window->showMinimized();
    ASSERT_TRUE(m_window->isMinimized());
    ASSERT_TRUE(m_bob->sendText(MSGTYPE_USER, m_annID, 0, QStringLiteral("while minimized")));
    ASSERT_TRUE(waitUntil([&] { return bobsConversation()->messages.size() == 2; }));
    EXPECT_TRUE(bobsConversation()->hasUnreadMessages);
    EXPECT_TRUE(spoken.isEmpty()) << spoken.value(0).value(0).toString().toStdString();

    // Brought back, it is shown, and read.
    m_window->showNormal();
    EXPECT_TRUE(waitUntil([&] { return !bobsConversation()->hasUnreadMessages; }));
}

TEST_F(PrivateMessagesServerTest, AFailedSendKeepsTheText)
{
    m_controller->openPrivateConversation(m_bob->userID(), QStringLiteral("Bob (bob)"), true);
    ASSERT_TRUE(waitUntil([&] { return bobsConversation() != nullptr; }));
    m_view->selectConversation(m_bob->userID(), false, false);
    m_window->present(true);
    routing().onSession = nullptr;
    m_controller->disconnectSynchronously();
    m_view->messageField()->setText(QStringLiteral("lost?"));
    m_view->sendCurrentMessage();
    QMessageBox *error = waitForDialog<QMessageBox>(m_view, 10000);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text(), qtTrId("privateMessages.error.title"));
    EXPECT_EQ(error->informativeText(), qtTrId("teamtalk.connection.error.connectionFailed"));
    EXPECT_EQ(m_view->messageField()->text(), QStringLiteral("lost?"));
    EXPECT_TRUE(m_view->sendButton()->isEnabled());
}

// A send that fails once the window no longer shows its conversation (gone,
// or turned to another peer): no alert over what the user now reads, and the
// words say where the text is, in its conversation's draft, or nowhere when
// the user typed other text there before turning away and the session that
// would have kept it marked has ended.
TEST_F(PrivateMessagesServerTest, AFailedSendOutOfSightSaysWhereItsTextIs)
{
    PrivateMessageDrafts drafts;
    ASSERT_TRUE(showBobsConversationOn(&drafts));
    std::unique_ptr<PeerClient> carol =
        peer(QStringLiteral("carol"), QStringLiteral("carolpw"), QStringLiteral("Carol"));
    m_controller->openPrivateConversation(carol->userID(), QStringLiteral("Carol"), false);
    ASSERT_TRUE(waitUntil([&] { return conversationWith(carol->userID()) != nullptr; }));
    const ConnectedServerSession held = m_view->session();
    const QString bobsName = bobsConversation()->peerDisplayName;
    const QUuid toBob = bobsConversation()->id;
    routing().onSession = nullptr;
    m_controller->disconnectSynchronously();

    const auto showCarol = [&] {
        m_view->conversationsTableView()->setCurrentIndex(
            m_view->conversationsModel()->index(m_view->conversationsModel()->rowOf(carol->userID())));
        ASSERT_EQ(m_view->selectedConversationUserID(), carol->userID());
    };
    const struct
    {
        const char *name;
        std::function<void()> turnAway;
        const char *heardKey;
        const char *draftLeft;
    } cases[] = {
        {"the window gone", [&] { m_window.reset(); }, "privateMessages.notDelivered.textInDraft", "lost?"},
        {"another conversation shown", showCarol, "privateMessages.notDelivered.textInDraft", "lost?"},
        {"emptied, then another conversation shown",
         [&] {
             m_view->messageField()->clear();
             showCarol();
         },
         "privateMessages.notDelivered.textInDraft", "lost?"},
        {"other text typed, then another conversation shown",
         [&] {
             QTest::keyClicks(m_view->messageField(), QStringLiteral("other text"));
             showCarol();
         },
         "privateMessages.notDelivered", "other text"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_window.reset();
        m_view = new PrivateMessagesViewController(held, m_controller.get(), *m_preferences, m_announcer, &drafts);
        m_window = std::make_unique<PrivateMessagesWindowController>(m_view);
        m_view->selectConversation(m_bob->userID(), true, true);
        m_window->present(true);
        QSignalSpy spoken(&m_announcer, &AccessibilityAnnouncer::announced);
        QTest::keyClicks(m_view->messageField(), QStringLiteral("lost?"));
        QTest::keyClick(m_view->messageField(), Qt::Key_Return);
        ASSERT_TRUE(drafts.isSending(toBob));
        c.turnAway();
        ASSERT_TRUE(waitUntil([&] { return !drafts.isSending(toBob); }, 10000));
        // The reason ends with a full stop of its own: one is heard.
        QString expected = qtTrId(c.heardKey).arg(bobsName, qtTrId("teamtalk.connection.error.connectionFailed"));
        expected.replace(QStringLiteral(".."), QStringLiteral("."));
        EXPECT_TRUE(spoken.contains(QVariantList{expected})) << spoken.value(0).value(0).toString().toStdString();
        EXPECT_EQ(spoken.size(), 1);
        if (m_view) {
            EXPECT_EQ(openDialog<QMessageBox>(m_view), nullptr) << "no alert over another conversation";
            EXPECT_EQ(m_view->messageField()->text(), QString()) << "Carol's field holds nothing of it";
        }
        EXPECT_EQ(drafts.text(toBob), QString::fromUtf8(c.draftLeft));
        drafts.setText(toBob, QString());
    }
}

// Return sends the draft of the conversation shown to that conversation's
// peer alone: a draft typed to one peer never goes to another.
TEST_F(PrivateMessagesServerTest, ReturnSendsEachDraftToItsOwnPeer)
{
    std::unique_ptr<PeerClient> carol = showBobsConversationBesideCarols();
    ASSERT_TRUE(carol);
    QLineEdit *field = m_view->messageField();
    QTest::keyClicks(field, QStringLiteral("for Bob"));

    const auto show = [&](qint32 peer) {
        m_view->conversationsTableView()->setCurrentIndex(
            m_view->conversationsModel()->index(m_view->conversationsModel()->rowOf(peer)));
        ASSERT_EQ(m_view->selectedConversationUserID(), peer);
    };
    show(carol->userID());
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(m_view->isSending()) << "nothing typed to Carol: nothing to send";
    QTest::keyClicks(field, QStringLiteral("for Carol"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !m_view->isSending() && field->text().isEmpty(); }));

    show(m_bob->userID());
    EXPECT_EQ(field->text(), QStringLiteral("for Bob"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !m_view->isSending() && field->text().isEmpty(); }));
    EXPECT_EQ(receivedBy(*carol), QStringList{QStringLiteral("for Carol")});
    EXPECT_EQ(bobReceives(), QStringList{QStringLiteral("for Bob")});
    show(carol->userID());
    EXPECT_EQ(field->text(), QString());
}

// Once a message has gone, the field takes the focus back for the next one,
// but only in the conversation it went to: a user who turned to another
// conversation meanwhile stays where they are.
TEST_F(PrivateMessagesServerTest, ASentMessageBringsTheFocusBackOnlyToItsConversation)
{
    std::unique_ptr<PeerClient> carol = showBobsConversationBesideCarols();
    ASSERT_TRUE(carol);
    QLineEdit *field = m_view->messageField();
    QListView *conversations = m_view->conversationsTableView();
    const auto show = [&](qint32 peer) {
        conversations->setCurrentIndex(m_view->conversationsModel()->index(m_view->conversationsModel()->rowOf(peer)));
        ASSERT_EQ(m_view->selectedConversationUserID(), peer);
    };
    const struct
    {
        const char *name;
        bool turnToCarol;
        QWidget *focusAfter;
    } cases[] = {
        {"Bob's conversation still shown", false, field},
        {"Carol's conversation shown meanwhile", true, conversations},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        show(m_bob->userID());
        field->setFocus();
        QTest::keyClicks(field, QString::fromUtf8(c.name));
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(m_view->isSending());
        conversations->setFocus();
        if (c.turnToCarol)
            show(carol->userID());
        // Received, and its completion in: the one of the closing mark comes after it.
        EXPECT_EQ(bobReceives(), QStringList{QString::fromUtf8(c.name)});
        EXPECT_EQ(m_window->focusWidget(), c.focusAfter);
    }
}

// A message on its way as its window goes (sent, then the window closed at
// once): the part that went out leaves the draft kept for the conversation,
// so the next window does not offer it again.
TEST_F(PrivateMessagesServerTest, AMessageSentAsTheWindowGoesLeavesItsDraft)
{
    PrivateMessageDrafts drafts;
    ASSERT_TRUE(showBobsConversationOn(&drafts));
    QLineEdit *field = m_view->messageField();
    QTest::keyClicks(field, QStringLiteral("on its way"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(m_view->isSending());
    QTest::keyClicks(field, QStringLiteral(" and more"));
    m_window.reset();
    ASSERT_TRUE(m_view.isNull());
    EXPECT_EQ(bobReceives(), QStringList{QStringLiteral("on its way")});

    reopen(&drafts);
    m_view->selectConversation(m_bob->userID(), false, false);
    EXPECT_EQ(m_view->messageField()->text(), QStringLiteral(" and more"));
}

// A window that came up behind another (a message arrived while it showed no
// conversation) shows that conversation unread; raising it reads it.
TEST_F(PrivateMessagesServerTest, RaisingAWindowThatCameUpBehindReadsItsConversation)
{
    m_window->present(true);
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    ASSERT_FALSE(m_view->selectedConversationUserID());
    QWidget front;
    front.resize(200, 100);
    front.show();
    front.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&front));

    ASSERT_TRUE(m_bob->sendText(MSGTYPE_USER, m_annID, 0, QStringLiteral("behind")));
    ASSERT_TRUE(waitUntil([&] { return bobsConversation() && !bobsConversation()->messages.isEmpty(); }));
    ASSERT_EQ(m_view->selectedConversationUserID(), m_bob->userID());
    ASSERT_TRUE(bobsConversation()->hasUnreadMessages);

    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    EXPECT_TRUE(waitUntil([&] { return !bobsConversation()->hasUnreadMessages; }));
}

// A message on its way when its window goes, and a new window opened on its
// conversation before the send has completed: the new window sends nothing
// more while it is on its way, and once it has gone the field no longer
// offers it. The peer receives it once.
TEST_F(PrivateMessagesServerTest, AWindowOpenedWhileAMessageIsOnItsWayNeverSendsItAgain)
{
    PrivateMessageDrafts drafts;
    ASSERT_TRUE(showBobsConversationOn(&drafts));
    QTest::keyClicks(m_view->messageField(), QStringLiteral("only once"));
    QTest::keyClick(m_view->messageField(), Qt::Key_Return);

    // Closed and opened again at once: the completion has not come yet.
    reopen(&drafts);
    m_view->selectConversation(m_bob->userID(), false, false);
    m_window->present(true);
    QLineEdit *field = m_view->messageField();
    ASSERT_TRUE(m_view->isSending());
    EXPECT_FALSE(m_view->sendButton()->isEnabled());
    QTest::keyClick(field, Qt::Key_Return);
    m_view->sendCurrentMessage();
    ASSERT_TRUE(waitUntil([&] { return !m_view->isSending(); }));
    EXPECT_EQ(field->text(), QString()) << "a sent text never comes back as a draft";
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(bobReceives(), QStringList{QStringLiteral("only once")});
}

// Sent to Bob, then Carol's conversation shown at once with text that begins
// as the sent one did: the completion takes the sent text from Bob's draft
// alone.
TEST_F(PrivateMessagesServerTest, AConversationChangedWhileASendIsOnItsWayKeepsItsOwnText)
{
    std::unique_ptr<PeerClient> carol = showBobsConversationBesideCarols();
    ASSERT_TRUE(carol);
    QLineEdit *field = m_view->messageField();
    QTest::keyClicks(field, QStringLiteral("Hello"));
    QTest::keyClick(field, Qt::Key_Return);
    m_view->conversationsTableView()->setCurrentIndex(
        m_view->conversationsModel()->index(m_view->conversationsModel()->rowOf(carol->userID())));
    ASSERT_EQ(m_view->selectedConversationUserID(), carol->userID());
    QTest::keyClicks(field, QStringLiteral("Hello Carol, wait"));
    EXPECT_EQ(bobReceives(), QStringList{QStringLiteral("Hello")});
    EXPECT_EQ(field->text(), QStringLiteral("Hello Carol, wait"));

    m_view->conversationsTableView()->setCurrentIndex(
        m_view->conversationsModel()->index(m_view->conversationsModel()->rowOf(m_bob->userID())));
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(receivedBy(*carol), QStringList());
}
