// The private-messages window on snapshots made up for each case:
// conversations and messages, what is spoken, and the drafts.
#include "WindowTestSupport.h"
#include "ui/common/ChannelChatTableCellView.h"
#include "ui/common/FocusKeepingEnabler.h"
#include "ui/common/TypedText.h"
#include "ui/windows/PrivateConversationsModel.h"
#include "ui/windows/PrivateMessageDrafts.h"
#include "ui/windows/PrivateMessagesModel.h"
#include "ui/windows/PrivateMessagesViewController.h"
#include "ui/windows/PrivateMessagesWindowController.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cstring>

namespace {

// Each call draws a random id, so two calls with the same text give two different messages. A test
// that wants one message to persist across snapshots has to keep the returned value and pass it
// again.
PrivateChatMessage message(qint32 peer, const QString &text, bool own = false)
{
    PrivateChatMessage m;
    m.id = QUuid::createUuid();
    // For an own message this is still the other person of the conversation; the own flag changes
    // the sender's name and isOwnMessage, not the peer.
    m.peerUserID = peer;
    m.senderDisplayName = own ? QStringLiteral("Me") : QStringLiteral("Peer %1").arg(peer);
    m.message = text;
    m.isOwnMessage = own;
    // The time is the moment of the call, which the relative time test relies on when it expects
    // the wording for "now".
    m.receivedAt = QDateTime::currentDateTimeUtc();
    return m;
}

// The id is computed from the peer number alone, so conversation(2, ...) built for two snapshots
// has one id and passes for the same conversation, with the same draft. A test that needs another
// identity under the same user id overwrites id afterwards.
PrivateConversation conversation(qint32 peer, const QList<PrivateChatMessage> &messages, bool unread = false,
                                 bool online = true)
{
    PrivateConversation c;
    // One conversation per peer, made up as often as a case needs it.
    c.id = QUuid::createUuidV5(QUuid(), QString::number(peer));
    c.peerUserID = peer;
    c.peerDisplayName = QStringLiteral("Peer %1").arg(peer);
    c.messages = messages;
    c.hasUnreadMessages = unread;
    c.isPeerCurrentlyOnline = online;
    return c;
}

// Leaving out selected gives a snapshot that names no choice, which leaves the window to find its
// own. connectionID is not set here; the tests about reconnections and sends set it themselves
// where they need it.
ConnectedServerSession sessionWith(const QList<PrivateConversation> &conversations,
                                   std::optional<qint32> selected = std::nullopt)
{
    ConnectedServerSession session;
    session.privateConversations = conversations;
    session.selectedPrivateConversationUserID = selected;
    return session;
}

// A window on synthetic snapshots, without a controller.
class PrivateMessagesFixture : public ::testing::Test
{
protected:
    // The preferences are stored in a file inside this test's own temporary directory, so a
    // preference switched on in one test does not reach the next. A failed assertion here keeps
    // the test body from running.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("defaults.ini")));
        m_preferences = std::make_unique<AppPreferencesStore>(*m_defaults);
    }

    // Builds view, window and spy anew, so a test may call it several times; those that do reset
    // m_window first, because m_view is overwritten here. The spy is attached after the view is
    // constructed, so anything announced during construction is not in spoken(), and its count
    // starts at zero with each window.
    void open(const ConnectedServerSession &session, bool show = true, PrivateMessageDrafts *drafts = nullptr)
    {
        m_view = new PrivateMessagesViewController(session, nullptr, *m_preferences, m_announcer, drafts);
        // The provider reads m_active when it is called, so a test can switch the application
        // between active and inactive from one snapshot to the next.
        m_view->setApplicationActiveProvider([this] { return m_active; });
        m_window = std::make_unique<PrivateMessagesWindowController>(m_view);
        m_spoken = std::make_unique<QSignalSpy>(&m_announcer, &AccessibilityAnnouncer::announced);
        if (show)
            m_window->present(true);
    }

    // The texts in the order they were announced since the last open(), taken from the first
    // argument of each signal.
    QStringList spoken() const
    {
        QStringList texts;
        for (const QList<QVariant> &call : *m_spoken)
            texts.append(call.first().toString());
        return texts;
    }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // spy and the window with its view go before the announcer, the preferences and the stored
    // defaults that the view was given.
    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<AppPreferencesStore> m_preferences;
    AccessibilityAnnouncer m_announcer;
    bool m_active = true;
    // Becomes null by itself once the view is destroyed, which is how a test can tell that the
    // view went with its window.
    QPointer<PrivateMessagesViewController> m_view;
    std::unique_ptr<PrivateMessagesWindowController> m_window;
    std::unique_ptr<QSignalSpy> m_spoken;
};

} // namespace

TEST_F(PrivateMessagesFixture, WithoutConversationsNothingIsSelectedAndTheInputIsOff)
{
    open(sessionWith({}));
    EXPECT_FALSE(m_view->selectedConversationUserID());
    // isHidden() looks at the widget's own state and not at that of its parents, so it tells which
    // of the label and the table was chosen.
    EXPECT_FALSE(m_view->emptyLabel()->isHidden());
    EXPECT_TRUE(m_view->messagesTableView()->isHidden());
    EXPECT_FALSE(m_view->messageField()->isEnabled());
    EXPECT_FALSE(m_view->sendButton()->isEnabled());
    EXPECT_TRUE(m_view->messageField()->text().isEmpty());
}

TEST_F(PrivateMessagesFixture, AppendedMessagesAreInsertedAndOtherChangesReload)
{
    open(sessionWith({}));
    // The testers check the model's structure whenever it signals a change, and in Fatal mode an
    // inconsistency ends the run at once. They watch every snapshot applied below.
    QAbstractItemModelTester messagesTester(m_view->messagesModel(),
                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester conversationsTester(m_view->conversationsModel(),
                                                 QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Both spies start after open(), so they count only what the later snapshots cause.
    QSignalSpy inserted(m_view->messagesModel(), &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(m_view->messagesModel(), &QAbstractItemModel::modelReset);

    // The first conversation becomes the selection; its rows are inserted.
    const PrivateChatMessage first = message(2, QStringLiteral("one"));
    m_view->applySession(sessionWith({conversation(2, {first})}), true, false);
    EXPECT_EQ(m_view->selectedConversationUserID(), 2);
    EXPECT_EQ(inserted.size(), 1);
    EXPECT_EQ(reset.size(), 0);
    EXPECT_TRUE(m_view->emptyLabel()->isHidden());
    EXPECT_TRUE(m_view->messageField()->isEnabled());

    const PrivateChatMessage second = message(2, QStringLiteral("two"));
    const PrivateChatMessage third = message(2, QStringLiteral("three"));
    m_view->applySession(sessionWith({conversation(2, {first, second, third})}), true, false);
    // Two messages arrive in one snapshot and are announced as a single insertion. The arguments
    // are parent, first row and last row: with one row already there, the new ones are rows 1 to
    // 2.
    ASSERT_EQ(inserted.size(), 2);
    EXPECT_EQ(inserted.last().at(1).toInt(), 1);
    EXPECT_EQ(inserted.last().at(2).toInt(), 2);
    EXPECT_EQ(reset.size(), 0);

    // The same messages, one in a new state (the server refused it): that
    // row alone changes, and the screen reader keeps its place.
    QSignalSpy changed(m_view->messagesModel(), &QAbstractItemModel::dataChanged);
    // The copy keeps the id of "two", so the model can recognize the row and report it as changed
    // instead of replaced.
    PrivateChatMessage refused = second;
    refused.deliveryError = QStringLiteral("User not found");
    m_view->applySession(sessionWith({conversation(2, {first, refused, third})}), true, false);
    EXPECT_EQ(reset.size(), 0);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.first().at(0).toModelIndex().row(), 1);
    EXPECT_EQ(changed.first().at(1).toModelIndex().row(), 1);
    EXPECT_TRUE(m_view->messagesModel()->index(1).data(Qt::AccessibleTextRole).toString().contains(
        QStringLiteral("User not found")));

    // Another message in an earlier place, or a shorter list: all anew.
    m_view->applySession(sessionWith({conversation(2, {first, message(2, QStringLiteral("other")), third})}), true,
                         false);
    // The count is still three, but the message in the middle has a new id, so this is neither an
    // append nor a change of state and the model resets.
    EXPECT_EQ(reset.size(), 1);
    m_view->applySession(sessionWith({conversation(2, {first})}), true, false);
    // Going from three messages to one is a second reset, although the remaining message was there
    // before.
    EXPECT_EQ(reset.size(), 2);
    EXPECT_EQ(m_view->messagesModel()->rowCount(), 1);
}

TEST_F(PrivateMessagesFixture, OnlyChangedConversationRowsAreRedrawn)
{
    const QList<PrivateConversation> two{conversation(2, {}), conversation(3, {})};
    open(sessionWith(two, 3));
    QSignalSpy reset(m_view->conversationsModel(), &QAbstractItemModel::modelReset);
    QSignalSpy changed(m_view->conversationsModel(), &QAbstractItemModel::dataChanged);
    // Only the unread flag of peer 2 differs from the snapshot before, so one change is expected,
    // for row 0, and peer 3's row is left alone.
    m_view->applySession(sessionWith({conversation(2, {}, true), conversation(3, {})}, 3), true, false);
    EXPECT_EQ(reset.size(), 0);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.first().at(0).toModelIndex().row(), 0);

    // A new order reloads, and the selected conversation is selected again.
    m_view->applySession(sessionWith({conversation(3, {}), conversation(2, {}, true)}, 3), true, false);
    EXPECT_EQ(reset.size(), 1);
    // A model reset clears the view's selection, so it has to be set again by conversation and not
    // by row: peer 3 was in row 1 and is now in row 0.
    const QModelIndexList rows = m_view->conversationsTableView()->selectionModel()->selectedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().row(), 0);
    EXPECT_EQ(m_view->selectedConversationUserID(), 3);

    // The selected conversation is gone: the snapshot's choice, then the first.
    m_view->applySession(sessionWith({conversation(4, {}), conversation(2, {})}, 2), true, false);
    // Peer 3 is missing from this snapshot, which names 2, so 2 wins although 4 is listed first.
    // In the next one 2 is missing too and no choice is named, which leaves the first, 4.
    EXPECT_EQ(m_view->selectedConversationUserID(), 2);
    m_view->applySession(sessionWith({conversation(4, {}), conversation(5, {})}), true, false);
    EXPECT_EQ(m_view->selectedConversationUserID(), 4);
}

// Both texts come from static functions of the model, so no window is opened.
TEST_F(PrivateMessagesFixture, ConversationRowsReadPeerStateUnreadAndPreview)
{
    const PrivateConversation read = conversation(2, {message(2, QStringLiteral("Hello"))});
    EXPECT_EQ(PrivateConversationsModel::rowText(read),
              QStringLiteral("Peer 2\n") + qtTrId("privateMessages.conversation.online") + QStringLiteral(" \u2022 Hello"));
    // This conversation has no message to preview. The state then fills the preview's place as
    // well, which is why %1 stands twice in the expected text: offline, unread, offline.
    const PrivateConversation unread = conversation(3, {}, true, false);
    EXPECT_EQ(PrivateConversationsModel::accessibleText(unread),
              QStringLiteral("Peer 3, %1, %2, %1")
                  .arg(qtTrId("privateMessages.conversation.offline"), qtTrId("privateMessages.conversation.unread")));
}

TEST_F(PrivateMessagesFixture, IncomingMessagesAreSpokenOnlyWhileShownAndActive)
{
    // The window starts with both conversations empty, so every message in the snapshots below is
    // new to it.
    open(sessionWith({conversation(2, {}), conversation(3, {})}, 2));
    const PrivateChatMessage own = message(2, QStringLiteral("mine"), true);
    const PrivateChatMessage inShown = message(2, QStringLiteral("hello"));
    // Two messages are new in the conversation shown, the user's own and the peer's; the one
    // announcement expected is for the peer's.
    m_view->applySession(sessionWith({conversation(2, {own, inShown}), conversation(3, {})}, 2), true, false);
    EXPECT_EQ(spoken(), QStringList{qtTrId("privateMessages.accessibility.messageSpoken").arg("Peer 2", "hello")});

    // Several at once: only the last found; another conversation's wording.
    const PrivateChatMessage a = message(3, QStringLiteral("a"));
    // The text contains a place marker on purpose. It has to be spoken as it was written; filling
    // in the sentence one argument after another could take this %1 for a place still to be
    // filled.
    const PrivateChatMessage b = message(3, QStringLiteral("b %1"));
    m_view->applySession(sessionWith({conversation(2, {own, inShown}), conversation(3, {a, b})}, 2), true, false);
    EXPECT_EQ(spoken().size(), 2);
    EXPECT_EQ(spoken().last(), qtTrId("privateMessages.accessibility.newMessage").arg("Peer 3", "b %1"));

    // Inactive, then hidden: nothing, and those messages are not spoken later.
    m_active = false;
    const PrivateChatMessage c = message(3, QStringLiteral("c"));
    m_view->applySession(sessionWith({conversation(2, {own, inShown}), conversation(3, {a, b, c})}, 2), true, false);
    m_active = true;
    m_window->hide();
    const PrivateChatMessage d = message(3, QStringLiteral("d"));
    m_view->applySession(sessionWith({conversation(2, {own, inShown}), conversation(3, {a, b, c, d})}, 2), true, false);
    m_window->present(true);
    // This is the snapshot that was applied while the window was hidden, now with the window shown
    // and active. Messages c and d already count as seen, so the total stays at two: "hello" and
    // "b %1".
    m_view->applySession(sessionWith({conversation(2, {own, inShown}), conversation(3, {a, b, c, d})}, 2), true, false);
    EXPECT_EQ(spoken().size(), 2);

    // The preference off: nothing.
    m_preferences->updateVoiceOverPrivateMessagesEnabled(false);
    // Shown and active, a peer's message in the conversation on display would be spoken, so the
    // preference is the one thing that keeps it silent.
    const PrivateChatMessage e = message(2, QStringLiteral("e"));
    m_view->applySession(sessionWith({conversation(2, {own, inShown, e}), conversation(3, {a, b, c, d})}, 2), true,
                         false);
    EXPECT_EQ(spoken().size(), 2);

    // On again: the user's own message is never spoken back.
    m_preferences->updateVoiceOverPrivateMessagesEnabled(true);
    const PrivateChatMessage reply = message(3, QStringLiteral("my reply"), true);
    m_view->applySession(sessionWith({conversation(2, {own, inShown, e}), conversation(3, {a, b, c, d, reply})}, 2),
                         true, false);
    EXPECT_EQ(spoken().size(), 2);
}

TEST_F(PrivateMessagesFixture, CopyTakesTheRowUnderTheMenu)
{
    const PrivateChatMessage first = message(2, QStringLiteral("first line"));
    const PrivateChatMessage second = message(2, QStringLiteral("second line"));
    open(sessionWith({conversation(2, {first, second})}));
    QListView *messages = m_view->messagesTableView();
    // The current row and the row under the mouse differ, so the clipboard tells which of them the
    // menu used.
    messages->setCurrentIndex(m_view->messagesModel()->index(1));
    const QRect firstRow = messages->visualRect(m_view->messagesModel()->index(0));
    ASSERT_TRUE(firstRow.isValid());
    // visualRect() answers in the viewport's coordinates, while the event goes to the list view
    // itself, so the point is mapped before it is sent.
    const QPoint local = messages->viewport()->mapTo(messages, firstRow.center());
    QContextMenuEvent event(QContextMenuEvent::Mouse, local, messages->mapToGlobal(local));
    QApplication::sendEvent(messages, &event);
    // The menu is a popup: it is open now, without a loop of its own.
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    // The test expects Copy to be the first action; an action placed before it in the menu would
    // be triggered instead.
    menu->actions().first()->trigger();
    menu->close();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("first line"));

    // From the keyboard: Copy takes the current row.
    messages->setFocus();
    // Row 1 is still the current row after the menu, so the shortcut replaces "first line" with
    // "second line" on the clipboard.
    QTest::keyClick(messages, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("second line"));
}

TEST_F(PrivateMessagesFixture, RelativeTimesRefreshWhileThePreferenceIsOn)
{
    // Opened without being shown, so that the short interval is in place before the window first
    // appears.
    open(sessionWith({conversation(2, {message(2, QStringLiteral("x"))})}), false);
    m_view->setRelativeTimestampIntervalMs(30);
    m_window->present(true);
    // With the preference untouched the timer does not run, so the later check proves that the
    // preference started it.
    EXPECT_FALSE(m_view->isRelativeTimestampTimerActive());

    m_preferences->updateUseRelativeTimestamps(true);
    m_window->hide();
    m_window->present(true);
    EXPECT_TRUE(m_view->isRelativeTimestampTimerActive());
    QSignalSpy refreshed(m_view->messagesModel(), &QAbstractItemModel::dataChanged);
    // No snapshot is applied here, so the change signal comes from the timer. The interval is 30
    // ms; the two seconds leave room for a slow machine.
    ASSERT_TRUE(refreshed.wait(2000));
    EXPECT_EQ(m_view->messagesModel()->index(0).data(ChannelChatTableCellView::TimeRole).toString(),
              qtTrId("connectedServer.time.now"));

    m_preferences->updateUseRelativeTimestamps(false);
    // Here the window stays open: switching the preference off has to stop the timer without
    // hiding and showing again.
    ASSERT_TRUE(waitUntil([&] { return !m_view->isRelativeTimestampTimerActive(); }, 2000));
}

// Whatever the reason a private message failed ends with, one full stop is
// heard between it and the words that say where its text is.
TEST(PrivateMessagesNotDeliveredTest, OneFullStopIsHeardAfterTheReason)
{
    using Place = PrivateMessagesViewController::UndeliveredTextPlace;
    // Each reason is paired with what should be left of it inside a longer sentence: the closing
    // mark is dropped, and so is a blank after it, so "Anyone there? " becomes "Anyone there". A
    // reason without a mark at its end is unchanged.
    const struct
    {
        const char *reason;
        const char *words; // before the full stop of the sentence around it
    } reasons[] = {
        {"User not found", "User not found"},
        {"The connection to the server failed.", "The connection to the server failed"},
        {"Not allowed!", "Not allowed"},
        {"Anyone there? ", "Anyone there"},
    };
    const std::pair<Place, const char *> places[] = {
        {Place::messageField, "privateMessages.notDelivered.textInField"},
        {Place::draft, "privateMessages.notDelivered.textInDraft"},
        {Place::conversation, "privateMessages.notDelivered.textInConversation"},
    };
    const QString bob = QStringLiteral("Bob");
    for (const auto &r : reasons) {
        SCOPED_TRACE(r.reason);
        const QString reason = QString::fromUtf8(r.reason);
        // Every reason is tried with every place, twelve sentences in all. Comparing std::string
        // lets a failure print the text in readable form.
        for (const auto &[place, key] : places)
            EXPECT_EQ(PrivateMessagesViewController::notDeliveredText(bob, reason, place).toStdString(),
                      qtTrId(key).arg(bob, QString::fromUtf8(r.words)).toStdString());
        // Where nothing follows it, the reason ends what is said as it is.
        EXPECT_EQ(PrivateMessagesViewController::notDeliveredText(bob, reason, Place::nowhere).toStdString(),
                  qtTrId("privateMessages.notDelivered").arg(bob, reason).toStdString());
    }
}

TEST_F(PrivateMessagesFixture, TabOrderAndNames)
{
    const PrivateChatMessage hello = message(2, QStringLiteral("hello"));
    open(sessionWith({conversation(2, {hello}, true)}));
    QAccessibleInterface *conversations = QAccessible::queryAccessibleInterface(m_view->conversationsTableView());
    ASSERT_EQ(conversations->childCount(), 1);
    // The expected name is worked out from the session the view holds, so this checks that the
    // list's accessible child carries the model's text and not how that text is worded.
    EXPECT_EQ(conversations->child(0)->text(QAccessible::Name),
              PrivateConversationsModel::accessibleText(m_view->session().privateConversations.first()));
    QAccessibleInterface *messages = QAccessible::queryAccessibleInterface(m_view->messagesTableView());
    ASSERT_EQ(messages->childCount(), 1);
    EXPECT_EQ(messages->child(0)->text(QAccessible::Name),
              qtTrId("privateMessages.row.accessibilityLabel")
                  .arg(QStringLiteral("Peer 2"), QStringLiteral("hello"),
                       m_view->messagesModel()->index(0).data(ChannelChatTableCellView::TimeRole).toString()));
    // With an empty field the send button is disabled, and a disabled widget is skipped by Tab.
    // Some text has to be there for the button to be the stop after the field.
    m_view->messageField()->setText(QStringLiteral("x"));
    EXPECT_EQ(nextTabStop(m_view->conversationsTableView()), m_view->messagesTableView());
    EXPECT_EQ(nextTabStop(m_view->messagesTableView()), m_view->messageField());
    EXPECT_EQ(nextTabStop(m_view->messageField()), m_view->sendButton());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(m_view->messageField())->text(QAccessible::Name),
              qtTrId("privateMessages.input.accessibilityLabel"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(m_view->conversationsTableView())->text(QAccessible::Name),
              qtTrId("privateMessages.conversations.accessibilityLabel"));
    EXPECT_EQ(m_window->windowTitle(), qtTrId("privateMessages.window.title"));
}

// What is typed stays with the conversation it was typed in, whichever way
// the conversation shown changes: the field shows each conversation's own
// draft, cursor at its end, as typed text, and never another's.
TEST_F(PrivateMessagesFixture, EachConversationKeepsItsDraftWhateverChangesTheOneShown)
{
    const QList<PrivateConversation> both{conversation(2, {}), conversation(3, {})};
    struct Change
    {
        const char *name;
        std::function<void(qint32 peer)> show;
    };
    // The lambdas use m_view when they are called, so the same three ways of switching work on the
    // new window that each round opens.
    const QList<Change> changes{
        {"the user's choice in the list",
         [&](qint32 peer) {
             m_view->conversationsTableView()->setCurrentIndex(
                 m_view->conversationsModel()->index(m_view->conversationsModel()->rowOf(peer)));
         }},
        {"the shell's choice", [&](qint32 peer) { m_view->selectConversation(peer, false, false); }},
        {"a snapshot without the conversation shown",
         [&](qint32 peer) {
             // The first snapshot lacks the conversation shown, so the window moves to peer. The
             // second brings both back without naming a choice, and the window stays on peer
             // because it is still there.
             m_view->applySession(sessionWith({conversation(peer, {})}), true, false);
             m_view->applySession(sessionWith(both), true, false);
         }},
    };
    for (const Change &change : changes) {
        SCOPED_TRACE(change.name);
        // No draft store is passed in, and the exact comparison with "to two" below would fail if
        // text from the round before were still around.
        open(sessionWith(both, 2));
        QLineEdit *field = m_view->messageField();
        QTest::keyClicks(field, QStringLiteral("to two"));
        change.show(3);
        ASSERT_EQ(m_view->selectedConversationUserID(), 3);
        EXPECT_EQ(field->text(), QString());
        EXPECT_TRUE(field->isEnabled());
        EXPECT_FALSE(m_view->sendButton()->isEnabled());
        QTest::keyClicks(field, QStringLiteral("to three"));

        change.show(2);
        ASSERT_EQ(m_view->selectedConversationUserID(), 2);
        EXPECT_EQ(field->text(), QStringLiteral("to two"));
        EXPECT_EQ(field->cursorPosition(), field->text().size());
        EXPECT_TRUE(m_view->sendButton()->isEnabled());
        change.show(3);
        EXPECT_EQ(field->text(), QStringLiteral("to three"));

        // Emptied by the user, the draft is gone.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        // Leaving the conversation and coming back shows that emptying the field reached the draft
        // too; otherwise "to three" would appear again.
        change.show(2);
        change.show(3);
        EXPECT_EQ(field->text(), QString());
        // The window is destroyed here, so the next round's open() starts without an earlier view.
        m_window.reset();
    }
}

// The window goes (the window manager's close lets it go); the drafts given
// to it stay for the next window. They belong to their conversations: a
// reconnection that keeps a conversation keeps its draft and the window on
// it, whatever user id its peer comes back under; a new connection's
// conversations are others, whose user ids may name other people.
TEST_F(PrivateMessagesFixture, DraftsOutliveTheWindowAndFollowTheirConversation)
{
    PrivateMessageDrafts drafts;
    const ConnectedServerSession session = sessionWith({conversation(2, {}), conversation(3, {})}, 2);
    open(session, true, &drafts);
    QTest::keyClicks(m_view->messageField(), QStringLiteral("unsent words"));
    m_window->close();
    m_window.reset();
    // The view went with its window, so the text found by the next window can only come from
    // drafts, which the test owns.
    ASSERT_TRUE(m_view.isNull());

    open(session, true, &drafts);
    QLineEdit *field = m_view->messageField();
    EXPECT_EQ(field->text(), QStringLiteral("unsent words"));
    EXPECT_EQ(field->cursorPosition(), field->text().size());
    m_view->selectConversation(3, false, false);
    EXPECT_EQ(field->text(), QString());
    m_view->selectConversation(2, false, false);

    // Reconnected: the peers wait under keys of their own, then come back
    // under new ids, one of them the other's old one; the other conversation
    // is now listed first.
    for (const QList<qint32> &peers : {QList<qint32>{-1, -2}, QList<qint32>{3, 12}}) {
        // Each round starts from the original session, so the conversations keep their ids while
        // the connection and the peers' user ids change. In the second round the conversation with
        // Peer 2 comes back under 3, which used to be the other peer's id.
        ConnectedServerSession reconnected = session;
        reconnected.connectionID = QUuid::createUuid();
        reconnected.privateConversations[0].peerUserID = peers[0];
        reconnected.privateConversations[1].peerUserID = peers[1];
        // The swap puts the conversation with Peer 2 second, and the snapshot names no choice. A
        // window that went by the old user id, or took the first row, would show the wrong
        // conversation.
        reconnected.privateConversations.swapItemsAt(0, 1);
        reconnected.selectedPrivateConversationUserID.reset();
        // One character is typed before each reconnection, so two rounds leave "unsent words!!".
        // The check inside the loop compares the first 12 characters, the length of "unsent
        // words", because the number of marks grows.
        QTest::keyClicks(field, QStringLiteral("!"));
        m_view->applySession(reconnected, true, false);
        EXPECT_EQ(m_view->selectedConversationUserID(), peers[0]);
        EXPECT_EQ(m_view->conversationLabel()->text(), QStringLiteral("Peer 2"));
        EXPECT_EQ(field->text().left(12), QStringLiteral("unsent words"));
    }
    EXPECT_EQ(field->text(), QStringLiteral("unsent words!!"));

    ConnectedServerSession next = session;
    next.connectionID = QUuid::createUuid();
    // New ids make these different conversations although the peers are again 2 and 3. The draft
    // must not turn up under user id 2, because it is kept by conversation id.
    for (PrivateConversation &other : next.privateConversations)
        other.id = QUuid::createUuid();
    m_view->applySession(next, true, false);
    m_view->selectConversation(2, false, false);
    EXPECT_EQ(field->text(), QString());
}

// Minimized, the window turns to a new sender before any snapshot holds the
// sender's conversation: for that moment no conversation is shown and the
// field is emptied, but the draft of the one left stays for it.
TEST_F(PrivateMessagesFixture, ASelectionAheadOfItsConversationKeepsTheDraftOfTheOneLeft)
{
    const PrivateConversation two = conversation(2, {message(2, QStringLiteral("hi"))});
    open(sessionWith({two}, 2));
    QLineEdit *field = m_view->messageField();
    QTest::keyClicks(field, QStringLiteral("half an answer"));
    m_window->showMinimized();

    m_view->applySession(sessionWith({two}, 2), true, false);
    // The session holds only the conversation with peer 2 at this point, so the selection points
    // to one that does not exist yet.
    m_view->selectConversation(3, false, false);
    EXPECT_EQ(field->text(), QString());
    EXPECT_FALSE(FocusKeepingEnabler::isEnabled(field));
    // The new conversation is listed first, so the one left moves to row 1, which is the row
    // chosen further down.
    m_view->applySession(sessionWith({conversation(3, {message(3, QStringLiteral("psst"))}), two}, 3), true, false);
    EXPECT_EQ(m_view->selectedConversationUserID(), 3);
    EXPECT_EQ(field->text(), QString());
    EXPECT_TRUE(field->isEnabled());

    m_window->showNormal();
    m_view->conversationsTableView()->setCurrentIndex(m_view->conversationsModel()->index(1));
    ASSERT_EQ(m_view->selectedConversationUserID(), 2);
    EXPECT_EQ(field->text(), QStringLiteral("half an answer"));
}

// Own messages the server refused come back to the user once each: the text
// becomes its conversation's draft again where that draft is blank, never
// over what the user typed; a new connection starts afresh.
TEST_F(PrivateMessagesFixture, RefusedMessagesComeBackOnceAndOnlyWhereNothingIsTyped)
{
    // Builds an own message that carries a delivery error, which is the combination
    // takeUndelivered() is expected to pick up.
    const auto refused = [](qint32 peer, const QString &text) {
        PrivateChatMessage m = message(peer, text, true);
        m.deliveryError = QStringLiteral("User not found");
        return m;
    };
    const PrivateChatMessage first = refused(2, QStringLiteral("first"));
    const PrivateChatMessage second = refused(2, QStringLiteral("second"));
    const PrivateChatMessage toThree = refused(3, QStringLiteral("to three"));
    // A peer's message with an error must not be returned as undelivered. Likewise "taken" below
    // is an own message without an error and has to be left out, so three of the five messages
    // remain.
    PrivateChatMessage theirs = message(3, QStringLiteral("theirs"));
    theirs.deliveryError = QStringLiteral("odd");
    ConnectedServerSession session = sessionWith(
        {conversation(2, {message(2, QStringLiteral("taken"), true), first, second}), conversation(3, {theirs, toThree})});
    session.connectionID = QUuid::createUuid();

    PrivateMessageDrafts drafts;
    const QUuid two = session.privateConversations[0].id;
    const QUuid three = session.privateConversations[1].id;
    // Two spaces count as blank, so a returned text may replace them; the words typed for the
    // other conversation may not be replaced.
    drafts.setText(two, QStringLiteral("  "));
    drafts.setText(three, QStringLiteral("typed meanwhile"));
    open(session, true, &drafts);
    QSignalSpy changed(&drafts, &PrivateMessageDrafts::textChanged);
    // The results follow the order of conversations and messages. "first" goes into the blank
    // draft, "second" then finds "first" there, and "to three" finds what was typed, so all three
    // are reported but only one is put back.
    const QList<PrivateMessageDrafts::Undelivered> taken = drafts.takeUndelivered(session);
    ASSERT_EQ(taken.size(), 3);
    EXPECT_EQ(taken.at(0).text, QStringLiteral("first"));
    EXPECT_TRUE(taken.at(0).isBackInDraft);
    EXPECT_EQ(taken.at(0).reason, QStringLiteral("User not found"));
    EXPECT_EQ(taken.at(0).peerDisplayName, QStringLiteral("Peer 2"));
    EXPECT_EQ(taken.at(1).text, QStringLiteral("second"));
    EXPECT_FALSE(taken.at(1).isBackInDraft) << "the first one's text stands in the draft now";
    EXPECT_EQ(taken.at(2).text, QStringLiteral("to three"));
    EXPECT_FALSE(taken.at(2).isBackInDraft);
    EXPECT_EQ(drafts.text(two), QStringLiteral("first"));
    EXPECT_EQ(drafts.text(three), QStringLiteral("typed meanwhile"));
    // Three messages were taken, but one draft changed, so there is one signal.
    EXPECT_EQ(changed.size(), 1);
    // The window shows conversation 2: its field follows the draft.
    ASSERT_EQ(m_view->selectedConversationUserID(), 2);
    EXPECT_EQ(m_view->messageField()->text(), QStringLiteral("first"));
    EXPECT_TRUE(m_view->sendButton()->isEnabled());

    EXPECT_TRUE(drafts.takeUndelivered(session).isEmpty()) << "each refusal is told once";
    // Clearing the field makes the draft blank again, the condition under which a text was put
    // back before. The second call must still return nothing, so what was already told is
    // remembered apart from the draft.
    m_view->messageField()->clear();
    EXPECT_TRUE(drafts.takeUndelivered(session).isEmpty()) << "nor given back twice";
    EXPECT_EQ(m_view->messageField()->text(), QString());

    ConnectedServerSession reconnected = session;
    // A different connection id with the same messages does not bring the refusals up again.
    reconnected.connectionID = QUuid::createUuid();
    EXPECT_TRUE(drafts.takeUndelivered(reconnected).isEmpty()) << "a reconnection keeps the conversations as they were";
}

// A send completes after the conversation shown changed: it touches its own
// conversation's draft, and no other, whichever text the other holds.
TEST_F(PrivateMessagesFixture, ACompletedSendTrimsOnlyTheDraftOfItsPeer)
{
    ConnectedServerSession session = sessionWith({conversation(2, {}), conversation(3, {})}, 2);
    session.connectionID = QUuid::createUuid();
    const QUuid two = session.privateConversations[0].id;
    const QUuid three = session.privateConversations[1].id;
    PrivateMessageDrafts drafts;
    open(session, true, &drafts);
    QLineEdit *field = m_view->messageField();
    QTest::keyClicks(field, QStringLiteral("Hello"));
    // The number returned identifies this send and has to be passed to finishSending(). There is
    // no controller here, so the test plays both ends of the send itself.
    const quint64 hello = drafts.beginSending(two, QStringLiteral("Hello"));
    EXPECT_TRUE(m_view->isSending());
    EXPECT_EQ(field->text(), QString()) << "the text leaves the field as it goes";
    EXPECT_FALSE(m_view->sendButton()->isEnabled());
    m_view->selectConversation(3, false, false);
    EXPECT_FALSE(m_view->isSending()) << "the send is the other conversation's";
    // This text begins with the very word being sent to peer 2, so removing sent text from
    // whatever the field shows would be noticed as " three".
    QTest::keyClicks(field, QStringLiteral("Hello three"));
    EXPECT_TRUE(m_view->sendButton()->isEnabled());

    // The send ends while conversation 3 is on display; the conversation's id decides which draft
    // is touched, not the selection.
    EXPECT_EQ(drafts.finishSending(two, hello, true), PrivateMessageDrafts::SendOutcome::sent);
    EXPECT_EQ(field->text(), QStringLiteral("Hello three"));
    EXPECT_EQ(drafts.text(three), QStringLiteral("Hello three"));
    EXPECT_EQ(drafts.text(two), QString());
    m_view->selectConversation(2, false, false);
    EXPECT_EQ(field->text(), QString());

    // A send that failed gives its text back.
    QTest::keyClicks(field, QStringLiteral("again"));
    const quint64 again = drafts.beginSending(two, QStringLiteral("again"));
    // Nothing was typed since the text left, so the failed send may put it back, and the field of
    // the conversation shown follows.
    EXPECT_EQ(drafts.finishSending(two, again, false), PrivateMessageDrafts::SendOutcome::backInDraft);
    EXPECT_EQ(field->text(), QStringLiteral("again"));
    EXPECT_FALSE(m_view->isSending());
}

// A window opened or closed while a message is on its way: closing it says
// that a draft was kept exactly when one stays, whether the message goes or
// not; one that did not go comes back where nothing else stands.
TEST_F(PrivateMessagesFixture, ClosingSaysADraftWasKeptOnlyWhenOneStaysAfterTheSend)
{
    // Each case gives the text being sent, if there is one, what the field holds when the window
    // closes, whether the send succeeds, and the draft that must remain. "Hello" with "  " typed
    // after it ends as "  " when it went out and as "Hello" when it did not.
    const struct
    {
        const char *name;
        std::optional<const char *> onItsWay;
        const char *typedAfterReturn;
        bool wentOut;
        const char *left;
    } cases[] = {
        {"nothing on its way", std::nullopt, "Hello", true, "Hello"},
        {"the draft is on its way", "Hello", "", true, ""},
        {"blanks typed after Return", "Hello", "  ", true, "  "},
        {"more typed after Return", "Hello", " and more", true, " and more"},
        {"other text typed after Return", "Hello", "Goodbye", true, "Goodbye"},
        {"on its way, not delivered", "Hello", "", false, "Hello"},
        {"blanks typed, not delivered", "Hello", "  ", false, "Hello"},
        {"other text typed, not delivered", "Hello", "Goodbye", false, "Goodbye"},
    };
    ConnectedServerSession session = sessionWith({conversation(2, {})}, 2);
    session.connectionID = QUuid::createUuid();
    const QUuid two = session.privateConversations[0].id;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases use the same conversation id, so each needs a store of its own to start
        // without a draft or a send left from the case before.
        PrivateMessageDrafts drafts;
        quint64 sendID = 0;
        if (c.onItsWay)
            sendID = drafts.beginSending(two, QString::fromUtf8(*c.onItsWay));
        // This comes after beginSending(), which empties the draft, so it stands for typing that
        // happened while the message was already on its way.
        drafts.setText(two, QString::fromUtf8(c.typedAfterReturn));
        open(session, true, &drafts);
        ASSERT_EQ(m_view->messageField()->text(), QString::fromUtf8(c.typedAfterReturn));
        m_view->announceKeptDraft();
        const bool toldKept = spoken().contains(qtTrId("privateMessages.draft.kept").arg(QStringLiteral("Peer 2")));
        // The expectation depends on the typed text alone, with blanks counted as nothing; how the
        // send ends is not known yet when the window closes.
        EXPECT_EQ(toldKept, !QString::fromUtf8(c.typedAfterReturn).trimmed().isEmpty());
        m_window.reset();

        // The window is gone by now, so the result has to reach the draft without it. In the case
        // with nothing on its way the number is 0, and "Hello" has to stay as typed.
        drafts.finishSending(two, sendID, c.wentOut);
        EXPECT_EQ(drafts.text(two), QString::fromUtf8(c.left));
    }
}

// A message on its way from a conversation that a reconnection folds into the
// kept one with the same person: the kept conversation shows it going, and a
// refusal gives its text back into the kept conversation's field.
TEST_F(PrivateMessagesFixture, AMessageOnItsWayWhenItsConversationIsFoldedComesBackInTheKeptOne)
{
    // The kept conversation waits under -1 with its peer offline, and gets a random id so that it
    // is clearly distinct from the one started with peer 2.
    PrivateConversation kept = conversation(-1, {message(-1, QStringLiteral("before"))}, false, false);
    kept.id = QUuid::createUuid();
    const PrivateConversation started = conversation(2, {});
    ConnectedServerSession session = sessionWith({kept, started}, 2);
    PrivateMessageDrafts drafts;
    open(session, true, &drafts);
    QLineEdit *field = m_view->messageField();
    QTest::keyClicks(field, QStringLiteral("are you there?"));
    const quint64 going = drafts.beginSending(started.id, QStringLiteral("are you there?"));

    kept.peerUserID = 2;
    kept.isPeerCurrentlyOnline = true;
    // The kept conversation now has peer 2 and lists the id of the started one, which is what ties
    // the message on its way to it.
    kept.foldedConversationIDs = {started.id};
    session = sessionWith({kept}, 2);
    // The drafts learn of the fold before the window gets the snapshot, so the send is already
    // filed under the kept conversation when the window turns to it.
    drafts.followFolds(session);
    m_view->applySession(session, true, false);
    EXPECT_TRUE(m_view->isSending());
    EXPECT_TRUE(drafts.isSending(kept.id));

    // The send is finished under the id it began with, which no conversation in the session has
    // any more. The store has to lead it to the kept conversation, whose blank draft takes the
    // text back.
    EXPECT_EQ(drafts.finishSending(started.id, going, false), PrivateMessageDrafts::SendOutcome::backInDraft);
    EXPECT_EQ(field->text().toStdString(), "are you there?");
    EXPECT_EQ(drafts.text(kept.id).toStdString(), "are you there?");
    EXPECT_FALSE(m_view->isSending());
}
