/*
 * Runs the user actions of the connected server view against a live test server: mute, kick, ban,
 * move, volume, operator rights and subscriptions. A typical test puts peers in the Lobby,
 * connects the view as ann or admin, waits until the view shows the peers, then triggers an action
 * and checks its effect. The effect is read where it counts: in the view's session, in the peer's
 * own client, in the server's configuration, or in the spoken texts and collected errors. Answers
 * and session updates arrive asynchronously, so results are waited for rather than read straight
 * after the action. The login decides the outcome: ann is refused moves and operator changes that
 * admin may make.
 */
#include "ConnectedActionsFixture.h"

#include "settings/UserVolumeStore.h"
#include "ui/common/AccessibleItemRows.h"
#include "ui/main/ChannelDialog.h"
#include "ui/main/MoveUserDialog.h"
#include "ui/main/ServerTreeModel.h"
#include "ui/main/TextPromptDialog.h"
#include "ui/main/UserVolumeDialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QMenu>
#include <QSlider>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Adds the peers and their waits to the shared fixture. The usual order is joinPeers,
// connectAndShowActions, waitForPeersInView, because selecting a user needs the row to be in the
// view first.
class ConnectedUserActionsTest : public ConnectedActionsFixture
{
protected:
    // bob, and carol when asked for, in the Lobby before the view connects.
    void joinPeers(bool withCarol = false)
    {
        // The ASSERT macros need a function returning void, and a failure leaves only this helper,
        // not the test that called it. Assigning here also replaces an earlier bob, which lets a
        // test call this once per case.
        m_bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
        ASSERT_TRUE(m_bob->joinPath(QStringLiteral("/Lobby/")));
        if (withCarol) {
            m_carol = peer(QStringLiteral("carol"), QStringLiteral("carolpw"), QStringLiteral("Carol"));
            ASSERT_TRUE(m_carol->joinPath(QStringLiteral("/Lobby/")));
        }
    }

    void waitForPeersInView(bool withCarol = false)
    {
        // A user ID above 0 means the view knows the user; 0 is what the tests read as absent.
        // Carol is only waited for when asked, since otherwise she never logs in and the wait
        // would run out.
        ASSERT_TRUE(waitForView([&](const ConnectedServerSession &) {
            return userID(QStringLiteral("bob")) > 0 && (!withCarol || userID(QStringLiteral("carol")) > 0);
        }));
    }

    // The user's row as the view shows it; a blank user without a row.
    ConnectedServerUser viewUser(const QString &username) const
    {
        // The result is a copy, so it outlives a later change of the model but does not follow it.
        // Conditions that wait for a change must therefore call this again on every check instead
        // of keeping one result.
        const ConnectedServerUser *user = view()->treeModel()->user(userRow(username));
        return user ? *user : ConnectedServerUser();
    }

    // A volume is the client's own setting and publishes nothing by itself: a
    // change of bob's status makes the session read bob again.
    bool bobsVolumeReaches(qint32 volume)
    {
        // The condition has a side effect: each check that finds the old volume makes bob change
        // his status, which brings on the next session update. The first check comes before any
        // nudge, so a volume that is already there costs no status change.
        return waitForView([&](const ConnectedServerSession &) {
            if (viewUser(QStringLiteral("bob")).volumeVoice == volume)
                return true;
            // The counter is a member and keeps rising across calls, so the status text is new
            // each time (1, 2, 3 and so on). Repeating a text would leave no change of status to
            // publish.
            const QByteArray note = QByteArray::number(++m_statusChanges);
            m_bob->command(TT_DoChangeStatus(m_bob->instance(), 0, note.constData()));
            return false;
        });
    }

    // Owned by the test. Resetting it ends bob's client, and the view drops his old ID some time
    // later, so that has to be waited for.
    std::unique_ptr<PeerClient> m_bob;
    // Stays null unless carol was asked for or a test creates her itself, so only those tests may
    // dereference it.
    std::unique_ptr<PeerClient> m_carol;
    int m_statusChanges = 0;
};

TEST_F(ConnectedUserActionsTest, MuteIsSaidAndRememberedOnlyOnceItLanded)
{
    joinPeers();
    connectAndShowActions(QStringLiteral("ann"), QStringLiteral("annpw"));
    waitForPeersInView();
    ASSERT_TRUE(selectUser(QStringLiteral("bob")));
    // Both announcements are built before the first press, so the expected texts cannot shift with
    // the session updates that follow.
    const QString muted = qtTrId("connectedServer.mute.announced.muted").arg(viewUser(QStringLiteral("bob")).displayName());
    const QString unmuted =
        qtTrId("connectedServer.mute.announced.unmuted").arg(viewUser(QStringLiteral("bob")).displayName());

    view()->toggleMuteUserAction();
    // Nothing is said before the command's answer.
    EXPECT_TRUE(m_spoken->isEmpty());
    ASSERT_TRUE(spoke(muted));
    // The announcement follows the command's answer, while the row changes with a session update.
    // The two come separately, so the row needs its own wait even after the text was spoken.
    EXPECT_TRUE(waitForView([&](const ConnectedServerSession &) { return viewUser(QStringLiteral("bob")).isMuted; }));
    EXPECT_TRUE(m_menuState->isSelectedUserMuted());

    m_spoken->clear();
    view()->toggleMuteUserAction();
    ASSERT_TRUE(spoke(unmuted));
    EXPECT_TRUE(waitForView([&](const ConnectedServerSession &) { return !viewUser(QStringLiteral("bob")).isMuted; }));
    EXPECT_FALSE(m_menuState->isSelectedUserMuted());

    // Pressed twice before the first answer: the second press undoes the first.
    m_spoken->clear();
    // Both presses go out before the session can report the first one. If the second toggled from
    // the reported state, it would mute again and the texts would be muted twice; it has to start
    // from the choice still under way.
    view()->toggleMuteUserAction();
    view()->toggleMuteUserAction();
    ASSERT_TRUE(spoke(unmuted));
    // The wait above was for the later of the two texts, so both are present by now and their
    // order can be compared exactly.
    EXPECT_EQ(spokenTexts(), QStringList({muted, unmuted}));
    EXPECT_FALSE(view()->isUserMuted(viewUser(QStringLiteral("bob"))));
    EXPECT_FALSE(m_menuState->isSelectedUserMuted());

    // A user the session does not know: the failure is reported, nothing is
    // said to be muted, and the next toggle still tries to mute.
    m_spoken->clear();
    // The ghost is a copy of bob with another ID and nickname. The made-up ID makes the command
    // fail, and the nickname makes any announcement about the ghost recognisable among the spoken
    // texts.
    ConnectedServerUser ghost = viewUser(QStringLiteral("bob"));
    ghost.id = 4242;
    ghost.nickname = QStringLiteral("Ghost");
    // Bob's copy may still carry the mute of a snapshot the unmute has not
    // yet replaced: the ghost starts unmuted whatever the timing.
    ghost.isMuted = false;
    view()->toggleMuteUser(ghost);
    ASSERT_TRUE(waitUntil([&] { return !m_actionErrors.isEmpty(); }));
    EXPECT_EQ(m_actionErrors.first(), qtTrId("connectedServer.mute.error"));
    EXPECT_TRUE(spoke(m_actionErrors.first()));
    // Joining all texts lets one search cover everything said since the list was cleared, whatever
    // the wording around the name.
    EXPECT_FALSE(spokenTexts().join(QString()).contains(QStringLiteral("Ghost")));
    // If the failed mute had been kept as a choice, this would be true and the next toggle would
    // send an unmute for a user who was never muted.
    EXPECT_FALSE(view()->isUserMuted(ghost));
}

// A mute that failed is over: it does not steer the next press, which
// toggles from what the user is reported to be.
TEST_F(ConnectedUserActionsTest, AFailedMuteLeavesTheNextToggleToTheUsersState)
{
    joinPeers();
    connectAndShowActions(QStringLiteral("ann"), QStringLiteral("annpw"));
    waitForPeersInView();
    // The server numbers its users in the order they log in: carol, who
    // comes next, gets the number after the highest one now.
    qint32 highest = 0;
    // A lambda cannot name itself, so the recursion goes through a std::function that is declared
    // first and captured by reference. It has to outlive the call to visit, which it does as a
    // local of the test.
    std::function<void(const QList<ConnectedServerChannel> &)> visit;
    visit = [&](const QList<ConnectedServerChannel> &channels) {
        for (const ConnectedServerChannel &channel : channels) {
            for (const ConnectedServerUser &user : channel.users)
                highest = qMax(highest, user.id);
            visit(channel.children);
        }
    };
    // Channels nest, so users are looked for at every depth. A user missed in a child channel
    // would make the predicted number too low, and the mute might then land on someone real.
    visit(view()->session().rootChannels);
    ConnectedServerUser notYetThere = viewUser(QStringLiteral("bob"));
    // With 2 as the highest ID now, this would be 3. Nobody has that number yet, so the mute below
    // must fail; afterwards carol logs in and receives the very same number.
    notYetThere.id = highest + 1;
    notYetThere.nickname = QStringLiteral("Carol");
    notYetThere.username = QStringLiteral("carol");
    view()->toggleMuteUser(notYetThere);
    ASSERT_TRUE(waitUntil([&] { return !m_actionErrors.isEmpty(); }));
    EXPECT_EQ(m_actionErrors.first(), qtTrId("connectedServer.mute.error"));

    m_carol = peer(QStringLiteral("carol"), QStringLiteral("carolpw"), QStringLiteral("Carol"));
    ASSERT_TRUE(m_carol->joinPath(QStringLiteral("/Lobby/")));
    // The rest of the test depends on this match. With a different ID, a leftover from the failed
    // mute could not touch carol, and the checks below would pass without proving anything.
    ASSERT_EQ(m_carol->userID(), notYetThere.id);
    waitForPeersInView(true);
    ASSERT_FALSE(viewUser(QStringLiteral("carol")).isMuted);
    m_spoken->clear();
    ASSERT_TRUE(selectUser(QStringLiteral("carol")));
    view()->toggleMuteUserAction();
    // Hearing the muted text is the proof: had the failed attempt still counted as a mute, this
    // press would have gone the other way and announced an unmute.
    const QString muted =
        qtTrId("connectedServer.mute.announced.muted").arg(viewUser(QStringLiteral("carol")).displayName());
    ASSERT_TRUE(spoke(muted)) << spokenTexts().join('|').toStdString();
    EXPECT_TRUE(waitForView([&](const ConnectedServerSession &) { return viewUser(QStringLiteral("carol")).isMuted; }));
    EXPECT_TRUE(view()->isUserMuted(viewUser(QStringLiteral("carol"))));
    // The list is not cleared after the first failure, so a size of 1 means that carol's real mute
    // added no error.
    EXPECT_EQ(m_actionErrors.size(), 1);
}

TEST_F(ConnectedUserActionsTest, TheMenusMuteTitleSaysWhatTheUserIsReportedToBe)
{
    joinPeers();
    connectAndShowActions(QStringLiteral("ann"), QStringLiteral("annpw"));
    waitForPeersInView();
    ASSERT_TRUE(selectUser(QStringLiteral("bob")));
    // The mute entry is found by its position, the fifth in the context menu. Adding, removing or
    // reordering entries before it means adjusting this index.
    QAction *mute = view()->contextMenu()->actions().at(4);
    // Emitting aboutToShow by hand runs the handlers that bring the entries up to date, without
    // opening a menu that would take the focus. The title is only meaningful after that, so it is
    // always read through this lambda.
    auto titleShown = [&] {
        emit view()->contextMenu()->aboutToShow();
        return mute->text();
    };
    EXPECT_EQ(titleShown(), qtTrId("connectedServer.menu.muteUser"));
    view()->toggleMuteUserAction();
    ASSERT_TRUE(spoke(qtTrId("connectedServer.mute.announced.muted").arg(viewUser(QStringLiteral("bob")).displayName())));
    ASSERT_TRUE(waitForView([&](const ConnectedServerSession &) { return viewUser(QStringLiteral("bob")).isMuted; }));
    EXPECT_EQ(titleShown(), qtTrId("connectedServer.menu.unmuteUser"));

    // The server's next word says bob is heard again: the title follows it,
    // though the mute chosen here still steers the next toggle.
    m_routing->view = nullptr;
    // Only a copy of the session is altered and handed back; no unmute command is sent. That is
    // how the reported state and the choice made in the view come to differ.
    ConnectedServerSession session = view()->session();
    const qint32 bobID = userID(QStringLiteral("bob"));
    QSet<qint32> changed;
    session.rootChannels = ConnectedServerViewController::updateAudioState(
        session.rootChannels, {{bobID, ConnectedUserAudioState{bobID, false, false}}}, changed);
    // Exactly bob in the set shows that his state really flipped and that no other user was
    // touched. An empty set would mean that the edited session equals the old one.
    ASSERT_EQ(changed, QSet<qint32>{bobID});
    view()->applySession(session, true);
    ASSERT_TRUE(selectUser(QStringLiteral("bob")));
    EXPECT_EQ(titleShown(), qtTrId("connectedServer.menu.muteUser"));
    EXPECT_TRUE(view()->isUserMuted(viewUser(QStringLiteral("bob"))));
}

// Covers both kinds of kick with and without the confirmation. The view connects once before the
// loop, while bob logs in anew for each case because the previous one ended his client.
TEST_F(ConnectedUserActionsTest, KicksConfirmUnlessThePreferenceSkipsIt)
{
    struct Case
    {
        const char *name;
        // Written to the preferences before the kick; it decides whether the alert must appear or
        // must stay away.
        bool skipConfirmation;
        bool fromServer;
    };
    const Case cases[] = {
        {"channel, asked", false, false},
        {"channel, not asked", true, false},
        {"server, asked", false, true},
        {"server, not asked", true, true},
    };
    connectAndShowActions(QStringLiteral("admin"), QStringLiteral("adminpw"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        joinPeers();
        waitForPeersInView();
        m_preferences->mutateSkipKickConfirmation(c.skipConfirmation);
        ASSERT_TRUE(selectUser(QStringLiteral("bob")));
        const qint32 bobID = userID(QStringLiteral("bob"));
        if (c.fromServer)
            view()->kickUserFromServerAction();
        else
            view()->kickUserAction();
        if (c.skipConfirmation) {
            EXPECT_TRUE(noDialogOpen(QStringLiteral("kickAlert")));
        } else {
            auto *alert = openDialog<QMessageBox>(QStringLiteral("kickAlert"));
            ASSERT_NE(alert, nullptr);
            EXPECT_TRUE(alert->text().contains(QStringLiteral("Bob")));
            ASSERT_TRUE(press(alert, qtTrId("connectedServer.kick.confirm")));
        }
        // The server's word, as bob hears it.
        bool kicked = false;
        // A source of 0 is how bob's client tells a kick from the server from a kick out of a
        // channel. Starting at -1 keeps a value that was never filled in from passing as a server
        // kick.
        qint32 kickedFrom = -1;
        ASSERT_TRUE(m_bob->waitFor([&](const TTMessage &message) {
            if (message.nEvent == TT_EVENT_MYSELF_KICKED) {
                kicked = true;
                kickedFrom = message.nSource;
            }
            return kicked;
        }));
        EXPECT_EQ(kickedFrom == 0, c.fromServer);
        // The two kicks leave different traces in the view. After a server kick bob has no ID any
        // more; after a channel kick it is enough that his channel is no longer the Lobby.
        EXPECT_TRUE(waitForView([&](const ConnectedServerSession &) {
            return c.fromServer ? userID(QStringLiteral("bob")) == 0
                                : viewUser(QStringLiteral("bob")).channelID != channelID(QStringLiteral("Lobby"));
        }));
        EXPECT_TRUE(m_plainErrors.isEmpty());
        m_bob.reset();
        // Compares with the ID this case used and waits until it is gone. Without this, the next
        // round could find the old bob still in the view and select a row that is about to vanish.
        ASSERT_TRUE(waitForView([&](const ConnectedServerSession &) { return userID(QStringLiteral("bob")) != bobID; }));
    }
}

TEST_F(ConnectedUserActionsTest, KickBanAlwaysAsksAndBansOnTheServer)
{
    joinPeers();
    connectAndShowActions(QStringLiteral("admin"), QStringLiteral("adminpw"));
    waitForPeersInView();
    // The preference that silences the plain kick alert is switched on deliberately: the ban alert
    // must open all the same.
    m_preferences->mutateSkipKickConfirmation(true);
    ASSERT_TRUE(selectUser(QStringLiteral("bob")));

    view()->kickBanUserAction();
    auto *alert = openDialog<QMessageBox>(QStringLiteral("kickBanAlert"));
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->buttons().size(), 3);
    // Cancel bans no one.
    ASSERT_TRUE(press(alert, qtTrId("common.cancel")));
    // Proving that nothing happens takes a limited wait: a wrong ban gets time to reach the
    // server, and the expected result is that the wait runs out. A passing run therefore spends
    // the whole limit here.
    EXPECT_FALSE(waitUntil([&] { return !m_server->currentConfig().bans.isEmpty(); }, 300));

    view()->kickBanUserAction();
    alert = openDialog<QMessageBox>(QStringLiteral("kickBanAlert"));
    ASSERT_NE(alert, nullptr);
    ASSERT_TRUE(press(alert, qtTrId("bans.kickban.byUsername")));
    ASSERT_TRUE(waitUntil([&] {
        // The ban is read from the server's own configuration, not from the view. One record
        // carrying bob's user name shows both that the chosen kind of ban was used and that the
        // cancelled attempt left nothing behind.
        const QList<protocol::BanRecord> bans = m_server->currentConfig().bans;
        return bans.size() == 1 && bans.first().username == QStringLiteral("bob");
    }));
    EXPECT_TRUE(waitForView([&](const ConnectedServerSession &) { return userID(QStringLiteral("bob")) == 0; }));
    EXPECT_TRUE(m_plainErrors.isEmpty());
}

TEST_F(ConnectedUserActionsTest, MoveNamesChannelsByPathAndMovesEveryChosenUser)
{
    // Adds /Lobby/Room/ and /Secret/Room/, two channels with the same name, so that a list showing
    // names alone could not tell them apart. The server is started with them before the peers log
    // in.
    ServerConfig config = serverConfig();
    for (const QString &parent : {QStringLiteral("Lobby"), QStringLiteral("Secret")}) {
        ServerChannelConfig room;
        room.channel.path = QStringLiteral("/%1/Room/").arg(parent);
        room.channel.name = QStringLiteral("Room");
        room.channel.channelType = protocol::ChannelType::Permanent;
        config.channels.append(room);
    }
    startServer(config);
    joinPeers(true);
    connectAndShowActions(QStringLiteral("admin"), QStringLiteral("adminpw"));
    waitForPeersInView(true);

    ASSERT_TRUE(selectUser(QStringLiteral("bob")));
    view()->moveUserAction();
    auto *dialog = openDialog<MoveUserDialog>(QStringLiteral("moveUserDialog"));
    ASSERT_NE(dialog, nullptr);
    QStringList offered;
    for (int i = 0; i < dialog->channelPopUp()->count(); ++i)
        offered.append(dialog->channelPopUp()->itemText(i));
    // bob's own channel is not offered; the two rooms differ by path; the
    // root reads as the tree shows it, by the server's name, not as a bare "/".
    EXPECT_EQ(offered, QStringList({QStringLiteral("Test server"), QStringLiteral("/Lobby/Room/"),
                                    QStringLiteral("/Secret/"), QStringLiteral("/Secret/Room/")}));
    // The list has the focus from the start, so a keyboard user can pick a channel and press
    // Return at once, as the next two lines do.
    EXPECT_EQ(dialog->focusWidget(), dialog->channelPopUp());
    dialog->channelPopUp()->setCurrentIndex(offered.indexOf(QStringLiteral("/Secret/Room/")));
    QTest::keyClick(dialog->channelPopUp(), Qt::Key_Return);
    const qint32 secretRoom = TT_GetChannelIDFromPath(m_bob->instance(), "/Secret/Room/");
    // The path is looked up through bob's client. A result that is no real channel would make the
    // comparison below worthless, so the test stops here instead.
    ASSERT_GT(secretRoom, 0);
    EXPECT_TRUE(peerReaches(*m_bob, [&] { return TT_GetMyChannelID(m_bob->instance()) == secretRoom; }));

    // Two users: every channel is offered and both move.
    QItemSelectionModel *selection = view()->outlineView()->selectionModel();
    // Bob has just changed channel, so his row is looked up again once the view has one. An index
    // fetched before the move could no longer be relied on.
    ASSERT_TRUE(waitForView([&](const ConnectedServerSession &) { return userRow(QStringLiteral("bob")).isValid(); }));
    // The first call replaces the selection and the second adds to it. Using ClearAndSelect twice
    // would leave carol alone and open the dialog for a single user.
    selection->select(userRow(QStringLiteral("bob")), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    selection->select(userRow(QStringLiteral("carol")), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view()->moveUserAction();
    dialog = openDialog<MoveUserDialog>(QStringLiteral("moveUserDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), qtTrId("connectedServer.move.title.multiple").arg(2));
    // The five are the root, /Lobby/, /Lobby/Room/, /Secret/ and /Secret/Room/. For bob alone
    // there were four, since his own channel was left out; now bob sits in /Secret/Room/ and carol
    // in /Lobby/.
    EXPECT_EQ(dialog->channelPopUp()->count(), 5);
    dialog->channelPopUp()->setCurrentIndex(dialog->channelPopUp()->findText(QStringLiteral("/Lobby/Room/")));
    dialog->accept();
    const qint32 lobbyRoom = TT_GetChannelIDFromPath(m_bob->instance(), "/Lobby/Room/");
    // They start from different channels, so both arriving here shows that the move was sent for
    // each user and not just for the first one selected.
    EXPECT_TRUE(peerReaches(*m_bob, [&] { return TT_GetMyChannelID(m_bob->instance()) == lobbyRoom; }));
    EXPECT_TRUE(peerReaches(*m_carol, [&] { return TT_GetMyChannelID(m_carol->instance()) == lobbyRoom; }));
    EXPECT_TRUE(m_plainErrors.isEmpty());
    EXPECT_TRUE(m_actionErrors.isEmpty());
}

TEST_F(ConnectedUserActionsTest, APlainUsersMoveIsRefusedWithTheServersTextAndNothingSaid)
{
    joinPeers();
    connectAndShowActions(QStringLiteral("ann"), QStringLiteral("annpw"));
    waitForPeersInView();
    // Hands the user over directly, so this test does not depend on the selection.
    view()->moveUsers({viewUser(QStringLiteral("bob"))});
    auto *dialog = openDialog<MoveUserDialog>(QStringLiteral("moveUserDialog"));
    ASSERT_NE(dialog, nullptr);
    dialog->accept();
    ASSERT_TRUE(waitUntil([&] { return !m_plainErrors.isEmpty(); }));
    // The wording is the server's, so only its presence is checked. It has to arrive among the
    // plain errors, while the list of the view's own action errors stays empty.
    EXPECT_FALSE(m_plainErrors.first().isEmpty());
    EXPECT_TRUE(m_actionErrors.isEmpty());
    EXPECT_FALSE(waitUntil([&] { return !m_spoken->isEmpty(); }, 300));
}

TEST_F(ConnectedUserActionsTest, VolumeIsHeardWhileMovingAndCancelRestoresIt)
{
    joinPeers();
    connectAndShowActions(QStringLiteral("ann"), QStringLiteral("annpw"));
    waitForPeersInView();
    // Reads the same settings the test runs on, so it shows what the dialog stored or left alone.
    // An empty optional means that there is no entry for bob, which differs from a stored default.
    UserVolumeStore store(*m_defaults);
    ASSERT_TRUE(selectUser(QStringLiteral("bob")));

    view()->adjustUserVolume();
    auto *dialog = openDialog<UserVolumeDialog>(QStringLiteral("userVolumeDialog"));
    ASSERT_NE(dialog, nullptr);
    // Nothing is stored for bob yet, so the slider opens in the middle.
    EXPECT_EQ(dialog->slider()->value(), 50);
    EXPECT_EQ(dialog->focusWidget(), dialog->slider());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(dialog->slider())->text(QAccessible::Name),
              qtTrId("connectedServer.volume.sliderLabel"));
    EXPECT_TRUE(dialog->leftSpeakerBox()->isChecked());
    EXPECT_TRUE(dialog->rightSpeakerBox()->isChecked());
    QTest::keyClick(dialog->slider(), Qt::Key_End);
    // End takes the slider to 100, and the matching volume must reach bob's entry while the dialog
    // is still open, before anything is accepted.
    EXPECT_TRUE(bobsVolumeReaches(13267));
    // The value stands beside the slider for the eye, written as the
    // preferences write a percentage.
    const QString percent = qtTrId("preferences.notifications.tts.volume.value").arg(100);
    EXPECT_EQ(percent, QStringLiteral("100%"));
    const QList<QLabel *> labels = dialog->findChildren<QLabel *>();
    // The visibility check matters: a hidden label with the right text would be no help to someone
    // looking at the dialog.
    EXPECT_TRUE(std::any_of(labels.cbegin(), labels.cend(), [&percent](const QLabel *label) {
        return label->isVisible() && label->text() == percent;
    }));
    // The speaker is changed as well before Escape, so cancelling has two settings to undo. The
    // volume goes back to 1000, and neither setting leaves an entry in the store.
    dialog->rightSpeakerBox()->setChecked(false);
    QTest::keyClick(dialog->slider(), Qt::Key_Escape);
    EXPECT_TRUE(bobsVolumeReaches(1000));
    EXPECT_EQ(store.volume(QStringLiteral("bob")), std::nullopt);
    EXPECT_EQ(store.stereoBalance(QStringLiteral("bob")), std::nullopt);

    // Applying stores the volume and the speakers for bob's user name.
    view()->adjustUserVolume();
    dialog = openDialog<UserVolumeDialog>(QStringLiteral("userVolumeDialog"));
    ASSERT_NE(dialog, nullptr);
    dialog->slider()->setValue(75);
    dialog->rightSpeakerBox()->setChecked(false);
    QTest::keyClick(dialog->slider(), Qt::Key_Return);
    // The expected volume comes from the controller's own conversion, so the test follows that
    // curve instead of repeating a number for 75 percent.
    const qint32 chosen = TeamTalkConnectionController::userVolumeFromPercent(75);
    EXPECT_TRUE(bobsVolumeReaches(chosen));
    EXPECT_EQ(store.volume(QStringLiteral("bob")), chosen);
    // The pair reads left on, right off, as the boxes were set.
    EXPECT_EQ(store.stereoBalance(QStringLiteral("bob")), (UserVolumeStore::StereoBalance{true, false}));

    // The next dialog starts from what was stored; both speakers on stores no entry.
    view()->adjustUserVolume();
    dialog = openDialog<UserVolumeDialog>(QStringLiteral("userVolumeDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->slider()->value(), 75);
    EXPECT_FALSE(dialog->rightSpeakerBox()->isChecked());
    dialog->rightSpeakerBox()->setChecked(true);
    dialog->accept();
    // The balance entry must disappear: with both speakers ticked again, bob is back to having
    // none, as before the first dialog.
    EXPECT_TRUE(waitUntil([&] { return !store.stereoBalance(QStringLiteral("bob")); }));
}

TEST_F(ConnectedUserActionsTest, AnAdministratorMakesOperatorsWithoutAPassword)
{
    joinPeers();
    connectAndShowActions(QStringLiteral("admin"), QStringLiteral("adminpw"));
    waitForPeersInView();
    ASSERT_TRUE(selectUser(QStringLiteral("bob")));
    // Kept from before the promotion, so the checks on both toggles use the same ID, channel and
    // name whatever the view reports meanwhile.
    const ConnectedServerUser bob = viewUser(QStringLiteral("bob"));
    view()->toggleChannelOperatorAction();
    EXPECT_TRUE(noDialogOpen(QStringLiteral("operatorPasswordDialog")));
    // Asked of bob's own client, which learns of the new rights from the server and not from the
    // view under test.
    EXPECT_TRUE(peerReaches(*m_bob, [&] { return TT_IsChannelOperator(m_bob->instance(), bob.id, bob.channelID); }));
    EXPECT_TRUE(spoke(qtTrId("connectedServer.op.announced.promoted").arg(bob.displayName())));
    // Also gives the second toggle a known start: the view already reports bob as operator when it
    // is asked to revoke the rights.
    ASSERT_TRUE(waitForView([&](const ConnectedServerSession &) { return viewUser(QStringLiteral("bob")).isChannelOperator; }));
    EXPECT_TRUE(m_menuState->isSelectedUserChannelOperator());

    view()->toggleChannelOperatorAction();
    EXPECT_TRUE(peerReaches(*m_bob, [&] { return !TT_IsChannelOperator(m_bob->instance(), bob.id, bob.channelID); }));
    EXPECT_TRUE(spoke(qtTrId("connectedServer.op.announced.revoked").arg(bob.displayName())));
    EXPECT_TRUE(m_actionErrors.isEmpty());
}

TEST_F(ConnectedUserActionsTest, APlainUserIsAskedForTheOperatorPasswordAndHearsTheRefusal)
{
    joinPeers();
    connectAndShowActions(QStringLiteral("ann"), QStringLiteral("annpw"));
    waitForPeersInView();
    ASSERT_TRUE(selectUser(QStringLiteral("bob")));
    view()->toggleChannelOperatorAction();
    auto *dialog = openDialog<TextPromptDialog>(QStringLiteral("operatorPasswordDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->field()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog->focusWidget(), dialog->field());
    // An empty password goes out as typed.
    QTest::keyClick(dialog->field(), Qt::Key_Return);
    // The empty password is refused, and the same error text must be both reported and spoken,
    // since the dialog is gone by then.
    ASSERT_TRUE(waitUntil([&] { return !m_actionErrors.isEmpty(); }));
    EXPECT_TRUE(spoke(m_actionErrors.first()));
    EXPECT_FALSE(viewUser(QStringLiteral("bob")).isChannelOperator);
}

TEST_F(ConnectedUserActionsTest, SubscriptionsChangeForOtherSelectedUsersOnly)
{
    joinPeers();
    connectAndShowActions(QStringLiteral("ann"), QStringLiteral("annpw"));
    waitForPeersInView();
    // Ann is the logged-in user herself. Selecting only her counts as having no user selected, and
    // the view says so.
    ASSERT_TRUE(selectUser(QStringLiteral("ann")));
    view()->setSelectedUsersSubscription(UserSubscriptionOption::channelMessages, false);
    EXPECT_TRUE(spoke(qtTrId("subscriptions.error.noSelectedUser")));

    ASSERT_TRUE(selectUser(QStringLiteral("bob")));
    // The subscription has to be on at the start, otherwise finding it off later would prove
    // nothing.
    ASSERT_TRUE(viewUser(QStringLiteral("bob")).subscriptionStates.value(UserSubscriptionOption::channelMessages));
    EXPECT_TRUE(m_menuState->isSubscriptionChecked(UserSubscriptionOption::channelMessages));
    view()->setSelectedUsersSubscription(UserSubscriptionOption::channelMessages, false);
    EXPECT_TRUE(waitForView([&](const ConnectedServerSession &) {
        return !viewUser(QStringLiteral("bob")).subscriptionStates.value(UserSubscriptionOption::channelMessages);
    }));
    // The menu's state may follow the session a little later, so it gets a wait of its own.
    EXPECT_TRUE(waitUntil([&] { return !m_menuState->isSubscriptionChecked(UserSubscriptionOption::channelMessages); }));
    EXPECT_TRUE(m_actionErrors.isEmpty());
}

// Carol stays selected throughout while the actions are run on bob's row and on the Secret
// channel. An action that fell back on the selection would name the wrong user in its dialog
// title.
TEST_F(ConnectedUserActionsTest, RowActionsOpenTheirDialogsForTheirOwnRow)
{
    joinPeers(true);
    connectAndShowActions(QStringLiteral("admin"), QStringLiteral("adminpw"));
    waitForPeersInView(true);
    ASSERT_TRUE(selectUser(QStringLiteral("carol")));
    QAccessibleInterface *rows = QAccessible::queryAccessibleInterface(view()->outlineView());
    // Finds the accessible child that stands for a model row by comparing indexes, and returns
    // null if no child matches. Rows are reached this way because their actions are offered
    // through the accessibility interface.
    auto elementOf = [&](const QModelIndex &index) -> QAccessibleInterface * {
        for (int i = 0; i < rows->childCount(); ++i) {
            if (AccessibleItemRows::indexOfRow(rows->child(i)) == index)
                return rows->child(i);
        }
        return nullptr;
    };
    struct Case
    {
        const char *action;
        // Taken once before the loop. A plain QModelIndex is only good while the rows stay as they
        // are, which is why each dialog is rejected and no action gets carried out between the
        // cases.
        QModelIndex row;
        const char *dialog;
        QString named;
    };
    const Case cases[] = {
        {"connectedServer.menu.moveUser", userRow(QStringLiteral("bob")), "moveUserDialog", QStringLiteral("Bob")},
        {"connectedServer.menu.userVolume", userRow(QStringLiteral("bob")), "userVolumeDialog", QStringLiteral("Bob")},
        {"connectedServer.menu.kickBanUser", userRow(QStringLiteral("bob")), "kickBanAlert", QStringLiteral("Bob")},
        {"connectedServer.menu.kickUser", userRow(QStringLiteral("bob")), "kickAlert", QStringLiteral("Bob")},
        {"connectedServer.menu.kickUserFromServer", userRow(QStringLiteral("bob")), "kickAlert",
         QStringLiteral("Bob")},
        {"connectedServer.menu.editChannel", channelRow(QStringLiteral("Secret")), "channelDialog",
         QStringLiteral("Secret")},
        {"connectedServer.menu.deleteChannel", channelRow(QStringLiteral("Secret")), "deleteChannelAlert",
         QStringLiteral("Secret")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        QAccessibleInterface *element = elementOf(c.row);
        ASSERT_NE(element, nullptr);
        ASSERT_TRUE(element->actionInterface()->actionNames().contains(qtTrId(c.action)));
        element->actionInterface()->doAction(qtTrId(c.action));
        QDialog *dialog = openDialog(QString::fromLatin1(c.dialog));
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->windowTitle().contains(c.named)) << dialog->windowTitle().toStdString();
        dialog->reject();
        // The dialog has to be gone before the next case. Two cases in a row use kickAlert, and a
        // leftover from the first would be taken for the dialog of the second.
        ASSERT_TRUE(waitUntil([&] { return !view()->findChild<QDialog *>(QString::fromLatin1(c.dialog)); }));
        // The selection stays where the user left it.
        EXPECT_EQ(view()->currentSelectionKey(),
                  ConnectedServerViewController::SelectionKey::user(userID(QStringLiteral("carol"))));
    }

    // The operator action of bob's row makes bob operator, not carol.
    const ConnectedServerUser bob = viewUser(QStringLiteral("bob"));
    QAccessibleInterface *bobElement = elementOf(userRow(QStringLiteral("bob")));
    ASSERT_NE(bobElement, nullptr);
    bobElement->actionInterface()->doAction(qtTrId("connectedServer.menu.makeOperator"));
    EXPECT_TRUE(spoke(qtTrId("connectedServer.op.announced.promoted").arg(bob.displayName())));
    EXPECT_TRUE(peerReaches(*m_bob, [&] { return TT_IsChannelOperator(m_bob->instance(), bob.id, bob.channelID); }));
    const qint32 carolID = userID(QStringLiteral("carol"));
    // Both peers are in the Lobby, so bob's channel is carol's too. Bob's promotion has already
    // arrived at this client, which makes it a fair moment to check that carol got none.
    EXPECT_FALSE(TT_IsChannelOperator(m_bob->instance(), carolID, bob.channelID));
    EXPECT_TRUE(m_actionErrors.isEmpty());
}

} // namespace
