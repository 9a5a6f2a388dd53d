/*
 * Checks how the connected-server view shows its channel tree, reacts to keys and row actions, and
 * speaks changes, through what a user or a screen reader would meet. Most tests let peer clients
 * join first, then sign ann in with connectAndShow and wait until a snapshot with the needed users
 * has reached the view. Others cut the routing by setting m_routing->view to null and pass edited
 * copies of a session to applySession, so that the order and timing of snapshots are under the
 * test's control. Server changes arrive asynchronously, so results are polled with waitForView or
 * waitUntil, while silence is checked by letting a fixed time run out.
 */
#include "ConnectedViewFixture.h"

#include "ui/common/MeasuredRowsTableView.h"
#include "ui/main/AudioGainControlView.h"
#include "ui/main/ConnectedServerOutlineView.h"
#include "ui/main/ServerTreeModel.h"

#include "support/SpeechLog.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

namespace {

// Adds nothing to the fixture but a suite name of its own; the m_ members and helpers such as
// peer, channelRow and userRow are inherited. GoogleTest builds a new fixture object for each
// test, so no selection, spy or session carries over from one to the next.
class ConnectedServerViewTreeTest : public ConnectedViewFixture
{
};

// Walks the rows from the top as the tree lays them out: indexBelow steps into expanded parents
// and passes over the children of collapsed ones. Rows scrolled out of the viewport are still
// included. An empty model gives an empty list, because the first index is already invalid.
QStringList displayedRowTexts(QTreeView *view)
{
    QStringList texts;
    for (QModelIndex index = view->model()->index(0, 0); index.isValid(); index = view->indexBelow(index))
        texts.append(index.data(Qt::AccessibleTextRole).toString());
    return texts;
}

} // namespace

TEST_F(ConnectedServerViewTreeTest, FirstDisplayShowsTheTreeWithTheCurrentChannelSelectedAndFocused)
{
    const auto bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    // The peers are in their channels before ann connects, so the tree's first display already has
    // to cope with occupied channels.
    ASSERT_TRUE(bob->joinPath(QStringLiteral("/Lobby/")));
    const auto carol = peer(QStringLiteral("carol"), QStringLiteral("carolpw"), QStringLiteral("Carol"));
    ASSERT_TRUE(carol->joinPath(QStringLiteral("/Secret/"), QStringLiteral("sesame")));
    connectAndShow(QStringLiteral("ann"), QStringLiteral("annpw"));
    // Two users are bob and ann. The wait is needed before users[0] and users[1] are read below,
    // and the null check covers snapshots in which the current channel can't be found yet.
    ASSERT_TRUE(waitForView([](const ConnectedServerSession &session) {
        const auto lobby = ConnectedServerSession::findChannel(session.currentChannelID, session.rootChannels);
        return lobby && lobby->users.size() == 2;
    }));
    // The tester checks the model at once and again on its later signals; in Fatal mode an
    // inconsistency ends the test program instead of being logged.
    QAbstractItemModelTester tester(view()->treeModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);

    ConnectedServerOutlineView *tree = view()->outlineView();
    // lobby and root are copies, so the expected texts keep their values even if another snapshot
    // arrives while the rows are compared.
    const ConnectedServerChannel lobby =
        *ConnectedServerSession::findChannel(channelID(QStringLiteral("Lobby")), view()->session().rootChannels);
    const ConnectedServerChannel root = view()->session().rootChannels.first();
    // The root with its two channels; Lobby, the current channel, open with its
    // users; Secret closed.
    const QStringList expected = {
        ServerTreeModel::accessibilityText(ServerTreeNode{root}),
        ServerTreeModel::accessibilityText(ServerTreeNode{lobby}),
        ServerTreeModel::visualUserText(lobby.users[0]),
        ServerTreeModel::visualUserText(lobby.users[1]),
        ServerTreeModel::accessibilityText(ServerTreeNode{root.children[1]}),
    };
    // The same five texts are expected from the tree's own layout and from its accessible rows, so
    // what is seen and what is read out can't drift apart in content or order.
    EXPECT_EQ(displayedRowTexts(tree), expected);
    EXPECT_EQ(accessibleRowNames(tree), expected);
    // The number in brackets is the channel's user count: 2 for bob and ann in Lobby, 1 for carol
    // in Secret. Just the start is compared, so further text may follow the suffix.
    EXPECT_TRUE(expected[1].startsWith(QStringLiteral("Lobby (2), ") + qtTrId("connectedServer.channel.currentSuffix")));
    EXPECT_TRUE(expected[4].startsWith(QStringLiteral("Secret (1), ")
                                       + qtTrId("connectedServer.channel.passwordProtectedSuffix")));
    EXPECT_EQ(channelRow(QStringLiteral("Lobby")).data(Qt::ToolTipRole).toString(), expected[1]);

    QAccessibleInterface *rows = QAccessible::queryAccessibleInterface(tree);
    EXPECT_EQ(rows->role(), QAccessible::Tree);
    EXPECT_FALSE(rows->text(QAccessible::Name).isEmpty());
    // Levels count from 1 at the root: root 1, Lobby 2, a user in Lobby 3. The child numbers are
    // positions in the expected list, which makes child 4 Secret, after the two users.
    EXPECT_EQ(AccessibleItemRows::levelOfRow(rows->child(0)), 1);
    EXPECT_EQ(AccessibleItemRows::levelOfRow(rows->child(1)), 2);
    EXPECT_EQ(AccessibleItemRows::levelOfRow(rows->child(2)), 3);
    EXPECT_TRUE(rows->child(1)->state().expanded);
    // Secret has carol in it but none of its rows are displayed, so it has to report itself as
    // collapsed.
    EXPECT_TRUE(rows->child(4)->state().collapsed);

    EXPECT_EQ(view()->currentSelectionKey(),
              ConnectedServerViewController::SelectionKey::channel(channelID(QStringLiteral("Lobby"))));
    EXPECT_TRUE(tree->hasFocus());
    // The menu state has to follow the first display too, without the user having selected
    // anything.
    EXPECT_TRUE(m_menuState->isInChannel());
    EXPECT_TRUE(m_menuState->hasSelectedChannel());
}

// The current channel's row is scrolled into view with the rows above it, the
// top row included when both fit: also when the tree had no size yet as it was
// filled, and then took the window's.
TEST_F(ConnectedServerViewTreeTest, TheSelectedRowShowsWithTheTopRowWhenBothFit)
{
    // Holds the clients beyond the loop body; a peer destroyed at the end of its round would no
    // longer be there to fill Lobby with rows.
    std::vector<std::unique_ptr<PeerClient>> peers;
    for (const char *name : {"bob", "carol", "admin"}) {
        const QString username = QString::fromLatin1(name);
        peers.push_back(peer(username, username + QStringLiteral("pw"), username));
        ASSERT_TRUE(peers.back()->joinPath(QStringLiteral("/Lobby/")));
    }
    // A window where not every row fits.
    connectAndShow(QStringLiteral("ann"), QStringLiteral("annpw"), QStringLiteral("/Lobby/"), QSize(760, 640));
    // The three peers and ann. value(0) yields an empty default where a channel is missing, so an
    // incomplete session fails this check instead of reading out of range.
    ASSERT_EQ(view()->session().rootChannels.value(0).children.value(0).users.size(), 4);
    ConnectedServerOutlineView *tree = view()->outlineView();
    // Lays the window out completely before anything is measured. Layout requests are delivered
    // first, then the remaining events; handling these can post new layout requests, hence several
    // rounds.
    const auto settle = [] {
        for (int round = 0; round < 3; ++round) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
    };
    // The whole row has to lie inside the viewport; one cut off at the edge does not count as
    // shown.
    const auto shows = [tree](const QModelIndex &row) { return tree->viewport()->rect().contains(tree->visualRect(row)); };
    // Filled again, as on connecting, while the tree has room for a row and a
    // half (as before the window lays the view out); then it takes its size.
    const int minimum = tree->minimumHeight();
    // Leaves the viewport 40 pixels high, whatever the frame and other parts around it take. With
    // a tree of 300 and a viewport of 290, the fixed height becomes 300 - 290 + 40 = 50.
    tree->setFixedHeight(tree->height() - tree->viewport()->height() + 40);
    settle();
    view()->applySession(view()->session(), false);
    // setFixedHeight had set both limits, so both have to be put back; with the maximum left in
    // place the tree would stay at its small height and the window could not stretch it.
    tree->setMinimumHeight(minimum);
    tree->setMaximumHeight(QWIDGETSIZE_MAX);
    settle();
    // These checks make sure the situation is the intended one: the tree has grown again, Lobby is
    // current, and there is something to scroll. Without a scroll range the expectations below
    // would hold whatever the view did.
    ASSERT_GT(tree->viewport()->height(), 100);
    ASSERT_EQ(tree->currentIndex(), channelRow(QStringLiteral("Lobby")));
    ASSERT_GT(tree->verticalScrollBar()->maximum(), 0) << "every row fits: nothing to check";
    EXPECT_TRUE(shows(tree->currentIndex()));
    // Taken after the refill: a reset model's old indexes point at freed rows.
    EXPECT_TRUE(shows(view()->treeModel()->index(0, 0)));

    // Once the user moved in the tree, a change of size leaves the rows where they are.
    tree->setFocus();
    // End makes the last displayed row current and scrolls down to it, which counts as the user's
    // own move in the tree.
    QTest::keyClick(tree, Qt::Key_End);
    const int scrolled = tree->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);
    // Ten pixels lower than before: enough to cause a resize, yet little enough for the current
    // row to stay in view at the same scroll position.
    m_window->resize(760, 630);
    settle();
    EXPECT_EQ(tree->verticalScrollBar()->value(), scrolled);
    EXPECT_TRUE(shows(tree->currentIndex()));
}

TEST_F(ConnectedServerViewTreeTest, SnapshotsKeepSelectionExpansionAndChangeOnlyWhatChanged)
{
    const auto bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    ASSERT_TRUE(bob->joinPath(QStringLiteral("/Lobby/")));
    connectAndShow(QStringLiteral("ann"), QStringLiteral("annpw"));
    // A user ID above 0 means the session knows the user. The lambda ignores its argument because
    // userID looks the name up itself.
    ASSERT_TRUE(waitForView([&](const ConnectedServerSession &) { return userID(QStringLiteral("bob")) > 0; }));
    ConnectedServerOutlineView *tree = view()->outlineView();
    // Secret is not the current channel and would be closed, so its being open is a choice of the
    // user that later snapshots must not undo.
    tree->expand(channelRow(QStringLiteral("Secret")));
    ASSERT_TRUE(view()->selectNode(ConnectedServerViewController::SelectionKey::user(userID(QStringLiteral("bob")))));
    // A persistent index moves along with its row when others are inserted or removed, and turns
    // invalid if the model is reset. A plain index could end up pointing at a different row.
    const QPersistentModelIndex bobRow = userRow(QStringLiteral("bob"));
    // Created after the expansion and selection, so the counts cover just the changes that follow.
    ModelSignals spies(view()->treeModel());

    // bob's status changes: his row alone, in place; the screen reader stays on it.
    ASSERT_TRUE(bob->command(TT_DoChangeStatus(bob->instance(), STATUSMODE_AWAY, "lunch")));
    // The status message is part of the row's text, so the text itself shows when the new status
    // has arrived in the model.
    ASSERT_TRUE(waitUntil([&] { return bobRow.data().toString().contains(QStringLiteral("lunch")); }));
    // Counts can't be negative, so a sum of 0 proves that none of the four structural signals
    // came.
    EXPECT_EQ(spies.reset.count() + spies.inserted.count() + spies.removed.count() + spies.moved.count(), 0);
    // Argument 0 of dataChanged is the top left index of the changed range; a change starting at
    // another row would mean more was repainted than bob's row.
    for (const QList<QVariant> &change : std::as_const(spies.changed))
        EXPECT_EQ(change.at(0).value<QModelIndex>(), QModelIndex(bobRow));
    EXPECT_EQ(view()->currentSelectionKey(), ConnectedServerViewController::SelectionKey::user(userID(QStringLiteral("bob"))));
    // The focus child is what a screen reader reports as focused. It has to be bob's row still,
    // with its name already showing the new status.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(tree)->focusChild()->text(QAccessible::Name),
              bobRow.data(Qt::AccessibleTextRole).toString());
    EXPECT_TRUE(tree->isExpanded(channelRow(QStringLiteral("Secret"))));

    // carol comes into Secret: one row in, Secret's text changes, the rest stays.
    spies.clear();
    const auto carol = peer(QStringLiteral("carol"), QStringLiteral("carolpw"), QStringLiteral("Carol"));
    ASSERT_TRUE(carol->joinPath(QStringLiteral("/Secret/"), QStringLiteral("sesame")));
    ASSERT_TRUE(waitUntil([&] { return userRow(QStringLiteral("carol")).isValid(); }));
    EXPECT_EQ(spies.reset.count(), 0);
    EXPECT_GE(spies.inserted.count(), 1);
    EXPECT_TRUE(tree->isExpanded(channelRow(QStringLiteral("Secret"))));
    EXPECT_TRUE(tree->isExpanded(channelRow(QStringLiteral("Lobby"))));
    EXPECT_EQ(view()->currentSelectionKey(), ConnectedServerViewController::SelectionKey::user(userID(QStringLiteral("bob"))));

    // bob leaves the server: the current channel's row is selected.
    const qint32 lobbyID = channelID(QStringLiteral("Lobby"));
    TT_Disconnect(bob->instance());
    // Waits for both sides: the row is gone from the tree and the session no longer has the user,
    // for which userID gives 0. Only then is the replacement selection settled enough to check.
    ASSERT_TRUE(waitUntil([&] { return !userRow(QStringLiteral("bob")).isValid() && userID(QStringLiteral("bob")) == 0; }));
    EXPECT_EQ(view()->currentSelectionKey(), ConnectedServerViewController::SelectionKey::channel(lobbyID));
    EXPECT_EQ(spies.reset.count(), 0);
}

TEST_F(ConnectedServerViewTreeTest, RowActionsActOnTheirOwnRowNotOnTheSelection)
{
    const auto bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    ASSERT_TRUE(bob->joinPath(QStringLiteral("/Lobby/")));
    const auto carol = peer(QStringLiteral("carol"), QStringLiteral("carolpw"), QStringLiteral("Carol"));
    ASSERT_TRUE(carol->joinPath(QStringLiteral("/Lobby/")));
    connectAndShow(QStringLiteral("ann"), QStringLiteral("annpw"));
    ASSERT_TRUE(waitForView([&](const ConnectedServerSession &) { return userID(QStringLiteral("carol")) > 0; }));
    ConnectedServerOutlineView *tree = view()->outlineView();
    const qint32 bobID = userID(QStringLiteral("bob"));
    const qint32 carolID = userID(QStringLiteral("carol"));
    // bob is selected on purpose while the actions below belong to other rows; an action that used
    // the selection would hit bob and be noticed.
    ASSERT_TRUE(view()->selectNode(ConnectedServerViewController::SelectionKey::user(bobID)));

    QAccessibleInterface *rows = QAccessible::queryAccessibleInterface(tree);
    // Finds the accessible element whose model index is the given one by going through the
    // displayed rows. It returns null for a row under a collapsed parent, so callers assert on the
    // result before using it.
    auto elementOf = [&](const QModelIndex &index) -> QAccessibleInterface * {
        for (int i = 0; i < rows->childCount(); ++i) {
            if (AccessibleItemRows::indexOfRow(rows->child(i)) == index)
                return rows->child(i);
        }
        return nullptr;
    };
    QAccessibleInterface *carolElement = elementOf(userRow(QStringLiteral("carol")));
    ASSERT_NE(carolElement, nullptr);
    // ann is neither administrator nor operator: no kicks, and only herself to move.
    EXPECT_EQ(carolElement->actionInterface()->actionNames(),
              QStringList({qtTrId("connectedServer.voAction.privateMessage"), qtTrId("connectedServer.menu.userVolume"),
                           qtTrId("connectedServer.menu.muteUser"), qtTrId("connectedServer.menu.makeOperator")}));
    QAccessibleInterface *ownElement = elementOf(userRow(QStringLiteral("ann")));
    ASSERT_NE(ownElement, nullptr);
    // ann's own row offers moving, as she may move herself, and leaves out muting and making an
    // operator, which the other user's row has.
    EXPECT_EQ(ownElement->actionInterface()->actionNames(),
              QStringList({qtTrId("connectedServer.voAction.privateMessage"), qtTrId("connectedServer.menu.userVolume"),
                           qtTrId("connectedServer.menu.moveUser")}));

    QSignalSpy spoken(m_announcer.get(), &AccessibilityAnnouncer::announced);
    // Actions are addressed by their translated names. The spy is already in place, so an
    // announcement made during the call would be caught as well.
    carolElement->actionInterface()->doAction(qtTrId("connectedServer.menu.muteUser"));
    // Said once the mute has landed.
    ASSERT_TRUE(waitUntil([&] { return !spoken.isEmpty(); }));
    EXPECT_EQ(spoken.count(), 1);
    EXPECT_TRUE(spoken.first().first().toString().contains(QStringLiteral("Carol")));
    // carol is muted and bob, though selected, is not: the action took its target from its own
    // row.
    EXPECT_TRUE(view()->isUserMuted(*view()->treeModel()->user(userRow(QStringLiteral("carol")))));
    EXPECT_FALSE(view()->isUserMuted(*view()->treeModel()->user(userRow(QStringLiteral("bob")))));
    // The name follows the row's own state.
    EXPECT_TRUE(elementOf(userRow(QStringLiteral("carol")))
                    ->actionInterface()
                    ->actionNames()
                    .contains(qtTrId("connectedServer.menu.unmuteUser")));

    carolElement->actionInterface()->doAction(qtTrId("connectedServer.voAction.privateMessage"));
    ASSERT_TRUE(waitUntil([&] { return !m_delegate->windowRequests.isEmpty(); }));
    EXPECT_EQ(m_delegate->windowRequests.last().userID, carolID);
    // The window request was for carol, yet the selection is still on bob; acting on a row must
    // not select it.
    EXPECT_EQ(view()->currentSelectionKey(), ConnectedServerViewController::SelectionKey::user(bobID));

    // Secret's join action asks for Secret's password while bob stays selected.
    QAccessibleInterface *secretElement = elementOf(channelRow(QStringLiteral("Secret")));
    ASSERT_NE(secretElement, nullptr);
    EXPECT_EQ(secretElement->actionInterface()->actionNames(),
              QStringList({qtTrId("connectedServer.voAction.join"), qtTrId("connectedServer.menu.createChannel"),
                           qtTrId("connectedServer.menu.editChannel"), qtTrId("connectedServer.menu.deleteChannel")}));
    // Has to be set before the action runs. The prompt's title is checked right after doAction
    // without waiting, so the prompt must come up, and be answered, within the call.
    m_nextChannelPassword = QStringLiteral("sesame");
    secretElement->actionInterface()->doAction(qtTrId("connectedServer.voAction.join"));
    ASSERT_EQ(m_passwordPromptTitles.size(), 1);
    EXPECT_TRUE(m_passwordPromptTitles.first().contains(QStringLiteral("Secret")));
    // The prompt is immediate but the join goes through the server, so the new current channel has
    // to be waited for.
    EXPECT_TRUE(waitForView([&](const ConnectedServerSession &session) {
        return session.currentChannelID == channelID(QStringLiteral("Secret"));
    }));
}

TEST_F(ConnectedServerViewTreeTest, KeyboardReturnAndContextMenuActOnTheRowTheKeyboardIsOn)
{
    const auto bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    ASSERT_TRUE(bob->joinPath(QStringLiteral("/Lobby/")));
    connectAndShow(QStringLiteral("ann"), QStringLiteral("annpw"));
    ASSERT_TRUE(waitForView([&](const ConnectedServerSession &) { return userID(QStringLiteral("bob")) > 0; }));
    ConnectedServerOutlineView *tree = view()->outlineView();
    tree->setFocus();

    // Return on a user: a private conversation with that user.
    ASSERT_TRUE(view()->selectNode(ConnectedServerViewController::SelectionKey::user(userID(QStringLiteral("bob")))));
    QTest::keyClick(tree, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !m_delegate->windowRequests.isEmpty(); }));
    // The request names bob, the row the keyboard is on, as its user.
    EXPECT_EQ(m_delegate->windowRequests.last().userID, userID(QStringLiteral("bob")));

    // With Shift held, Return is the tree's own key again.
    QTest::keyClick(tree, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(tree, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    // Expects the wait to fail: the one request from the plain Return stays in the list, and a
    // second within 300 ms would mean a modified key had opened a conversation.
    EXPECT_FALSE(waitUntil([&] { return m_delegate->windowRequests.size() > 1; }, 300));

    // The context menu from the keyboard opens for the current row.
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(), QPoint());
    // sendEvent delivers the event before it returns, so the menu can be looked at directly
    // afterwards. It also means the menu has to open without blocking, or the checks below would
    // not be reached while it is visible.
    QApplication::sendEvent(tree, &menuKey);
    ASSERT_NE(tree->lastContextMenu(), nullptr);
    EXPECT_TRUE(tree->lastContextMenu()->isVisible());
    QStringList enabled;
    // Disabled entries and separators are left out, so the list compared is what the user could
    // choose here, in menu order.
    for (QAction *action : tree->lastContextMenu()->actions()) {
        if (action->isEnabled() && !action->isSeparator())
            enabled.append(action->text());
    }
    EXPECT_EQ(enabled, QStringList({qtTrId("connectedServer.menu.leave"), qtTrId("connectedServer.menu.privateMessage"),
                                    qtTrId("connectedServer.menu.userVolume"), qtTrId("connectedServer.menu.muteUser"),
                                    qtTrId("connectedServer.menu.makeOperator"),
                                    qtTrId("connectedServer.menu.createChannel"),
                                    qtTrId("connectedServer.menu.editChannel"),
                                    qtTrId("connectedServer.menu.deleteChannel")}));
    tree->lastContextMenu()->hide();

    // Keypad Enter on another channel: its password, then the join.
    ASSERT_TRUE(view()->selectNode(ConnectedServerViewController::SelectionKey::channel(channelID(QStringLiteral("Secret")))));
    // The answer for the first prompt. The title count then goes to 2: one prompt for this attempt
    // and one for the repeat after the refusal.
    m_nextChannelPassword = QStringLiteral("wrong");
    QTest::keyClick(tree, Qt::Key_Enter, Qt::KeypadModifier);
    // A wrong password asks again, and Cancel ends it.
    ASSERT_TRUE(waitUntil([&] { return m_passwordPromptTitles.size() == 2; }));
    // A refused password leads to the new prompt and is not reported as an error as well.
    EXPECT_TRUE(m_actionErrors.isEmpty());
    // The cancelled repeat ended the first attempt, so this Return starts another one, with the
    // right password ready before the key is pressed.
    m_nextChannelPassword = QStringLiteral("sesame");
    QTest::keyClick(tree, Qt::Key_Return);
    ASSERT_TRUE(waitForView([&](const ConnectedServerSession &session) {
        return session.currentChannelID == channelID(QStringLiteral("Secret"));
    }));
    // The new channel's row is selected and open.
    EXPECT_EQ(view()->currentSelectionKey(),
              ConnectedServerViewController::SelectionKey::channel(channelID(QStringLiteral("Secret"))));
    EXPECT_TRUE(tree->isExpanded(channelRow(QStringLiteral("Secret"))));

    // Return on the current channel leaves it.
    QSignalSpy spoken(m_announcer.get(), &AccessibilityAnnouncer::announced);
    QTest::keyClick(tree, Qt::Key_Return);
    // A current channel ID of 0 or less stands for being in no channel.
    ASSERT_TRUE(waitForView([](const ConnectedServerSession &session) { return session.currentChannelID <= 0; }));
    ASSERT_TRUE(waitUntil([&] { return !spoken.isEmpty(); }));
    EXPECT_TRUE(spoken.first().first().toString().contains(
        qtTrId("connectedServer.action.left").arg(QStringLiteral("Secret"))));
}

TEST_F(ConnectedServerViewTreeTest, EveryControlIsNamedAndInTheTabOrder)
{
    connectAndShow(QStringLiteral("ann"), QStringLiteral("annpw"));
    // Tab passes over disabled widgets, so the send button has to be enabled while there is a
    // draft for the chain below to hold.
    view()->messageField()->setText(QStringLiteral("draft"));
    // The order of this list is the expected tab order, not just a collection of controls.
    const QList<QWidget *> expected = {view()->microphoneButton(), view()->outlineView(), view()->outputGainControl(),
                                       view()->inputGainControl(), view()->chatTableView(), view()->messageField(),
                                       view()->sendButton(),       view()->historyTableView()};
    for (QWidget *control : expected) {
        QAccessibleInterface *element = QAccessible::queryAccessibleInterface(control);
        ASSERT_NE(element, nullptr);
        EXPECT_FALSE(element->text(QAccessible::Name).isEmpty()) << control->metaObject()->className();
    }
    view()->microphoneButton()->setFocus();
    // Seven Tabs go through the eight controls, starting from the microphone button. The key is
    // sent to whichever widget has the focus, so the tree, the tables and the message field all
    // have to pass Tab on instead of using it themselves.
    for (qsizetype i = 1; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), expected.at(i)) << "step " << i;
    }
}

TEST_F(ConnectedServerViewTreeTest, AMoveThroughNoChannelKeepsTheChosenRowAndIsOneChange)
{
    connectAndShow(QStringLiteral("ann"), QStringLiteral("annpw"));
    // From here on the view is fed by hand: Lobby, a moment in no channel, Secret.
    m_routing->view = nullptr;
    const qint32 lobby = channelID(QStringLiteral("Lobby"));
    const qint32 secret = channelID(QStringLiteral("Secret"));
    // A copy taken as the starting point: movedTo builds the later snapshots from it, with 0 as
    // the channel for being in none.
    const ConnectedServerSession inLobby = view()->session();
    // Makes Secret's row the chosen one while ann is still in Lobby, so the passage through no
    // channel could lose it.
    ASSERT_TRUE(view()->selectNode(ConnectedServerViewController::SelectionKey::channel(secret)));
    QSignalSpy spoken(m_announcer.get(), &AccessibilityAnnouncer::announced);

    // The two snapshots follow each other without the event loop running in between, so the state
    // in no channel is gone again before a delayed announcement could report it.
    view()->applySession(movedTo(inLobby, 0), true);
    view()->applySession(movedTo(inLobby, secret), true);
    EXPECT_EQ(view()->currentSelectionKey(), ConnectedServerViewController::SelectionKey::channel(secret));
    EXPECT_TRUE(view()->outlineView()->isExpanded(channelRow(QStringLiteral("Secret"))));
    // QSignalSpy::wait counts just signals that arrive during the wait, so the announcement has to
    // come after applySession has returned, not within it.
    ASSERT_TRUE(spoken.wait(2000));
    // takeFirst also empties the spy of this announcement, so the checks that follow deal with new
    // ones.
    EXPECT_EQ(spoken.takeFirst().first().toString(),
              qtTrId("connectedServer.accessibility.channelChanged").arg(QStringLiteral("Secret")));

    // Out and back within one moment is no change; out alone is leaving.
    view()->applySession(movedTo(inLobby, 0), true);
    view()->applySession(movedTo(inLobby, secret), true);
    // Quiet for 600 ms: the stay in Secret was interrupted and resumed, and neither half may be
    // spoken.
    EXPECT_FALSE(spoken.wait(600));
    // The snapshot is derived from inLobby, but the channel left is Secret: the name spoken is
    // that of the channel the view was in before, not of the one the snapshot was built from.
    view()->applySession(movedTo(inLobby, 0), true);
    ASSERT_TRUE(spoken.wait(2000));
    EXPECT_EQ(spoken.takeFirst().first().toString(),
              qtTrId("connectedServer.accessibility.channelLeft").arg(QStringLiteral("Secret")));
    // In no channel only the top row is open: the first row is selected.
    EXPECT_EQ(view()->outlineView()->currentIndex(), view()->treeModel()->index(0, 0));
    // The leaving has been spoken by now, so this is a separate step from no channel into Lobby;
    // by itself, without a history entry, it is not announced.
    view()->applySession(movedTo(inLobby, lobby), true);
    EXPECT_FALSE(spoken.wait(600));
}

TEST_F(ConnectedServerViewTreeTest, AChangeOfChannelIsSaidOnceByTheChannelsNameAlone)
{
    connectAndShow(QStringLiteral("ann"), QStringLiteral("annpw"));
    // From here on the view is fed by hand: the moves below, each with or
    // without its history entry.
    m_routing->view = nullptr;
    const qint32 lobby = channelID(QStringLiteral("Lobby"));
    const qint32 secret = channelID(QStringLiteral("Secret"));
    const ConnectedServerSession inLobby = view()->session();
    // The cases below count as moves out of Lobby, which needs ann to be there at the start.
    ASSERT_EQ(inLobby.currentChannelID, lobby);
    QSignalSpy spoken(m_announcer.get(), &AccessibilityAnnouncer::announced);
    // Takes the session by value and returns the changed copy, so inLobby stays without the entry
    // and can serve as the starting point of the next case. The entry goes to the end of the
    // history with an ID of its own.
    auto withEntry = [](ConnectedServerSession session, SessionHistoryEntry::Kind kind, const QString &message) {
        SessionHistoryEntry entry;
        entry.id = QUuid::createUuid();
        entry.kind = kind;
        entry.message = message;
        entry.timestamp = QDateTime::currentDateTime();
        session.sessionHistory.append(entry);
        return session;
    };
    using Kind = SessionHistoryEntry::Kind;
    // Each case holds the snapshot that follows Lobby and the first text to be spoken for it; the
    // name is there for the failure message.
    const struct
    {
        const char *name;
        ConnectedServerSession next;
        QString expected;
    } cases[] = {
        // Moved by someone else: only the change itself tells it.
        {"moved", movedTo(inLobby, secret), qtTrId("connectedServer.accessibility.channelChanged").arg("Secret")},
        // The history's entry says it instead, with the name as the history has it.
        {"joined", withEntry(movedTo(inLobby, secret), Kind::joinedChannel, QStringLiteral("Joined Secret")),
         QStringLiteral("Joined Secret")},
        {"kicked", withEntry(movedTo(inLobby, 0), Kind::kickedFromChannel, QStringLiteral("Kicked from Lobby by Bo")),
         QStringLiteral("Kicked from Lobby by Bo")},
        {"left", movedTo(inLobby, 0), qtTrId("connectedServer.accessibility.channelLeft").arg("Lobby")},
    };
    for (const auto &testCase : cases) {
        // Goes back to Lobby before each case. That return can itself be announced, for instance
        // after the move to Secret, so it is given up to 600 ms to be spoken and then dropped. The
        // result of the wait is ignored because silence is fine here too.
        view()->applySession(inLobby, true);
        spoken.wait(600);
        spoken.clear();
        view()->applySession(testCase.next, true);
        ASSERT_TRUE(spoken.wait(2000)) << testCase.name;
        EXPECT_EQ(spoken.takeFirst().first().toString(), testCase.expected) << testCase.name;
    }

}

TEST_F(ConnectedServerViewTreeTest, JoiningAndLeavingAreEachSaidOnce)
{
    connectAndShow(QStringLiteral("ann"), QStringLiteral("annpw"));
    QSignalSpy spoken(m_announcer.get(), &AccessibilityAnnouncer::announced);
    // A copy, since the channel is used again for the second join, after several snapshots have
    // replaced the session it came from.
    const ConnectedServerChannel secret =
        *ConnectedServerSession::findChannel(channelID(QStringLiteral("Secret")), view()->session().rootChannels);
    // The password is handed over directly, so this path needs no prompt.
    view()->joinChannel(secret, QStringLiteral("sesame"));
    ASSERT_TRUE(waitForView([&](const ConnectedServerSession &session) { return session.currentChannelID == secret.id; }));
    ASSERT_TRUE(waitUntil([&] { return !spoken.isEmpty(); }, 5000));
    // The spy already holds the first announcement; wait reports just a further one, so a second
    // text within 800 ms fails here.
    EXPECT_FALSE(spoken.wait(800)) << "one announcement";
    // Not "Joined Secret (1/1)", not "Now in Secret" or the history's "Joined Secret" besides.
    EXPECT_EQ(spoken.takeFirst().first().toString(), qtTrId("connectedServer.action.joined").arg("Secret"));

    // Starts with an empty spy, as the joining text was taken out above, so the next entry belongs
    // to the leaving.
    view()->leaveCurrentChannel();
    ASSERT_TRUE(waitUntil([&] { return !spoken.isEmpty(); }, 5000));
    EXPECT_FALSE(spoken.wait(800)) << "one announcement";
    EXPECT_EQ(spoken.takeFirst().first().toString(), qtTrId("connectedServer.action.left").arg("Secret"));
    // Where a speech log is available, the join is repeated to check what is actually spoken, not
    // just what the announcer emitted. ann has left Secret by then, so this is a real join again,
    // and the log is created before it starts.
    if (SpeechLog::available()) {
        SpeechLog log;
        view()->joinChannel(secret, QStringLiteral("sesame"));
        EXPECT_TRUE(log.waitFor(qtTrId("connectedServer.action.joined").arg("Secret")));
        // The row's text with its user count, such as "Secret (1)", must not be read out after the
        // joining text.
        EXPECT_FALSE(log.saidWithin(QStringLiteral("Secret ("), 800));
        EXPECT_FALSE(log.spoken().contains(qtTrId("connectedServer.accessibility.channelChanged").arg("Secret")));
    }
}

TEST_F(ConnectedServerViewTreeTest, TheMicrophoneButtonIsCheckedWhileTheVoiceIsSent)
{
    connectAndShow(QStringLiteral("ann"), QStringLiteral("annpw"));
    // Detached from the routing, so a snapshot from the server can't replace the hand-made state
    // between applySession and the checks.
    m_routing->view = nullptr;
    ConnectedServerSession session = view()->session();
    // Both directions are needed: true shows that the button gets checked, and the following false
    // that it doesn't stay so.
    for (const bool sending : {true, false}) {
        session.voiceTransmissionEnabled = sending;
        view()->applySession(session, true);
        QAccessibleInterface *button = QAccessible::queryAccessibleInterface(view()->microphoneButton());
        // The name is the same in both states; whether the voice is being sent is told by the
        // checked state alone.
        EXPECT_EQ(button->text(QAccessible::Name), qtTrId("connectedServer.audio.microphone.accessibilityLabel"));
        EXPECT_TRUE(button->state().checkable);
        EXPECT_EQ(button->state().checked, sending) << sending;
    }
}
