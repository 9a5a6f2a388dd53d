/*
 * Performs one action at a time on the preferences window, or on a pane or switch built in a bare
 * window, and examines the accessibility events that AccessibleEventLog collected meanwhile. The
 * tests limit how many events the first showing of a pane may send, require a single name event
 * for controls named by their text, and expect silence about controls an action left unchanged.
 * The log keeps growing until it is cleared, so each measurement clears it after the preparation
 * and just before the action. Without a display that offers accessibility the tests are skipped.
 */
#include "audio/AudioPreferencesStore.h"
#include "settings/AccessibilityPreferencesStore.h"
#include "settings/ConnectionPreferencesStore.h"
#include "settings/NotificationsPreferencesStore.h"
#include "settings/RecordingPreferencesStore.h"
#include "ui/common/DisclosureButton.h"
#include "ui/preferences/NotificationParameterSlider.h"
#include "ui/preferences/PreferencesAnnouncementsView.h"
#include "ui/preferences/PreferencesAudioView.h"
#include "ui/preferences/PreferencesConnectionView.h"
#include "ui/preferences/PreferencesContainerViewController.h"
#include "ui/preferences/PreferencesContentHostViewController.h"
#include "ui/preferences/PreferencesControls.h"
#include "ui/preferences/PreferencesGeneralView.h"
#include "ui/preferences/PreferencesRecordingView.h"
#include "ui/preferences/PreferencesSidebarViewController.h"
#include "ui/preferences/PreferencesSoundsView.h"

#include "PreferencesWindowFixture.h"
#include "support/AccessibleEventLog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

// What the screen reader is told while the preferences window builds and
// shows its panes: the notifications as the AT-SPI bridge gets them. Orca
// works through every notification before it speaks the next key's focus, a
// few milliseconds each and more on a busy machine; a key that sends a pile of
// them leaves the user hearing nothing for the keys that follow.

namespace {

using Pane = PreferencesPane;

// Text for failure messages: the event type in hexadecimal, then the class of the object and its
// name. An event without an object gives the type alone.
QString describe(const AccessibleEventLog::Event &event)
{
    const QString type = QString::number(event.type, 16);
    if (!event.object)
        return type;
    return QStringLiteral("%1 %2 %3").arg(type, QString::fromLatin1(event.object->metaObject()->className()),
                                          event.name);
}

// Picks the events that describe an element itself. Show, hide and focus events are left out,
// since the pane left behind rightly reports controls that are no longer shown.
bool isAboutTheElement(QAccessible::Event type)
{
    return type == QAccessible::NameChanged || type == QAccessible::DescriptionChanged
           || type == QAccessible::StateChanged || type == QAccessible::ValueChanged;
}

class PaneNotificationsTest : public PreferencesWindowFixture
{
protected:
    void SetUp() override
    {
        PreferencesWindowFixture::SetUp();
        // A skip inside SetUp also keeps the test body from running, so no test compares an empty
        // log with its expectations.
        if (!AccessibleEventLog::available())
            GTEST_SKIP() << "no display with accessibility";
    }

    PreferencesContainerViewController &container() { return *m_window->container(); }
    QListWidget *sidebar() { return container().sidebarViewController()->tableView(); }

    void openOnSidebar()
    {
        m_window->showPreferences();
        // A widget gets the keyboard focus only in the active window, so the window is activated
        // before the sidebar asks for it.
        QApplication::setActiveWindow(m_window->window());
        sidebar()->setFocus();
        // A failure here returns from this helper only; the calling test goes on.
        ASSERT_TRUE(pumpUntil([&] { return sidebar()->hasFocus(); }));
    }

    // The pane as the shell makes it, built into a window already shown.
    QWidget *buildShown(Pane pane, QWidget *window)
    {
        // The views get the container's own stores, so they show the same data as the panes in the
        // real window. There is no default case, which lets a compiler that checks enum switches
        // point out a pane without one.
        switch (pane) {
        case Pane::general:
            return new PreferencesGeneralView(container().connectionPreferencesStore(), *m_root, window);
        case Pane::connection:
            return new PreferencesConnectionView(container().connectionPreferencesStore(), window);
        case Pane::audio:
            return new PreferencesAudioView(container().audioPreferencesStore(), window);
        case Pane::sounds:
            return new PreferencesSoundsView(container().notificationsPreferencesStore(), window);
        case Pane::announcements:
            return new PreferencesAnnouncementsView(container().notificationsPreferencesStore(),
                                                    container().accessibilityPreferencesStore(), nullptr, window);
        case Pane::recording:
            return new PreferencesRecordingView(container().recordingPreferencesStore(), window);
        }
        return nullptr;
    }
};

TEST_F(PaneNotificationsTest, TheFirstShowingOfAPaneTellsOfShownControlsOnlyAndOfFewOfThem)
{
    openOnSidebar();
    // The bound matters because the screen reader falls behind: it works
    // through every notification of a key before it speaks the next key's
    // focus, and on a busy machine it then drops that focus as stale. The
    // bounds are what the panes send now, with a little room: the shown
    // controls and those of the pane left behind coming and going, the
    // sidebar's row, the pane's name. The names and states of the pane's
    // controls, sent while it was built, came on top of that: 101, 96, 153,
    // 217 and 88 in all.
    const struct
    {
        // The rows follow the sidebar downwards from General, as each Down press moves one row. A
        // pane added in between needs a row at its place, or the check of the selected pane stops
        // the test.
        Pane pane;
        qsizetype bound;
    } cases[] = {{Pane::connection, 66}, {Pane::audio, 58}, {Pane::sounds, 70}, {Pane::announcements, 95},
                 {Pane::recording, 74}};
    for (const auto &[pane, bound] : cases) {
        AccessibleEventLog::clear();
        QTest::keyClick(sidebar(), Qt::Key_Down);
        ASSERT_EQ(container().selectedPane(), pane);
        const QList<AccessibleEventLog::Event> events = AccessibleEventLog::events();
        for (const AccessibleEventLog::Event &event : events) {
            // Events without an object, or about something other than a widget, are not checked
            // for visibility but still count towards the bound.
            if (event.object && event.object->isWidgetType() && isAboutTheElement(event.type)) {
                EXPECT_TRUE(event.shown) << preferencesPaneTitle(pane).toStdString()
                                         << ": about a control not shown: " << describe(event).toStdString();
            }
        }
        EXPECT_LE(events.size(), bound) << preferencesPaneTitle(pane).toStdString();
    }
}

TEST_F(PaneNotificationsTest, AControlNamedByItsOwnTextIsNamedOnce)
{
    for (const Pane pane : allPreferencesPanes()) {
        QWidget window;
        new QVBoxLayout(&window);
        // The window is on screen before the pane is built, so names set during construction
        // happen inside a shown window.
        window.show();
        AccessibleEventLog::clear();
        QWidget *view = buildShown(pane, &window);
        window.layout()->addWidget(view);
        // Read after the view has joined the layout, so that a name sent while building and again
        // on showing would count twice.
        const QList<AccessibleEventLog::Event> named = AccessibleEventLog::events(QAccessible::NameChanged);
        int checked = 0;
        for (QAbstractButton *button : view->findChildren<QAbstractButton *>()) {
            // Skips buttons that have no text or whose accessible name is set to something else;
            // the rule of one name event covers only those named by their text.
            if (button->text().isEmpty() || accessibleName(button) != button->text())
                continue;
            ++checked;
            const auto times = std::count_if(named.begin(), named.end(),
                                             [&](const AccessibleEventLog::Event &event) { return event.object == button; });
            EXPECT_EQ(times, 1) << preferencesPaneTitle(pane).toStdString() << ": " << button->text().toStdString();
        }
        // Without this, a pane where no button matched would pass with nothing checked.
        EXPECT_GT(checked, 0) << preferencesPaneTitle(pane).toStdString();
    }
}

TEST_F(PaneNotificationsTest, ASwitchTakesItsNameFromItsTextAmpersandIncluded)
{
    QWidget window;
    window.show();
    // Qt reads a single ampersand in a button's text as the mark of a shortcut. The second title
    // checks that it stays in the name and creates no shortcut.
    for (const QString &title : {QStringLiteral("Play a sound"), QStringLiteral("Sounds & alerts")}) {
        AccessibleEventLog::clear();
        QCheckBox *box = PreferencesControls::makeSwitch(title, &window);
        EXPECT_EQ(accessibleName(box), title);
        EXPECT_EQ(AccessibleEventLog::events(QAccessible::NameChanged, box).size(), 1) << title.toStdString();
        EXPECT_TRUE(box->shortcut().isEmpty()) << title.toStdString();
    }
}

TEST_F(PaneNotificationsTest, WhatLeavesAControlAsItWasTellsTheScreenReaderNothingOfIt)
{
    openOnSidebar();
    // Visits every pane once, so that the cases below measure panes already built. Counting starts
    // at 1 because General is the pane the window opens on.
    for (int pane = 1; pane < allPreferencesPanes().size(); ++pane)
        QTest::keyClick(sidebar(), Qt::Key_Down);
    const auto paneView = [&](Pane which) { return container().paneView(which); };
    // These casts are unchecked: paneView has to return the view class that belongs to the pane
    // asked for.
    const auto general = [&] { return static_cast<PreferencesGeneralView *>(paneView(Pane::general)); };
    const auto audio = [&] { return static_cast<PreferencesAudioView *>(paneView(Pane::audio)); };
    const auto announcements = [&] { return static_cast<PreferencesAnnouncementsView *>(paneView(Pane::announcements)); };
    const auto recording = [&] { return static_cast<PreferencesRecordingView *>(paneView(Pane::recording)); };
    const auto showPane = [&](Pane which) {
        container().selectPane(which, true);
        ASSERT_TRUE(paneView(which)->isVisible());
    };
    // A message that is not empty gives the status field some text that showing General again
    // might set a second time.
    m_root->updateDefaultStatusMessage(QStringLiteral("Back soon"));

    // Each row prepares a state, acts on it and names the objects that must stay silent. All three
    // are functions, so widgets are looked up when the row runs and not when the table is built.
    const struct
    {
        const char *what;
        std::function<void()> arrange;
        std::function<void()> act;
        std::function<QList<QObject *>()> unchanged;
    } cases[] = {
        {"General shown again keeps its fields' text", [&] { showPane(Pane::general); },
         [&] {
             showPane(Pane::connection);
             showPane(Pane::general);
         },
         [&]() -> QList<QObject *> {
             return {general()->nicknameField(), general()->statusMessageField(), general()->autoAwayMessageField(),
                     general()->autoAwayTimeoutField()};
         }},
        {"Return in the timeout field with the stored minutes",
         [&] {
             showPane(Pane::general);
             // Focus moves here and not in the action, so its events are cleared from the log
             // before Return is pressed.
             general()->autoAwayTimeoutField()->setFocus();
         },
         [&] { QTest::keyClick(general()->autoAwayTimeoutField(), Qt::Key_Return); },
         [&]() -> QList<QObject *> { return {general()->autoAwayTimeoutField()}; }},
        {"Audio shown again keeps its device lists", [&] { showPane(Pane::audio); },
         [&] {
             showPane(Pane::sounds);
             showPane(Pane::audio);
         },
         [&]() -> QList<QObject *> { return {audio()->outputPicker(), audio()->inputPicker()}; }},
        {"a speech rate key leaves the voice menu as it was",
         [&] {
             showPane(Pane::announcements);
             // The slider takes the focus during preparation, which leaves only the effects of the
             // key in the log.
             announcements()->rateSlider()->setFocus();
         },
         [&] { QTest::keyClick(announcements()->rateSlider(), Qt::Key_Right); },
         [&]() -> QList<QObject *> { return {announcements()->voiceButton()}; }},
        {"a new recording format leaves the folder as it was", [&] { showPane(Pane::recording); },
         [&] {
             QComboBox *format = recording()->formatPicker();
             // Chooses an index other than the current one, so the format really changes;
             // activated is emitted by hand because setCurrentIndex does not send it.
             format->setCurrentIndex(format->currentIndex() == 0 ? 1 : 0);
             emit format->activated(format->currentIndex());
         },
         [&]() -> QList<QObject *> { return {recording()->chooseButton()}; }},
        {"the shown pane selected again keeps the host's name", [&] { showPane(Pane::sounds); },
         [&] { showPane(Pane::sounds); },
         [&]() -> QList<QObject *> { return {container().contentHostViewController()}; }},
    };
    for (const auto &step : cases) {
        step.arrange();
        // Events still queued by the preparation have to arrive before the log is cleared, or they
        // would be blamed on the action. The same call after the action collects its late events.
        QCoreApplication::processEvents();
        AccessibleEventLog::clear();
        step.act();
        QCoreApplication::processEvents();
        for (QObject *object : step.unchanged()) {
            for (const AccessibleEventLog::Event &event : AccessibleEventLog::events()) {
                // Switching panes does show, hide and refocus these widgets, so those three events
                // are allowed; any other event about a listed object is a failure.
                if (event.object == object && event.type != QAccessible::ObjectShow
                    && event.type != QAccessible::ObjectHide && event.type != QAccessible::Focus)
                    ADD_FAILURE() << step.what << ": " << describe(event).toStdString();
            }
        }
    }
}

} // namespace
