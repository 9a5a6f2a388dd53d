/*
 * Runs a shown server view against a test server and checks what changes in a session do to its
 * speech, rows, selection, focus, gains and layout. Some tests act through peer clients, key
 * presses or the view's own methods, then wait until the session, a model or a spy shows the
 * outcome. Others set m_routing->view to null and hand edited copies of the session to
 * applySession, so that live snapshots do not replace them. Announcements arrive some time after
 * the event that caused them, so a spy has to exist before the action, and is cleared between
 * steps to tell one step's speech from the last.
 */
#include "ConnectedViewFixture.h"

#include "support/SpeechLog.h"
#include "ui/common/MeasuredRowsTableView.h"
#include "ui/main/AudioGainControlView.h"
#include "ui/main/ConnectedServerOutlineView.h"
#include "ui/main/ServerTreeModel.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>

#include <chrono>
#include <cmath>
#include <thread>

namespace {

// Turns recorded announcements into plain strings, so that a single EXPECT_EQ can check the texts,
// their order and their number together.
class ConnectedServerViewSessionTest : public ConnectedViewFixture
{
protected:
    // What the view handed to the screen reader, one entry per announcement.
    QStringList spokenSince(const QSignalSpy &spy) const
    {
        QStringList texts;
        // The spoken text is the signal's first argument. Everything the spy holds is returned, so
        // it is the caller's clearing of the spy that sets where "since" begins.
        for (const QList<QVariant> &call : spy)
            texts.append(call.first().toString());
        return texts;
    }
};

} // namespace

TEST_F(ConnectedServerViewSessionTest, TextsOfOneMomentAreSpokenAsOne)
{
    connectAndShow(QStringLiteral("ann"), QStringLiteral("annpw"));
    // Created before the first text is queued. Its checks run only where SpeechLog::available()
    // says so, while the spy's checks run regardless.
    SpeechLog log;
    QSignalSpy spoken(m_announcer.get(), &AccessibilityAnnouncer::announced);
    QElapsedTimer clock;
    // Started ahead of the first text, so the measured time can come out longer than the wait for
    // speech, never shorter.
    clock.start();
    view()->queueAnnouncement(QStringLiteral("First"));
    view()->queueAnnouncement(QStringLiteral("second"));
    view()->queueAnnouncement(QStringLiteral("third"));
    ASSERT_TRUE(spoken.wait(2000));
    // The bound lies 50 ms under the 0.3 s moment, which leaves room for a timer that fires early.
    // Without the check, a view that spoke at once could pass.
    EXPECT_GE(clock.elapsed(), 250);
    // Comparing the whole list also proves that one announcement was made, not three. The texts
    // are joined with ". " and keep their own case.
    EXPECT_EQ(spokenSince(spoken), QStringList({QStringLiteral("First. second. third")}));
    // The moment is over once it has been spoken, so this text opens a new one. The spy was not
    // cleared, hence last() below.
    view()->queueAnnouncement(QStringLiteral("Fourth"));
    ASSERT_TRUE(spoken.wait(2000));
    EXPECT_EQ(spokenSince(spoken).last(), QStringLiteral("Fourth"));
    if (SpeechLog::available()) {
        EXPECT_TRUE(log.waitFor(QStringLiteral("First. second. third")));
        EXPECT_TRUE(log.waitFor(QStringLiteral("Fourth")));
    }

    // Texts that keep coming do not hold the moment back: it is spoken 0.3 s
    // after its first text with what came by then, while more still come.
    spoken.clear();
    view()->queueAnnouncement(QStringLiteral("Fifth"));
    QTimer more;
    int queued = 0;
    QObject::connect(&more, &QTimer::timeout, [&] { view()->queueAnnouncement(QString::number(++queued)); });
    // One text each 50 ms puts roughly five numbers inside a 0.3 s moment. If each text restarted
    // the moment, it would not end while the timer runs, and the 3 s wait would give false.
    more.start(50);
    const bool spokenWhileQueuing = spoken.wait(3000);
    // The result is kept in a variable so that the queuing ends before an assertion can leave the
    // test.
    more.stop();
    ASSERT_TRUE(spokenWhileQueuing);
    // Just the beginning is compared, because how many numbers get in before the moment ends
    // depends on timing.
    EXPECT_TRUE(spokenSince(spoken).first().startsWith(QStringLiteral("Fifth"))) << spokenSince(spoken).first().toStdString();
}

TEST_F(ConnectedServerViewSessionTest, ANewMessageInsertsOneRowAndIsSpokenByItsRules)
{
    const auto bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    // bob is in the Lobby before ann connects, so his arrival does not happen while the spies
    // below are listening.
    ASSERT_TRUE(bob->joinPath(QStringLiteral("/Lobby/")));
    connectAndShow(QStringLiteral("ann"), QStringLiteral("annpw"));
    const qint32 lobby = channelID(QStringLiteral("Lobby"));
    QAbstractItemModel *chat = view()->chatTableView()->model();
    // Checks the model's consistency on each signal it emits, and in Fatal mode aborts the run at
    // the first breach, so a wrong insertion shows up where it happens.
    QAbstractItemModelTester tester(chat, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The spies start after connecting, so the counts below cover the messages alone.
    ModelSignals chatSpies(chat);
    ModelSignals treeSpies(view()->treeModel());
    const auto selected = view()->currentSelectionKey();
    SpeechLog log;
    QSignalSpy spoken(m_announcer.get(), &AccessibilityAnnouncer::announced);

    // Both branches name the Lobby here, since bob has joined it: his own channel if he has a user
    // ID, else the ID that ann's view knows.
    ASSERT_TRUE(bob->sendText(MSGTYPE_CHANNEL, 0, bob->userID() ? TT_GetMyChannelID(bob->instance()) : lobby,
                              QStringLiteral("hello https://example.org")));
    ASSERT_TRUE(waitUntil([&] { return chat->rowCount() == 1; }));
    EXPECT_EQ(chatSpies.inserted.count(), 1);
    // A reset would make an attached item view drop its current row and selection, and with them
    // the place of someone reading by keyboard.
    EXPECT_EQ(chatSpies.reset.count(), 0);
    EXPECT_EQ(treeSpies.reset.count(), 0);
    EXPECT_EQ(view()->currentSelectionKey(), selected);
    // The name is taken from the stored message rather than written out, so the test does not
    // depend on how a display name is put together.
    const QString sender = view()->session().channelChatHistory.last().senderDisplayName;
    const QString expected = qtTrId("connectedServer.chat.accessibility.messageSpoken")
                                 .arg(sender, QStringLiteral("hello https://example.org"));
    // QSignalSpy::wait counts signals emitted after it is called, so this relies on the row
    // appearing before its announcement is spoken.
    ASSERT_TRUE(spoken.wait(2000));
    EXPECT_EQ(spokenSince(spoken), QStringList({expected}));
    if (SpeechLog::available()) {
        EXPECT_TRUE(log.waitFor(expected));
    }
    // Ties the two ends together: the name a screen reader gets from the table's row must be the
    // text the model gives for that role.
    EXPECT_EQ(accessibleRowNames(view()->chatTableView()).first(), chat->index(0, 0).data(Qt::AccessibleTextRole));

    // While the application is in the background the other wording is used.
    m_applicationActive = false;
    spoken.clear();
    ASSERT_TRUE(bob->sendText(MSGTYPE_CHANNEL, 0, lobby, QStringLiteral("still there?")));
    ASSERT_TRUE(spoken.wait(5000));
    EXPECT_EQ(spokenSince(spoken), QStringList({qtTrId("connectedServer.chat.accessibility.newMessage")
                                                    .arg(sender, QStringLiteral("still there?"))}));
    // These spies were not cleared, so two is the total for both messages.
    EXPECT_EQ(chatSpies.inserted.count(), 2);

    // The user's own message is not spoken back; it is sent from the field.
    m_applicationActive = true;
    spoken.clear();
    // The blanks around the word show that the text is trimmed before it is sent: "  yes  " is
    // stored as "yes".
    view()->messageField()->setText(QStringLiteral("  yes  "));
    QTest::keyClick(view()->messageField(), Qt::Key_Return);
    // The user's own message comes back as the third row, so waiting for the row also proves that
    // the server passed it on.
    ASSERT_TRUE(waitUntil([&] { return chat->rowCount() == 3; }));
    EXPECT_EQ(view()->session().channelChatHistory.last().message, QStringLiteral("yes"));
    EXPECT_TRUE(view()->messageField()->text().isEmpty());
    ASSERT_TRUE(spoken.wait(2000));
    // Exact equality matters here: the confirmation is spoken once, and neither the message nor
    // its sender is read after it.
    EXPECT_EQ(spokenSince(spoken), QStringList({qtTrId("connectedServer.chat.sent")}));

    // Copying takes the message alone, and says so.
    spoken.clear();
    // The current row decides what is copied. Row 0 is the first message, so a copy of the newest
    // one, "yes", would be caught.
    view()->chatTableView()->setCurrentIndex(chat->index(0, 0));
    view()->chatTableView()->setFocus();
    QTest::keySequence(view()->chatTableView(), QKeySequence::Copy);
    // The clipboard holds the bare message, without the sender's name that the spoken form
    // carries.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("hello https://example.org"));
    ASSERT_TRUE(spoken.wait(2000));
    EXPECT_EQ(spokenSince(spoken), QStringList({qtTrId("chat.contextMenu.copied")}));
    if (SpeechLog::available()) {
        EXPECT_TRUE(log.waitFor(qtTrId("chat.contextMenu.copied")));
    }
}

TEST_F(ConnectedServerViewSessionTest, AFullChatStillSpeaksItsNewMessages)
{
    ControllerEnvironment environment;
    environment.timings = fastTimings();
    environment.timings.historyGraceMs = 0;
    // Two is fewer than the four messages sent. From the third on, each arrival pushes an old
    // message out and the row count stays at 2, so news cannot be told from the count growing.
    environment.maxChatEntries = 2;
    // Comes after the fields are set and before connectAndShow, so that the session under test
    // runs with the small chat limit.
    makeRoutedController(environment);
    const auto bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    ASSERT_TRUE(bob->joinPath(QStringLiteral("/Lobby/")));
    connectAndShow(QStringLiteral("ann"), QStringLiteral("annpw"));
    const qint32 lobby = channelID(QStringLiteral("Lobby"));
    QSignalSpy spoken(m_announcer.get(), &AccessibilityAnnouncer::announced);
    ModelSignals chatSpies(view()->chatTableView()->model());
    for (int i = 1; i <= 4; ++i) {
        const QString text = QStringLiteral("message %1").arg(i);
        ASSERT_TRUE(bob->sendText(MSGTYPE_CHANNEL, 0, lobby, text));
        // Each message has to be heard before the next is sent, so they arrive as separate
        // updates. The spy is never cleared, and contains() is used because the message sits
        // inside a longer sentence.
        ASSERT_TRUE(waitUntil([&] { return spokenSince(spoken).join(QStringLiteral("|")).contains(text); }, 5000))
            << text.toStdString();
    }
    EXPECT_EQ(view()->chatTableView()->model()->rowCount(), 2);
    // Dropping the oldest row is also done by row changes, not by rebuilding the model.
    EXPECT_EQ(chatSpies.reset.count(), 0);
}

TEST_F(ConnectedServerViewSessionTest, ChannelChangesAndHistoryEntriesAreSpokenAsThePreferencesSay)
{
    connectAndShow(QStringLiteral("ann"), QStringLiteral("annpw"));
    QSignalSpy spoken(m_announcer.get(), &AccessibilityAnnouncer::announced);

    // Here bob logs in after ann, with the spy already listening, so both his login and his join
    // are news.
    const auto bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    ASSERT_TRUE(bob->joinPath(QStringLiteral("/Lobby/")));
    ASSERT_TRUE(waitUntil([&] {
        return !spoken.isEmpty() && spoken.last().first().toString().contains(QStringLiteral("Bob"));
    })) << spokenSince(spoken).join('|').toStdString() << " / "
        << view()->session().sessionHistory.last().message.toStdString();
    const QString joinedText = view()->session().sessionHistory.last().message;
    // The login and the join may fall into one moment, and are then said together.
    EXPECT_TRUE(spoken.last().first().toString().endsWith(joinedText)) << spoken.last().first().toString().toStdString();

    // The switch is off only when every switchable kind is off: a set with as
    // many kinds, some of them not switchable, leaves joins on.
    QSet<SessionHistoryEntry::Kind> disabled(SessionHistoryEntry::announceableKinds().cbegin(),
                                             SessionHistoryEntry::announceableKinds().cend());
    // Taking one kind out and putting another in leaves the set as large as before. With 10
    // switchable kinds it would go 10, 9, 10, so a test of size alone would wrongly take joins for
    // switched off.
    disabled.remove(SessionHistoryEntry::Kind::userJoinedChannel);
    disabled.insert(SessionHistoryEntry::Kind::channelMessageReceived);
    m_preferences->updateDisabledSessionHistoryKinds(disabled);
    spoken.clear();
    // The trip to the other channel makes the return to the Lobby a fresh join. The changed
    // preferences are in force before either move.
    ASSERT_TRUE(bob->joinPath(QStringLiteral("/Secret/"), QStringLiteral("sesame")));
    ASSERT_TRUE(bob->joinPath(QStringLiteral("/Lobby/")));
    ASSERT_TRUE(waitUntil([&] { return !spoken.isEmpty(); }, 5000));

    // Every switchable kind off: joins are quiet, a broadcast follows its own switch.
    m_preferences->updateDisabledSessionHistoryKinds(
        QSet<SessionHistoryEntry::Kind>(SessionHistoryEntry::announceableKinds().cbegin(),
                                        SessionHistoryEntry::announceableKinds().cend()));
    spoken.clear();
    ASSERT_TRUE(bob->joinPath(QStringLiteral("/Secret/"), QStringLiteral("sesame")));
    // The wait is meant to run out. One second is well over the 0.3 s an announcement is held
    // back, so a text queued by the join would have been spoken by then.
    EXPECT_FALSE(waitUntil([&] { return !spoken.isEmpty(); }, 1000));
    const auto admin = peer(QStringLiteral("admin"), QStringLiteral("adminpw"), QStringLiteral("Admin"));
    ASSERT_TRUE(admin->sendText(MSGTYPE_BROADCAST, 0, 0, QStringLiteral("Server restarts soon")));
    // Looks for the broadcast's own words, so that speech about something else, such as the
    // admin's arrival, cannot satisfy the wait.
    ASSERT_TRUE(waitUntil([&] {
        return !spoken.isEmpty() && spoken.last().first().toString().contains(QStringLiteral("Server restarts soon"));
    }));
    m_preferences->updateVoiceOverBroadcastMessagesEnabled(false);
    spoken.clear();
    ASSERT_TRUE(admin->sendText(MSGTYPE_BROADCAST, 0, 0, QStringLiteral("Really soon")));
    // Waits until the broadcast is in the history, so that the silence checked next is counted
    // from its arrival and not from its sending.
    ASSERT_TRUE(waitUntil([&] {
        return view()->session().sessionHistory.last().message.contains(QStringLiteral("Really soon"));
    }));
    // Twice the 0.3 s hold, enough for a queued announcement to come out.
    EXPECT_FALSE(waitUntil([&] { return !spoken.isEmpty(); }, 600));

    // Moving to another channel, then leaving.
    m_preferences->updateDisabledSessionHistoryKinds({});
    spoken.clear();
    // Copied out of the session, because findChannel points into the channel tree and later
    // snapshots may replace that tree. The dereference needs the channel to exist.
    const ConnectedServerChannel secret =
        *ConnectedServerSession::findChannel(channelID(QStringLiteral("Secret")), view()->session().rootChannels);
    view()->joinChannel(secret, QStringLiteral("sesame"));
    const QString joined = qtTrId("connectedServer.action.joined").arg(QStringLiteral("Secret"));
    ASSERT_TRUE(waitUntil([&] { return spokenSince(spoken).join(QLatin1Char('|')).contains(joined); }))
        << spokenSince(spoken).join('|').toStdString() << " errors: " << m_actionErrors.join('|').toStdString();
    // The confirmation of the action and the history entry describe the same join. Finding the
    // name once in all that was spoken shows that they are not both read out.
    EXPECT_EQ(spokenSince(spoken).join(QLatin1Char('|')).count(QStringLiteral("Secret")), 1);
    spoken.clear();
    view()->leaveCurrentChannel();
    const QString left = qtTrId("connectedServer.action.left").arg(QStringLiteral("Secret"));
    ASSERT_TRUE(waitUntil([&] { return spokenSince(spoken).join(QLatin1Char('|')).contains(left); }));
    EXPECT_EQ(spokenSince(spoken).join(QLatin1Char('|')).count(QStringLiteral("Secret")), 1);
}

TEST_F(ConnectedServerViewSessionTest, ADraftSurvivesLeavingTheChannel)
{
    connectAndShow(QStringLiteral("ann"), QStringLiteral("annpw"));
    view()->messageField()->setText(QStringLiteral("half a thought"));
    EXPECT_TRUE(view()->sendButton()->isEnabled());
    view()->leaveCurrentChannel();
    // A channel ID of zero or less means that the user is in no channel. The state of the controls
    // is worth checking only once the view has that snapshot.
    ASSERT_TRUE(waitForView([](const ConnectedServerSession &session) { return session.currentChannelID <= 0; }));
    EXPECT_FALSE(view()->messageField()->isEnabled());
    EXPECT_FALSE(view()->sendButton()->isEnabled());
    // The field is disabled but not emptied, so the text is still there to send after a channel is
    // joined again.
    EXPECT_EQ(view()->messageField()->text(), QStringLiteral("half a thought"));
    EXPECT_FALSE(view()->microphoneButton()->isEnabled());

    // The channel tree is still known outside a channel, so the Lobby can be looked up in the
    // current session.
    view()->joinChannel(*ConnectedServerSession::findChannel(channelID(QStringLiteral("Lobby")),
                                                              view()->session().rootChannels));
    ASSERT_TRUE(waitForView([](const ConnectedServerSession &session) { return session.currentChannelID > 0; }));
    EXPECT_TRUE(view()->messageField()->isEnabled());
    EXPECT_TRUE(view()->sendButton()->isEnabled());
    // Blanks alone count as nothing to send, in line with the trimming done on sending, so the
    // button goes off although the field is not empty.
    view()->messageField()->setText(QStringLiteral("   "));
    EXPECT_FALSE(view()->sendButton()->isEnabled());
}

// Kicked from the channel, or left, while typing: the keys and the screen
// reader stay in the field, which takes no more text until a channel is back.
TEST_F(ConnectedServerViewSessionTest, TheFocusStaysInTheMessageFieldWhenTheChannelGoes)
{
    connectAndShow(QStringLiteral("ann"), QStringLiteral("annpw"));
    // A widget reports hasFocus() only in the active window, so without this wait the focus checks
    // could fail for reasons outside the view.
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    view()->messageField()->setFocus();
    QTest::keyClicks(view()->messageField(), QStringLiteral("half a"));
    view()->leaveCurrentChannel();
    ASSERT_TRUE(waitForView([](const ConnectedServerSession &session) { return session.currentChannelID <= 0; }));
    // On failure the class of the widget that took the focus is printed, which tells where the
    // keys went.
    EXPECT_TRUE(view()->messageField()->hasFocus()) << QApplication::focusWidget()->metaObject()->className();
    // Typed while there is no channel: the letters must not land in the field, and Return must
    // neither clear it nor cause an action error.
    QTest::keyClicks(view()->messageField(), QStringLiteral(" thought"));
    QTest::keyClick(view()->messageField(), Qt::Key_Return);
    EXPECT_EQ(view()->messageField()->text(), QStringLiteral("half a"));
    EXPECT_TRUE(m_actionErrors.isEmpty());

    view()->joinChannel(*ConnectedServerSession::findChannel(channelID(QStringLiteral("Lobby")),
                                                              view()->session().rootChannels));
    ASSERT_TRUE(waitForView([](const ConnectedServerSession &session) { return session.currentChannelID > 0; }));
    EXPECT_TRUE(view()->messageField()->hasFocus());
    QTest::keyClicks(view()->messageField(), QStringLiteral(" thought"));
    // " thought" is added right after "half a", so the cursor kept its place as well as the text
    // and the focus.
    EXPECT_EQ(view()->messageField()->text(), QStringLiteral("half a thought"));

    // The Send button pressed from the keyboard: the field, emptied, takes the
    // keys back; the disabled button never hands them to the history.
    view()->sendButton()->setFocus();
    // Space presses the focused button. Sending empties the field, which disables the button, and
    // Qt moves the focus from a widget being disabled to the next one in the tab order unless it
    // is placed elsewhere.
    QTest::keyClick(view()->sendButton(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return view()->messageField()->text().isEmpty(); }));
    EXPECT_TRUE(view()->messageField()->hasFocus());
    EXPECT_FALSE(view()->historyTableView()->hasFocus());
}

// The server restarts while the user types in the message field: once
// reconnected, the keys still go where the user is typing, the chat and what
// was typed are there, and a history line says where the new session starts.
TEST_F(ConnectedServerViewSessionTest, AReconnectionLeavesTheUserWhereTheyWere)
{
    const auto bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    ASSERT_TRUE(bob->joinPath(QStringLiteral("/Lobby/")));
    connectAndShow(QStringLiteral("ann"), QStringLiteral("annpw"));
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    ASSERT_TRUE(bob->sendText(MSGTYPE_CHANNEL, 0, channelID(QStringLiteral("Lobby")), QStringLiteral("hello all")));
    ASSERT_TRUE(waitUntil([&] { return view()->chatTableView()->model()->rowCount() == 1; }));
    // The pointer is kept across the reconnection on purpose: the checks at the end use the same
    // widget, so the view may not swap it for a new one.
    QLineEdit *field = view()->messageField();
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("half a"));
    // The ID of the lost connection is noted before the stop, as it is what tells the new session
    // from the old one later.
    const QUuid lost = view()->session().connectionID;
    // The server comes back on the same port, so the client's attempts to reconnect can reach it.
    const quint16 port = m_server->tcpPort();
    m_server->stop();
    // Restarting waits for the notice, which proves that the loss was noticed. A quicker restart
    // might pass without a visible reconnection.
    ASSERT_TRUE(waitUntil([&] { return view()->statusLabel()->text() == qtTrId("connectedServer.reconnecting"); }));
    startServer(serverConfig(port));
    // Both conditions are needed: the new ID shows another connection, and the channel shows that
    // the user is back where the field takes text.
    ASSERT_TRUE(waitForView([&](const ConnectedServerSession &session) {
        return session.connectionID != lost && session.currentChannelID > 0;
    }));
    EXPECT_TRUE(field->hasFocus()) << QApplication::focusWidget()->metaObject()->className();
    QTest::keyClicks(field, QStringLiteral(" thought"));
    EXPECT_EQ(field->text(), QStringLiteral("half a thought"));
    // The message from before the loss is still listed, while nobody has written since.
    EXPECT_EQ(view()->chatTableView()->model()->rowCount(), 1);
    EXPECT_EQ(view()->session().sessionHistory.last().message,
              qtTrId("history.reconnected").arg(view()->session().savedServer.name));
}

// A new session of another saved server (a server file opened while
// connected), and of the same one (as after a reconnection).
class ConnectedServerViewNewSessionTest : public ConnectedServerViewSessionTest,
                                          public ::testing::WithParamInterface<bool>
{
};

// Runs the test once with false and once with true. The function supplies the end of each test's
// name, so a failure says which case it was instead of giving an index.
INSTANTIATE_TEST_SUITE_P(OfTheSameSavedServerOrAnother, ConnectedServerViewNewSessionTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("SameSavedServer") : std::string("AnotherSavedServer");
                         });

TEST_P(ConnectedServerViewNewSessionTest, ANewConnectionStartsFromAFreshViewState)
{
    const bool sameSavedServer = GetParam();
    const auto bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    ASSERT_TRUE(bob->joinPath(QStringLiteral("/Lobby/")));
    connectAndShow(QStringLiteral("ann"), QStringLiteral("annpw"));
    // The lookups of bob's row and ID below need him in ann's view, and his being on the server
    // does not yet mean that her snapshot has him.
    ASSERT_TRUE(waitForView([&](const ConnectedServerSession &) { return userID(QStringLiteral("bob")) > 0; }));
    const qint32 oldBob = userID(QStringLiteral("bob"));
    QSignalSpy spokenBefore(m_announcer.get(), &AccessibilityAnnouncer::announced);
    ASSERT_TRUE(bob->sendText(MSGTYPE_CHANNEL, 0, channelID(QStringLiteral("Lobby")), QStringLiteral("before")));
    ASSERT_TRUE(waitUntil([&] { return view()->chatTableView()->model()->rowCount() == 1; }));
    // The announcement of "before" is awaited here, so that it cannot fall into the second spy,
    // which must hear nothing.
    ASSERT_TRUE(spokenBefore.wait(2000));
    view()->toggleMuteUser(*view()->treeModel()->user(userRow(QStringLiteral("bob"))));
    // The mute is kept once it landed.
    ASSERT_TRUE(waitUntil([&] { return view()->isUserMuted(*view()->treeModel()->user(userRow(QStringLiteral("bob")))); }));
    // Selection and expanded branch, like the mute and the chat message, are state of the old
    // connection that must not carry over to the new one.
    ASSERT_TRUE(view()->selectNode(ConnectedServerViewController::SelectionKey::user(oldBob)));
    view()->outlineView()->expand(channelRow(QStringLiteral("Secret")));

    // Another server file opened while connected: the old view gets the new
    // connection's first snapshot as an update.
    QSignalSpy spoken(m_announcer.get(), &AccessibilityAnnouncer::announced);
    // Watches the model as it is before the change. One reset counted on it later also shows that
    // the same model object is still in use.
    ModelSignals chatSpies(view()->chatTableView()->model());
    // The other record has the same user and channel, so the two cases differ in which saved
    // server the connection belongs to, not in where the user ends up.
    const SavedServerRecord next =
        sameSavedServer ? view()->session().savedServer : record(QStringLiteral("ann"), QStringLiteral("/Lobby/"));
    // A false result is the good outcome here; the checks that follow need the connection to have
    // been made.
    ASSERT_FALSE(connectAndWait(next, QStringLiteral("annpw")));
    // The old chat had one message, so an empty one marks the new session. The channel and bob
    // must be there too, because the checks below look both up.
    ASSERT_TRUE(waitForView([&](const ConnectedServerSession &session) {
        return session.channelChatHistory.isEmpty() && session.currentChannelID > 0 && userID(QStringLiteral("bob")) > 0;
    }));
    EXPECT_EQ(view()->chatTableView()->model()->rowCount(), 0);
    // An ordinary message inserts a row without a reset. The change of session replaces the
    // contents at one stroke, and exactly once.
    EXPECT_EQ(chatSpies.reset.count(), 1);
    // The selection falls back to the channel the user is in and does not try to keep bob, who was
    // selected before.
    EXPECT_EQ(view()->currentSelectionKey(),
              ConnectedServerViewController::SelectionKey::channel(channelID(QStringLiteral("Lobby"))));
    EXPECT_FALSE(view()->outlineView()->isExpanded(channelRow(QStringLiteral("Secret"))));
    EXPECT_FALSE(view()->isUserMuted(*view()->treeModel()->user(userRow(QStringLiteral("bob")))));
    EXPECT_EQ(view()->historyTableView()->model()->rowCount(), view()->session().sessionHistory.size());
    // Nothing of the new connection's start is spoken as news.
    EXPECT_FALSE(waitUntil([&] { return !spoken.isEmpty(); }, 700)) << spokenSince(spoken).join('|').toStdString();
}

// A long session: its history is bounded, so its oldest entries go, now
// one by one, now all at once after a burst of events; it stays the same
// session, and the view keeps the user's row, branches and mutes.
TEST_F(ConnectedServerViewSessionTest, ALongSessionKeepsItsViewStateWhenItsOldestHistoryGoes)
{
    const auto bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    ASSERT_TRUE(bob->joinPath(QStringLiteral("/Lobby/")));
    connectAndShow(QStringLiteral("ann"), QStringLiteral("annpw"));
    ASSERT_TRUE(waitForView([&](const ConnectedServerSession &) { return userID(QStringLiteral("bob")) > 0; }));
    // The ID is read once and used for both the selection and each later comparison, as bob stays
    // connected throughout.
    const qint32 bobID = userID(QStringLiteral("bob"));
    view()->toggleMuteUser(*view()->treeModel()->user(userRow(QStringLiteral("bob"))));
    ASSERT_TRUE(waitUntil([&] { return view()->isUserMuted(*view()->treeModel()->user(userRow(QStringLiteral("bob")))); }));
    // From here on the view is fed by hand.
    m_routing->view = nullptr;
    // The state to be kept is set up once, before the loop, so a step that loses it also fails the
    // steps after it.
    ASSERT_TRUE(view()->selectNode(ConnectedServerViewController::SelectionKey::user(bobID)));
    view()->outlineView()->expand(channelRow(QStringLiteral("Secret")));

    constexpr qsizetype bound = 5000;
    // The copy keeps its connectionID and addEntries never changes it, so each snapshot made from
    // it belongs to the same session.
    ConnectedServerSession session = view()->session();
    ASSERT_FALSE(session.connectionID.isNull());
    qsizetype made = 0;
    // Works on the captured session, so each call goes on from the one before, and returns a copy
    // to hand to the view.
    auto addEntries = [&](qsizetype count) {
        for (qsizetype i = 0; i < count; ++i) {
            SessionHistoryEntry entry;
            entry.id = QUuid::createUuid();
            entry.kind = SessionHistoryEntry::Kind::fileAdded;
            // The count runs on through the calls, so no two of the made entries share a message.
            entry.message = QStringLiteral("file %1 added").arg(++made);
            entry.timestamp = QDateTime::currentDateTimeUtc();
            session.sessionHistory.append(entry);
        }
        // Cuts from the front, where the oldest entries are. With 5000 entries and 40 added, the
        // size is 5040 and the first 40 go.
        if (session.sessionHistory.size() > bound)
            session.sessionHistory.remove(0, session.sessionHistory.size() - bound);
        return session;
    };
    // The first step is worked out before the loop adds anything: with 12 entries present it would
    // add 4988. The last adds 5000 to a full list, so no earlier entry is left by which the old
    // history could be matched to the new.
    const struct
    {
        const char *name;
        qsizetype added;
    } steps[] = {
        {"filled to the bound", bound - session.sessionHistory.size()},
        {"the oldest entry goes", 1},
        {"some of the oldest go", 40},
        {"a burst replaces every entry", bound},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        view()->applySession(addEntries(step.added), true);
        EXPECT_EQ(view()->historyTableView()->model()->rowCount(), bound);
        EXPECT_EQ(view()->currentSelectionKey(), ConnectedServerViewController::SelectionKey::user(bobID));
        EXPECT_TRUE(view()->outlineView()->isExpanded(channelRow(QStringLiteral("Secret"))));
        EXPECT_TRUE(view()->isUserMuted(*view()->treeModel()->user(userRow(QStringLiteral("bob")))));
    }
}

// A snapshot built before the user moved a gain, and delivered after, leaves
// the gain where the user put it.
TEST_F(ConnectedServerViewSessionTest, ASnapshotBuiltBeforeAGainChangeDoesNotMoveItBack)
{
    connectAndShow(QStringLiteral("ann"), QStringLiteral("annpw"));
    // A copy taken while the input gain is still 0; it plays the late snapshot below.
    const ConnectedServerSession builtBefore = view()->session();
    ASSERT_EQ(builtBefore.inputGainDB, 0);

    AudioGainControlView *input = view()->inputGainControl();
    input->setFocus();
    // One press of Right raises the gain by 1 dB, from 0 to 1, and goes through the control as a
    // user's change would.
    QTest::keyClick(input, Qt::Key_Right);
    view()->applyOutputGain(-3);
    ASSERT_EQ(m_preferences->preferences().inputGainDB, 1);

    // The stale copy still says 0 for the input gain, so a view that took it as it stands would
    // put the control back.
    view()->applySession(builtBefore, true);
    EXPECT_EQ(input->valueText(), QStringLiteral("+1 dB"));
    // The view's own copy of the session is corrected too, not just the control, so what is later
    // built from session() has the new gain.
    EXPECT_EQ(view()->session().inputGainDB, 1);
    EXPECT_EQ(view()->outputGainControl()->valueText(), QStringLiteral("-3 dB"));
    EXPECT_EQ(m_preferences->preferences().inputGainDB, 1);
}

TEST_F(ConnectedServerViewSessionTest, GainsMicrophoneAndTalkingPeers)
{
    const auto bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    ASSERT_TRUE(bob->joinPath(QStringLiteral("/Lobby/")));
    connectAndShow(QStringLiteral("ann"), QStringLiteral("annpw"));
    ASSERT_TRUE(waitForView([&](const ConnectedServerSession &) { return userID(QStringLiteral("bob")) > 0; }));

    AudioGainControlView *input = view()->inputGainControl();
    input->setFocus();
    QTest::keyClick(input, Qt::Key_Right);
    QTest::keyClick(input, Qt::Key_PageUp);
    // Right adds 1 and Page Up adds 10, so the gain goes 0, 1, 11. The preferences and the session
    // must agree on it.
    EXPECT_EQ(m_preferences->preferences().inputGainDB, 11);
    EXPECT_EQ(view()->session().inputGainDB, 11);
    // Gains are kept in whole decibels: -2.5 becomes -3, both in the preferences and in the text
    // shown.
    view()->applyOutputGain(-2.5);
    EXPECT_EQ(m_preferences->preferences().outputGainDB, -3);
    EXPECT_EQ(view()->outputGainControl()->valueText(), QStringLiteral("-3 dB"));

    // The microphone: on, announced, and the button follows the next snapshot.
    QSignalSpy spoken(m_announcer.get(), &AccessibilityAnnouncer::announced);
    EXPECT_EQ(view()->microphoneButton()->text(), qtTrId("connectedServer.audio.microphone.enable"));
    QTest::mouseClick(view()->microphoneButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        return spokenSince(spoken).join(QLatin1Char('|')).contains(qtTrId("connectedServer.audio.voiceEnabled"));
    }));
    // The announcement may come before the snapshot that carries the new state, and the button's
    // text follows the snapshot, hence a second wait.
    ASSERT_TRUE(waitForView([](const ConnectedServerSession &session) { return session.voiceTransmissionEnabled; }));
    EXPECT_EQ(view()->microphoneButton()->text(), qtTrId("connectedServer.audio.microphone.disable"));
    // Switches transmission off again, and the wait lets the change settle before the tree is
    // watched for bob's talking.
    view()->toggleMicrophone();
    ASSERT_TRUE(waitForView([](const ConnectedServerSession &session) { return !session.voiceTransmissionEnabled; }));

    // bob talks: his row, and only his, changes.
    const QPersistentModelIndex bobRow = userRow(QStringLiteral("bob"));
    // Created after the microphone steps, so the signals recorded from here on belong to bob's
    // talking.
    ModelSignals spies(view()->treeModel());
    // The virtual device lets bob transmit on a machine without a sound card.
    ASSERT_TRUE(TT_InitSoundInputDevice(bob->instance(), TT_SOUNDDEVICE_ID_VIRTUAL));
    // The tone is sent from a thread of its own because the main thread has to keep handling
    // events in waitUntil for the view to change.
    std::thread talker([&bob] { talkTone(bob->instance(), 1500); });
    const bool heard = waitUntil([&] {
        return bobRow.data().toString().contains(qtTrId("connectedServer.user.talkingSuffix"));
    }, 5000);
    // Joined before the assertion: an ASSERT leaves the test at once, and destroying a std::thread
    // that is still joinable ends the whole program. The thread also uses bob by reference.
    talker.join();
    ASSERT_TRUE(heard);
    EXPECT_TRUE(bobRow.data(Qt::FontRole).value<QFont>().bold());
    // Talking may change a row's data but not the shape of the tree, so the four structural
    // signals together must count zero.
    EXPECT_EQ(spies.reset.count() + spies.inserted.count() + spies.removed.count() + spies.moved.count(), 0);
    // The first argument of a data change is its top-left index, which has to be bob's row in each
    // signal recorded.
    for (const QList<QVariant> &change : std::as_const(spies.changed))
        EXPECT_EQ(change.at(0).value<QModelIndex>(), QModelIndex(bobRow));
}

TEST_F(ConnectedServerViewSessionTest, OutOfAChannelTheMicrophoneButtonWorksOnlyToSwitchTransmissionOff)
{
    connectAndShow(QStringLiteral("ann"), QStringLiteral("annpw"));
    // With no view to route to, live snapshots cannot overwrite the hand-made sessions below.
    m_routing->view = nullptr;
    const qint32 lobby = channelID(QStringLiteral("Lobby"));
    // The four cases are all the combinations of two facts. The title follows transmission alone;
    // the button is off only with neither a channel nor transmission, so a user who loses the
    // channel while transmitting can still stop.
    const struct
    {
        const char *name;
        qint32 channelID;
        bool transmitting;
        bool enabled;
        const char *title;
    } cases[] = {
        {"in a channel, off", lobby, false, true, "connectedServer.audio.microphone.enable"},
        {"in a channel, on", lobby, true, true, "connectedServer.audio.microphone.disable"},
        {"in no channel, on", 0, true, true, "connectedServer.audio.microphone.disable"},
        {"in no channel, off", 0, false, false, "connectedServer.audio.microphone.enable"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from the session the view has now and moves it to the wanted channel, where 0
        // stands for none, so each case sets both facts afresh.
        ConnectedServerSession session = movedTo(view()->session(), c.channelID);
        session.voiceTransmissionEnabled = c.transmitting;
        view()->applySession(session, true);
        EXPECT_EQ(view()->microphoneButton()->isEnabled(), c.enabled);
        EXPECT_EQ(view()->microphoneButton()->text(), qtTrId(c.title));
    }
}

TEST_F(ConnectedServerViewSessionTest, ReconnectingNoticeStaysUntilTheNextSnapshot)
{
    connectAndShow(QStringLiteral("ann"), QStringLiteral("annpw"));
    const QString status = view()->statusLabel()->text();
    view()->showReconnecting();
    EXPECT_EQ(view()->statusLabel()->text(), qtTrId("connectedServer.reconnecting"));
    // The snapshot is equal to what the view already has, so the notice must go on the arrival of
    // a snapshot, not because something in it differs.
    ConnectedServerSession next = view()->session();
    view()->applySession(next, true);
    EXPECT_EQ(view()->statusLabel()->text(), status);
}

TEST_F(ConnectedServerViewSessionTest, LongStatusTextsTakeTwoLinesAndAreReadWhole)
{
    connectAndShow(QStringLiteral("ann"), QStringLiteral("annpw"));
    m_routing->view = nullptr;
    ConnectedServerSession session = view()->session();
    // About 320 characters, meant to be far more than two lines of a label can hold.
    const QString longText = QStringLiteral("Ann, away: ") + QStringLiteral("back after the rehearsal, ").repeated(12);
    session.statusText = longText;
    session.audioStatusText = longText;
    view()->applySession(session, true);
    QApplication::processEvents();
    // Layout requests are posted events. Sending them explicitly between two rounds of event
    // handling lets the labels reach their final height before it is measured.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QApplication::processEvents();
    for (QLabel *label : {view()->statusLabel(), view()->audioStatusLabel()}) {
        SCOPED_TRACE(label == view()->statusLabel() ? "status" : "audio status");
        EXPECT_EQ(label->text(), longText);
        // Two lines of the label's own font plus 2 pixels of slack: at a line spacing of 17 the
        // limit is 36.
        EXPECT_LE(label->height(), 2 * label->fontMetrics().lineSpacing() + 2);
    }
    // The full text has to reach a screen reader although the label is limited in height. The
    // status label gives it as its name, the audio label as its description.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(view()->statusLabel())->text(QAccessible::Name), longText);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(view()->audioStatusLabel())->text(QAccessible::Description),
              longText);
}

TEST_F(ConnectedServerViewSessionTest, AudioOnlyUpdatesTouchOnlyWhatChanged)
{
    const auto bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    ASSERT_TRUE(bob->joinPath(QStringLiteral("/Lobby/")));
    connectAndShow(QStringLiteral("ann"), QStringLiteral("annpw"));
    ASSERT_TRUE(waitForView([&](const ConnectedServerSession &) { return userID(QStringLiteral("bob")) > 0; }));
    m_routing->view = nullptr;
    const ConnectedServerSession session = view()->session();
    // First filled with what the session already says, so that applying it must change nothing;
    // each later step then alters one field of the same update.
    ConnectedServerAudioRuntimeUpdate update;
    update.voiceTransmissionEnabled = session.voiceTransmissionEnabled;
    update.audioStatusText = session.audioStatusText;
    update.inputAudioReady = session.inputAudioReady;
    update.outputAudioReady = session.outputAudioReady;
    const qint32 bobID = userID(QStringLiteral("bob"));
    // An entry saying that bob is silent, which matches the row as it is shown.
    update.userAudioStates.insert(bobID, {bobID, false, false});

    ModelSignals spies(view()->treeModel());
    QSignalSpy menu(m_menuState.get(), &SavedServersMenuState::changed);
    view()->applyAudioRuntimeUpdate(update);
    // An update that brings nothing new must not touch the tree or signal a change of the menu
    // state.
    EXPECT_EQ(spies.changed.count(), 0);
    EXPECT_EQ(menu.count(), 0);

    // Only the status text: the button's description follows, the label waits
    // for the next snapshot.
    const QString label = view()->audioStatusLabel()->text();
    update.audioStatusText = QStringLiteral("Microphone active");
    view()->applyAudioRuntimeUpdate(update);
    EXPECT_EQ(view()->microphoneButton()->accessibleDescription(), QStringLiteral("Microphone active"));
    EXPECT_EQ(view()->audioStatusLabel()->text(), label);
    EXPECT_EQ(spies.changed.count(), 0);

    // The changed status text is still in the update and has been applied already, so the one tree
    // change counted below comes from bob's talking.
    update.userAudioStates[bobID].isTalking = true;
    view()->applyAudioRuntimeUpdate(update);
    ASSERT_EQ(spies.changed.count(), 1);
    EXPECT_EQ(spies.changed.first().at(0).value<QModelIndex>(), userRow(QStringLiteral("bob")));
    EXPECT_EQ(spies.reset.count(), 0);
}

TEST_F(ConnectedServerViewSessionTest, TheHistoryFollowsNewEntriesUnlessTheUserReadsOlderOnes)
{
    connectAndShow(QStringLiteral("ann"), QStringLiteral("annpw"));
    m_routing->view = nullptr;
    ConnectedServerSession session = view()->session();
    // Appends to the captured session and returns a copy, so the history grows from call to call:
    // by 60, then 1, then 1.
    auto withEntries = [&session](int count) {
        for (int i = 0; i < count; ++i) {
            SessionHistoryEntry entry;
            entry.id = QUuid::createUuid();
            entry.kind = SessionHistoryEntry::Kind::fileAdded;
            entry.message = QStringLiteral("file %1 added").arg(session.sessionHistory.size());
            entry.timestamp = QDateTime::currentDateTimeUtc();
            session.sessionHistory.append(entry);
        }
        return session;
    };
    QTableView *history = view()->historyTableView();
    QScrollBar *bar = history->verticalScrollBar();
    view()->applySession(withEntries(60), true);
    // Scrolling may be done after the rows are laid out, so pending events are handled before the
    // bar is read.
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), bar->maximum());

    // Focused and scrolled up: a new entry comes without moving the place.
    history->setFocus();
    // The top is as far from the newest entry as the user can be, so following the new one would
    // show as a value other than 0.
    bar->setValue(0);
    view()->applySession(withEntries(1), true);
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), 0);
    // Focused at the end: it follows.
    bar->setValue(bar->maximum());
    // The focus is still in the table. What differs from the step before is the place, so focus
    // alone must not stop the following.
    view()->applySession(withEntries(1), true);
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(ConnectedServerViewSessionTest, RelativeTimesAreReadAnewWhileTheyAreOn)
{
    // Set before connecting, so the first rows are already read in relative form.
    m_preferences->updateUseRelativeTimestamps(true);
    connectAndShow(QStringLiteral("ann"), QStringLiteral("annpw"));
    m_routing->view = nullptr;
    QAbstractItemModel *history = view()->historyTableView()->model();
    ASSERT_GT(history->rowCount(), 0);
    // The first entry was made moments ago while connecting, so its time reads as "now".
    EXPECT_TRUE(history->index(0, 0).data().toString().endsWith(qtTrId("connectedServer.time.now")));
    ModelSignals spies(history);
    // The interval is cut to 50 ms before the timer starts, so a tick comes well within the 2 s
    // wait.
    view()->setRelativeTimestampInterval(50);
    view()->startRelativeTimestampTimerIfNeeded();
    ASSERT_TRUE(spies.changed.wait(2000));
    // The ticks announce changed data in rows that stay, which leaves the reader's place alone.
    EXPECT_EQ(spies.reset.count(), 0);

    // Switched off, the next tick stops the timer without touching the rows.
    m_preferences->updateUseRelativeTimestamps(false);
    spies.clear();
    // 400 ms would hold eight ticks of 50 ms, so a timer that went on announcing changes would be
    // noticed.
    EXPECT_FALSE(spies.changed.wait(400));
    // The data read now follows the preference, although no change was signalled after the spies
    // were cleared.
    EXPECT_FALSE(history->index(0, 0).data().toString().endsWith(qtTrId("connectedServer.time.now")));
}

// A change of font while the view is shown (the desktop's text scaling
// changed): the chat and history rows are measured anew in it, though their
// width stays as it was.
TEST_F(ConnectedServerViewSessionTest, RowsAreMeasuredAnewInANewFont)
{
    connectAndShow(QStringLiteral("ann"), QStringLiteral("annpw"));
    m_routing->view = nullptr;
    ConnectedServerSession session = view()->session();
    // The chat has no message of its own at this point, so one is made by hand to have a row to
    // measure in both tables.
    ChannelChatMessage message;
    message.id = QUuid::createUuid();
    message.senderDisplayName = QStringLiteral("Bob");
    message.message = QStringLiteral("Hello everybody.");
    message.receivedAt = QDateTime::currentDateTime();
    session.channelChatHistory.append(message);
    view()->applySession(session, true);
    QApplication::processEvents();
    MeasuredRowsTableView *lists[] = {view()->chatTableView(), view()->historyTableView()};
    QList<int> before;
    for (MeasuredRowsTableView *list : lists) {
        ASSERT_GT(list->model()->rowCount(), 0);
        before.append(list->rowHeight(0));
    }
    // Kept to prove below that the font alone changed: a new width could also lead to new row
    // heights and hide a missing reaction to the font.
    const int width = view()->historyTableView()->viewport()->width();

    QFont larger = view()->font();
    larger.setPointSizeF(larger.pointSizeF() * 1.5);
    view()->setFont(larger);
    QApplication::processEvents();
    ASSERT_EQ(view()->historyTableView()->viewport()->width(), width);
    for (int i = 0; i < 2; ++i)
        EXPECT_GT(lists[i]->rowHeight(0), before.at(i)) << (i == 0 ? "chat" : "history");
}

namespace {

// A translation whose placeholder for the message field is longer than the
// English one.
class LongPlaceholderTranslation : public QTranslator
{
public:
    static constexpr const char *text = "Eine Nachricht an alle in diesem Kanal schreiben";

    // A QTranslator with no file loaded calls itself empty, and Qt does not treat installing an
    // empty one as a change of language.
    bool isEmpty() const override { return false; }
    QString translate(const char *, const char *sourceText, const char *, int) const override
    {
        // With qtTrId the text's ID arrives as sourceText. The null string for other IDs means
        // "not mine", and Qt goes on to the translators installed earlier.
        return qstrcmp(sourceText, "connectedServer.chat.input.placeholder") == 0 ? QString::fromUtf8(text)
                                                                                   : QString();
    }
};

} // namespace

// However long the placeholder, the view at its least width shows it whole:
// the view is as wide as the field with it and the send button need.
TEST_F(ConnectedServerViewSessionTest, TheMessageFieldShowsALongPlaceholderWholeAtTheLeastWidth)
{
    LongPlaceholderTranslation translation;
    QCoreApplication::installTranslator(&translation);
    // Declared after the translator, so it runs first when the test ends and Qt lets go of the
    // translator before it is destroyed, also when an assertion leaves early.
    const auto uninstall = qScopeGuard([&translation] { QCoreApplication::removeTranslator(&translation); });
    connectAndShow(QStringLiteral("ann"), QStringLiteral("annpw"));
    QLineEdit *field = view()->messageField();
    // Guards the measurement: it would prove nothing if the view still had its usual shorter
    // placeholder. The translator is therefore installed before the view is shown.
    ASSERT_EQ(field->placeholderText(), QString::fromUtf8(LongPlaceholderTranslation::text));
    // A size no window can take, so it ends up at the least size that its contents allow.
    m_window->resize(1, 1);
    // One layout pass can post requests for another, so a few rounds are run to let the sizes
    // settle.
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
    }
    // The text with the room round it every window's layout check asks of a field.
    EXPECT_GE(field->width(), field->fontMetrics().horizontalAdvance(field->placeholderText()) + 12)
        << "at " << m_window->width() << " px the field of " << field->width() << " px cuts its placeholder";
}
