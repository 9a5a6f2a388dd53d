/*
 * Drives the preferences window through its sidebar, its container and simulated keys, then checks
 * which panes exist, which one is shown, where the focus is and what has reached the stores. The
 * tests begin with either the preload, which leaves the window hidden, or showPreferences.
 * Selecting a pane creates its view on first use, and the sidebar row, the container and the
 * content host must then agree on it. The closing tests walk the widgets of the panes and check
 * what a screen reader would be told.
 */
#include "audio/AdvancedMicrophoneSettingsStore.h"
#include "audio/AudioPreferencesStore.h"
#include "session/TeamTalkConnectionController.h"
#include "settings/NotificationsPreferencesStore.h"
#include "ui/common/HeadingLabel.h"
#include "ui/preferences/ConnectionControllerAudioDeviceControl.h"
#include "ui/preferences/PreferencesContainerViewController.h"
#include "ui/preferences/PreferencesContentHostViewController.h"
#include "ui/preferences/PreferencesGeneralView.h"
#include "ui/preferences/PreferencesSidebarViewController.h"
#include "ui/preferences/PreferencesWindowController.h"

#include "PreferencesWindowFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <functional>

namespace {

using Pane = PreferencesWindowController::Pane;

class PreferencesWindowTest : public PreferencesWindowFixture
{
protected:
    // Looks the container up through m_window on each call, so it still works after a test has
    // replaced the window. A reference kept from before the replacement does not.
    PreferencesContainerViewController &container() { return *m_window->container(); }
    QListWidget *sidebar() { return container().sidebarViewController()->tableView(); }
    QWidget *shownPane() { return container().contentHostViewController()->currentWidget(); }
};

TEST_F(PreferencesWindowTest, ThePreloadHostsGeneralAndStartsTheCostlyListsWithoutShowingTheWindow)
{
    EXPECT_FALSE(m_window->hasWarmedUpDependencies());
    m_window->preloadPreferencesIfNeeded();
    EXPECT_FALSE(m_window->window()->isVisible());
    EXPECT_TRUE(m_window->hasWarmedUpDependencies());
    EXPECT_EQ(container().selectedPane(), Pane::general);
    EXPECT_EQ(sidebar()->currentRow(), 0);
    // Asserted before the comparison below, which would also hold between two null pointers.
    ASSERT_TRUE(container().paneView(Pane::general));
    EXPECT_EQ(shownPane(), container().paneView(Pane::general));
    for (const Pane pane : {Pane::connection, Pane::audio, Pane::sounds, Pane::announcements, Pane::recording})
        EXPECT_FALSE(container().paneView(pane)) << "made at first selection only";
    EXPECT_TRUE(container().notificationsPreferencesStore().hasPrepared());
    // The load may still be running or may already have delivered, so either state passes. A load
    // that has ended without an output device fails.
    EXPECT_TRUE(container().audioPreferencesStore().state().isCatalogLoading
                || !container().audioPreferencesStore().state().catalog.outputDevices.isEmpty());
    EXPECT_FALSE(container().audioPreferencesStore().isVisible()) << "warming up does not show the audio pane";
    EXPECT_FALSE(container().audioPreferencesStore().hasPrepared());
}

// A connection to a server that takes it and never answers keeps the
// session's queue busy until the login times out: the preload made meanwhile
// (as at a start that opens such a server's file) leaves the window running,
// and the lists arrive once the queue is free.
TEST_F(PreferencesWindowTest, ThePreloadDoesNotWaitForAConnectionUnderWay)
{
    // The controller takes its environment at construction, so a longer timeout needs a new
    // controller and with it new dependents. They go in the order of TearDown and come back in the
    // order of SetUp.
    m_window.reset();
    m_microphone.reset();
    m_devices.reset();
    m_controller.reset();
    ControllerEnvironment environment;
    // At 60 seconds the login outlasts the 30 seconds allowed below, so a preload that waited for
    // the login would break that limit.
    environment.timings.commandTimeoutMs = 60000;
    m_controller = std::make_unique<TeamTalkConnectionController>(*m_root, *m_defaults, environment);
    m_devices = std::make_unique<ConnectionControllerAudioDeviceControl>(*m_controller);
    m_microphone = std::make_unique<AdvancedMicrophoneSettingsStore>(*m_root, *m_devices);
    m_window = std::make_unique<PreferencesWindowController>(*m_root, *m_controller, *m_microphone);

    QTcpServer silent;
    // Without a port argument the system picks a free one, which serverPort() then supplies for
    // the record.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    SavedServerRecord record;
    record.id = QUuid::createUuid();
    record.name = QStringLiteral("Silent");
    record.host = QStringLiteral("127.0.0.1");
    record.tcpPort = record.udpPort = silent.serverPort();
    bool connectionEnded = false;
    m_controller->connect(record, {}, {}, [&](const std::optional<TeamTalkConnectionError> &) {
        connectionEnded = true;
    });
    // Once the connection has reached the server, the session is known to be in the middle of
    // connecting when the preload starts.
    ASSERT_TRUE(silent.waitForNewConnection(30000));
    // The socket belongs to the server object, so nothing here deletes it.
    QTcpSocket *peer = silent.nextPendingConnection();

    QElapsedTimer took;
    // The clock covers the preload call and the first turn of the event loop after it, so a wait
    // in either place counts.
    took.start();
    m_window->preloadPreferencesIfNeeded();
    bool turned = false;
    // A zero timer fires only when the event loop runs, so the flag shows that the main thread is
    // handling events again.
    QTimer::singleShot(0, [&] { turned = true; });
    // The wait is longer than the limit checked next. A turn that came after 40 seconds would end
    // this wait and then fail on the measured time.
    ASSERT_TRUE(pumpUntil([&] { return turned; }, 50000));
    EXPECT_LT(took.elapsed(), 30000);
    const AudioPreferencesStore &audio = container().audioPreferencesStore();
    EXPECT_TRUE(audio.state().isCatalogLoading) << "the lists came only once the connection had ended";
    // The time measured above means something only if the connection was still under way
    // throughout.
    EXPECT_FALSE(connectionEnded);

    // The server goes: the connection fails, and the lists follow.
    peer->abort();
    // With the listener closed as well, a further attempt would find nothing to accept it.
    silent.close();
    ASSERT_TRUE(pumpUntil([&] { return connectionEnded && !audio.state().isCatalogLoading; }, 60000));
}

TEST_F(PreferencesWindowTest, TheArrowKeysInTheSidebarShowEachPaneAtOnceAndKeepTheFocus)
{
    m_window->showPreferences();
    // A widget has the keyboard focus only while its window is the active one, so the wait for
    // hasFocus() below depends on this.
    QApplication::setActiveWindow(m_window->window());
    ASSERT_TRUE(m_window->window()->isVisible());
    EXPECT_EQ(m_window->window()->windowTitle(), qtTrId("preferences.window.title"));
    sidebar()->setFocus();
    ASSERT_TRUE(pumpUntil([&] { return sidebar()->hasFocus(); }));

    // Holds the views in the same order as the list of panes, so made[0] is connection and made[1]
    // is audio.
    QList<QWidget *> made;
    const QList<Pane> order{Pane::connection, Pane::audio, Pane::sounds, Pane::announcements, Pane::recording};
    for (const Pane pane : order) {
        // The first press moves from general, row 0, to connection. No events are run between the
        // key and the checks, so the pane has to change within the handling of the key itself.
        QTest::keyClick(sidebar(), Qt::Key_Down);
        EXPECT_EQ(container().selectedPane(), pane);
        ASSERT_TRUE(container().paneView(pane));
        EXPECT_EQ(shownPane(), container().paneView(pane));
        // Said as the focus enters the pane, in place of a bare "layered pane".
        EXPECT_EQ(container().contentHostViewController()->accessibleName(), preferencesPaneTitle(pane));
        EXPECT_TRUE(sidebar()->hasFocus());
        EXPECT_EQ(m_window->window()->windowTitle(), qtTrId("preferences.window.title"));
        made.append(container().paneView(pane));
    }
    // Back up again: the same views, none made twice.
    for (int i = order.size() - 2; i >= 0; --i) {
        // With five panes in the list, i runs from 3 to 0: recording is shown at the start, the
        // first press returns to announcements and the last one to connection.
        QTest::keyClick(sidebar(), Qt::Key_Up);
        EXPECT_EQ(shownPane(), made[i]);
    }
    // General, shown at the opening, and the five panes visited since. A view made twice would
    // raise the count.
    EXPECT_EQ(container().contentHostViewController()->count(), 6);

    // Closing only hides; the next opening shows the pane selected last.
    QTest::keyClick(sidebar(), Qt::Key_Down);
    m_window->window()->close();
    EXPECT_FALSE(m_window->window()->isVisible());
    m_window->showPreferences();
    // The walk up ended on connection, so the one press of Down before closing led to audio, index
    // 1 in the list of views.
    EXPECT_EQ(container().selectedPane(), Pane::audio);
    EXPECT_EQ(shownPane(), made[1]);
}

TEST_F(PreferencesWindowTest, LeavingTheAudioPaneMarksItHiddenAndReturningPreparesItAgain)
{
    m_window->showPreferences();
    container().selectPane(Pane::audio, true);
    AudioPreferencesStore &audio = container().audioPreferencesStore();
    EXPECT_TRUE(audio.isVisible());
    EXPECT_TRUE(audio.hasPrepared());
    // The window stays open here: the change of pane alone has to mark the audio store as hidden.
    container().selectPane(Pane::sounds, true);
    EXPECT_FALSE(audio.isVisible());
    container().selectPane(Pane::audio, true);
    EXPECT_TRUE(audio.isVisible());
    // Selecting through the container has to move the sidebar too. Rows count from 0, so general
    // is 0, connection 1 and audio 2.
    EXPECT_EQ(sidebar()->currentRow(), 2);
}

TEST_F(PreferencesWindowTest, TheSidebarReportsOnlyTheUsersOwnChoices)
{
    m_window->preloadPreferencesIfNeeded();
    PreferencesSidebarViewController *sidebarController = container().sidebarViewController();
    QList<Pane> reported;
    sidebarController->setOnSelectionChanged([&](Pane pane) { reported.append(pane); });
    sidebarController->selectPane(Pane::recording);
    // A selection made by the program moves the row without a report, so code that sets the
    // sidebar does not get its own change back as a user's choice.
    EXPECT_TRUE(reported.isEmpty());
    EXPECT_EQ(sidebar()->currentRow(), 5);
    QTest::keyClick(sidebar(), Qt::Key_Up);
    // Up from row 5 lands on row 4, announcements, and is reported exactly once.
    EXPECT_EQ(reported, QList<Pane>{Pane::announcements});
    // An empty selection leaves the shown pane alone.
    sidebar()->setCurrentRow(-1);
    // Row -1 stands for no pane, so the count stays at the one report from the key press.
    EXPECT_EQ(reported.size(), 1);
}

// The fields whose text is stored as typed let the window close at once
// (Escape and Close Window do not keep it open for them): what was typed is
// in the store the moment the window is gone, not a timer's wait later.
TEST_F(PreferencesWindowTest, ClosingTheWindowRightAfterTypingStoresEveryTypedFieldAtOnce)
{
    // Each case pairs the getter of a field with a function that reads the stored value back as
    // text. The timeout is stored as a number, so it is turned into a string to compare with the
    // typed "15".
    const struct
    {
        const char *name;
        QLineEdit *(PreferencesGeneralView::*field)() const;
        QString typed;
        std::function<QString(const AppPreferences &)> stored;
    } cases[] = {
        {"nickname", &PreferencesGeneralView::nicknameField, QStringLiteral("Robin"),
         [](const AppPreferences &p) { return p.defaultNickname; }},
        {"status message", &PreferencesGeneralView::statusMessageField, QStringLiteral("At lunch"),
         [](const AppPreferences &p) { return p.defaultStatusMessage; }},
        {"auto-away timeout", &PreferencesGeneralView::autoAwayTimeoutField, QStringLiteral("15"),
         [](const AppPreferences &p) { return QString::number(p.autoAwayTimeoutMinutes); }},
        {"auto-away message", &PreferencesGeneralView::autoAwayMessageField, QStringLiteral("Stepped away"),
         [](const AppPreferences &p) { return p.autoAwayStatusMessage; }},
    };
    // The cases share one window: each ends by closing it, and the next opens it again.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_window->showPreferences();
        QApplication::setActiveWindow(m_window->window());
        auto *general = m_window->window()->findChild<PreferencesGeneralView *>();
        ASSERT_TRUE(general);
        QLineEdit *field = (general->*c.field)();
        field->setFocus();
        ASSERT_TRUE(pumpUntil([&] { return field->hasFocus(); }));
        // With everything selected, the first key replaces the old content. Otherwise the typed
        // text would be added to what the field already held.
        field->selectAll();
        QTest::keyClicks(field, c.typed);
        // This also guards the check after closing: if the store already held the typed value,
        // that check would pass without anything having been stored.
        ASSERT_NE(c.stored(m_root->preferences()), c.typed) << "stored before the window closed";
        // No event is handled from the last key to the check: no timer can fire.
        m_window->window()->close();
        ASSERT_FALSE(m_window->window()->isVisible());
        EXPECT_EQ(c.stored(m_root->preferences()), c.typed);
    }
}

TEST_F(PreferencesWindowTest, OpeningBeforeThePreloadWarmsUpOnce)
{
    m_window->showPreferences();
    EXPECT_TRUE(m_window->hasWarmedUpDependencies());
    EXPECT_TRUE(container().notificationsPreferencesStore().hasPrepared());
    m_window->preloadPreferencesIfNeeded();
    // General is the only view after the opening, and the later preload must not add a second one.
    EXPECT_EQ(container().contentHostViewController()->count(), 1);
}

TEST_F(PreferencesWindowTest, EveryControlOfEveryPaneHasANameAndHeadingsAreHeadings)
{
    m_window->showPreferences();
    EXPECT_EQ(accessibleName(sidebar()), qtTrId("preferences.sidebar.accessibilityLabel"));
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(sidebar());
    ASSERT_TRUE(list);
    QStringList rowNames;
    for (int i = 0; i < list->childCount(); ++i) {
        if (QAccessibleInterface *row = list->child(i))
            rowNames.append(row->text(QAccessible::Name));
    }
    // The lists are compared whole, so a missing, additional or misplaced row fails as well as a
    // wrong name.
    EXPECT_EQ(rowNames, (QStringList{qtTrId("preferences.general.title"), qtTrId("preferences.connection.title"),
                                     qtTrId("preferences.audio.title"), qtTrId("preferences.sounds.title"),
                                     qtTrId("preferences.announcements.title"), qtTrId("preferences.recording.title")}));

    int headings = 0;
    for (const Pane pane : allPreferencesPanes()) {
        container().selectPane(pane, true);
        QWidget *view = container().paneView(pane);
        // This search also finds hidden and disabled widgets, so a control that is not available
        // at the moment still needs a name. Widgets that live in a top-level window of their own
        // are left out by the window() test below.
        for (QWidget *widget : view->findChildren<QWidget *>()) {
            // Scroll areas and the inner parts of pickers are no controls of their own.
            if (!(widget->focusPolicy() & Qt::TabFocus) || widget->inherits("QAbstractScrollArea")
                || widget->inherits("QScrollBar") || widget->window() != m_window->window())
                continue;
            EXPECT_FALSE(spokenLabel(widget).isEmpty())
                << preferencesPaneTitle(pane).toStdString() << ": " << widget->metaObject()->className();
        }
        for (HeadingLabel *heading : view->findChildren<HeadingLabel *>()) {
            EXPECT_EQ(accessibleRole(heading), QAccessible::Heading);
            ++headings;
        }
    }
    // The total is over all panes together. Without a lower bound, the role check above would pass
    // even if no heading were found.
    EXPECT_GE(headings, 15);
}

// Tab from the sidebar goes into the pane's first control: the scroll area
// around each pane is no stop of its own (it has no name and nothing to do).
TEST_F(PreferencesWindowTest, EveryTabStopOfEveryPaneIsANamedControl)
{
    m_window->showPreferences();
    QApplication::setActiveWindow(m_window->window());
    for (const Pane pane : allPreferencesPanes()) {
        SCOPED_TRACE(preferencesPaneTitle(pane).toStdString());
        container().selectPane(pane, true);
        QWidget *view = container().paneView(pane);
        ASSERT_TRUE(view);
        int stops = 0;
        // The focus chain is a ring through the whole window, so the walk ends when it comes back
        // to the sidebar, and widgets outside the current pane have to be filtered out.
        for (QWidget *widget = sidebar()->nextInFocusChain(); widget != sidebar(); widget = widget->nextInFocusChain()) {
            // The focus policy is a set of bits: Qt::StrongFocus contains the Tab bit and passes,
            // while Qt::ClickFocus does not and is skipped. Hidden and disabled widgets are passed
            // over by Tab, so they are no stops either.
            if (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisible() || !widget->isEnabled()
                || !view->isAncestorOf(widget))
                continue;
            ++stops;
            EXPECT_EQ(qobject_cast<QScrollArea *>(widget), nullptr) << "stop " << stops;
            EXPECT_FALSE(spokenLabel(widget).isEmpty()) << widget->metaObject()->className();
        }
        // A pane without a single stop would otherwise pass, since the checks in the loop would
        // not have run.
        EXPECT_GT(stops, 0);
    }
}

} // namespace
