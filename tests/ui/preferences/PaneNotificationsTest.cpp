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
#include <functional>

// What the screen reader is told while the preferences window builds and
// shows its panes: the notifications as the AT-SPI bridge gets them. Orca
// works through every notification before it speaks the next key's focus, a
// few milliseconds each and more on a busy machine; a key that sends a pile of
// them leaves the user hearing nothing for the keys that follow.

namespace {

using Pane = PreferencesPane;

class PaneNotificationsTest : public PreferencesWindowFixture
{
protected:
    void SetUp() override
    {
        PreferencesWindowFixture::SetUp();
        if (!AccessibleEventLog::available())
            GTEST_SKIP() << "no display with accessibility";
    }

    PreferencesContainerViewController &container() { return *m_window->container(); }
    QListWidget *sidebar() { return container().sidebarViewController()->tableView(); }

    void openOnSidebar()
    {
        m_window->showPreferences();
        QApplication::setActiveWindow(m_window->window());
        sidebar()->setFocus();
        ASSERT_TRUE(pumpUntil([&] { return sidebar()->hasFocus(); }));
    }

    // The pane as the shell makes it, built into a window already shown.
    QWidget *buildShown(Pane pane, QWidget *window)
    {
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

TEST_F(PaneNotificationsTest, AControlNamedByItsOwnTextIsNamedOnce)
{
    for (const Pane pane : allPreferencesPanes()) {
        QWidget window;
        new QVBoxLayout(&window);
        window.show();
        AccessibleEventLog::clear();
        QWidget *view = buildShown(pane, &window);
        window.layout()->addWidget(view);
        const QList<AccessibleEventLog::Event> named = AccessibleEventLog::events(QAccessible::NameChanged);
        int checked = 0;
        for (QAbstractButton *button : view->findChildren<QAbstractButton *>()) {
            if (button->text().isEmpty() || accessibleName(button) != button->text())
                continue;
            ++checked;
            const auto times = std::count_if(named.begin(), named.end(),
                                             [&](const AccessibleEventLog::Event &event) { return event.object == button; });
            EXPECT_EQ(times, 1) << preferencesPaneTitle(pane).toStdString() << ": " << button->text().toStdString();
        }
        EXPECT_GT(checked, 0) << preferencesPaneTitle(pane).toStdString();
    }
}

TEST_F(PaneNotificationsTest, ASwitchTakesItsNameFromItsTextAmpersandIncluded)
{
    QWidget window;
    window.show();
    for (const QString &title : {QStringLiteral("Play a sound"), QStringLiteral("Sounds & alerts")}) {
        AccessibleEventLog::clear();
        QCheckBox *box = PreferencesControls::makeSwitch(title, &window);
        EXPECT_EQ(accessibleName(box), title);
        EXPECT_EQ(AccessibleEventLog::events(QAccessible::NameChanged, box).size(), 1) << title.toStdString();
        EXPECT_TRUE(box->shortcut().isEmpty()) << title.toStdString();
    }
}

} // namespace
