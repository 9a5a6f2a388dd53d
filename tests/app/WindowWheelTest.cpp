// The mouse wheel over a slider, pop-up or spin box of any window or dialog
// changes it only while it has the focus. Otherwise the turn scrolls the pane
// the control sits in (where it can scroll) and the focus stays where it was.
#include "AppKeyboardWindowsFixture.h"

#include "support/WheelTurn.h"
#include "ui/common/WheelNeedsFocus.h"
#include "ui/preferences/PreferencesContainerViewController.h"
#include "ui/windows/BannedUsersViewController.h"
#include "ui/windows/UserAccountsViewController.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>

namespace {

// The widget that takes the focus for the control: itself, or for an inner
// slider that takes none, the control around it.
QWidget *focusOwner(QWidget *control)
{
    QWidget *owner = control;
    while (owner->focusPolicy() == Qt::NoFocus && owner->parentWidget() && !owner->isWindow())
        owner = owner->parentWidget();
    return owner;
}

QString valueOf(QWidget *control)
{
    if (auto *slider = qobject_cast<QAbstractSlider *>(control))
        return QString::number(slider->value());
    if (auto *combo = qobject_cast<QComboBox *>(control))
        return QString::number(combo->currentIndex());
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(control))
        return spin->text();
    return {};
}

// Whether a turn of the wheel up (or down) would change the control.
bool canMove(QWidget *control, bool up)
{
    if (auto *slider = qobject_cast<QAbstractSlider *>(control))
        return up != slider->invertedControls() ? slider->value() < slider->maximum()
                                                 : slider->value() > slider->minimum();
    if (auto *combo = qobject_cast<QComboBox *>(control))
        return up ? combo->currentIndex() > 0 : combo->currentIndex() < combo->count() - 1;
    if (auto *spin = qobject_cast<QSpinBox *>(control))
        return up ? spin->value() < spin->maximum() : spin->value() > spin->minimum();
    if (auto *spin = qobject_cast<QDoubleSpinBox *>(control))
        return up ? spin->value() < spin->maximum() : spin->value() > spin->minimum();
    return false;
}

QString describe(QWidget *control)
{
    QWidget *owner = focusOwner(control);
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(owner->metaObject()->className()),
                                          owner->accessibleName());
}

// The scroll area whose pane holds the control, if any.
QAbstractScrollArea *scrollAreaAround(QWidget *control)
{
    for (QWidget *up = control->parentWidget(); up && !up->isWindow(); up = up->parentWidget())
        if (auto *area = qobject_cast<QAbstractScrollArea *>(up); area && area->viewport()->isAncestorOf(control))
            return area;
    return nullptr;
}

class WindowWheelTest : public AppKeyboardWindowsTest
{
protected:
    // Every slider, pop-up and spin box the window shows now.
    static QList<QWidget *> valueControls(QWidget *window)
    {
        QList<QWidget *> controls;
        for (QWidget *widget : window->findChildren<QWidget *>())
            if (WheelNeedsFocus::isValueControl(widget) && widget->isVisibleTo(window) && widget->isEnabled() &&
                widget->window() == window)
                controls.append(widget);
        return controls;
    }

    // A control of the window that takes the focus and is not this one.
    static QWidget *somewhereElse(QWidget *window, QWidget *owner)
    {
        for (QWidget *widget : window->findChildren<QWidget *>())
            if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisibleTo(window) && widget->isEnabled() &&
                widget != owner && !owner->isAncestorOf(widget) && !widget->focusProxy() &&
                !WheelNeedsFocus::isValueControl(widget))
                return widget;
        return nullptr;
    }

    // Checks every value control the window shows now; returns how many
    // turns scrolled a pane.
    int checkControls(QWidget *window, const QString &name, int least)
    {
        SCOPED_TRACE(name.toStdString());
        activate(window);
        const QList<QWidget *> controls = valueControls(window);
        EXPECT_GE(controls.size(), least) << "fewer sliders and pop-ups than the window has";
        int scrolled = 0;
        for (QWidget *control : controls) {
            SCOPED_TRACE(describe(control).toStdString());
            QWidget *owner = focusOwner(control);
            EXPECT_NE(owner->focusPolicy() & Qt::WheelFocus, Qt::WheelFocus) << "the wheel would give it the focus";
            const bool up = !canMove(control, false);
            QAbstractScrollArea *area = scrollAreaAround(control);
            QScrollBar *bar = area ? area->verticalScrollBar() : nullptr;
            if (auto *scroll = qobject_cast<QScrollArea *>(area))
                scroll->ensureWidgetVisible(owner);

            // Without the focus: the value stays, the focus stays, the pane scrolls.
            QWidget *other = somewhereElse(window, owner);
            if (!other) {
                ADD_FAILURE() << "nothing else to focus";
                continue;
            }
            other->setFocus(Qt::OtherFocusReason);
            EXPECT_TRUE(QTest::qWaitFor([&] { return other->hasFocus(); }));
            const QString before = valueOf(control);
            const int position = bar ? bar->value() : 0;
            const bool canScroll = bar && (up ? position > bar->minimum() : position < bar->maximum());
            QWidget *hit = turnWheel(control, up);
            if (hit != control && !control->isAncestorOf(hit)) {
                ADD_FAILURE() << "the pointer is not over the control";
                continue;
            }
            EXPECT_EQ(valueOf(control), before) << "changed by the wheel without the focus";
            EXPECT_TRUE(other->hasFocus()) << "the wheel moved the focus";
            if (canScroll) {
                EXPECT_NE(bar->value(), position) << "the pane did not scroll";
                scrolled += bar->value() != position ? 1 : 0;
            }

            // With the focus: the wheel changes it, the pane stays.
            if (!canMove(control, up))
                continue;
            if (auto *scroll = qobject_cast<QScrollArea *>(area))
                scroll->ensureWidgetVisible(owner);
            owner->setFocus(Qt::OtherFocusReason);
            EXPECT_TRUE(QTest::qWaitFor([&] { return owner->hasFocus(); }));
            const int focusedPosition = bar ? bar->value() : 0;
            turnWheel(control, up);
            EXPECT_NE(valueOf(control), before) << "the wheel did not change it with the focus";
            if (bar) {
                EXPECT_EQ(bar->value(), focusedPosition) << "the pane scrolled under a focused control";
            }
        }
        return scrolled;
    }
};

} // namespace

TEST_F(WindowWheelTest, TheWheelChangesASliderPopUpOrSpinBoxOnlyWithTheFocusAndOtherwiseScrollsThePane)
{
    QWidget *mainWindow = delegate().savedServersWindowController();
    saveServer(QStringLiteral("ann"), QStringLiteral("annpw"));
    // The sort pop-ups above the saved servers.
    checkControls(mainWindow, QStringLiteral("saved servers"), 2);

    connectAsAdminInLobbyWithBob();
    // The playback and microphone gain.
    checkControls(mainWindow, QStringLiteral("connected view"), 2);

    const auto dialog = [this](const QString &name, int least, const std::function<void()> &open) {
        view()->selectNode(ConnectedServerViewController::SelectionKey::user(m_bob->userID()));
        open();
        QDialog *shown = shownDialog(view());
        ASSERT_NE(shown, nullptr) << name.toStdString();
        checkControls(shown, name, least);
        shown->reject();
        QCoreApplication::processEvents();
    };
    dialog(QStringLiteral("user volume"), 1, [this] { view()->adjustUserVolume(); });
    dialog(QStringLiteral("change status"), 2, [this] { view()->promptChangeStatus(); });
    dialog(QStringLiteral("move user"), 1, [this] { view()->moveUserAction(); });
    dialog(QStringLiteral("create channel"), 3, [this] { view()->promptCreateChannel(); });

    delegate().openUserAccounts();
    delegate().userAccountsViewController()->addAccount();
    QDialog *form = shownDialog(delegate().userAccountsWindowController());
    ASSERT_NE(form, nullptr);
    checkControls(form, QStringLiteral("account form"), 1);
    form->reject();
    delegate().openBannedUsers();
    delegate().bannedUsersViewController()->addBan();
    QDialog *ban = shownDialog(delegate().bannedUsersWindowController());
    ASSERT_NE(ban, nullptr);
    checkControls(ban, QStringLiteral("add a ban"), 1);
    ban->reject();

    // Every pane of the preferences; the long ones scroll under the wheel.
    int scrolled = 0;
    const std::pair<PreferencesPane, int> panes[] = {
        {PreferencesPane::general, 1},  {PreferencesPane::audio, 3},         {PreferencesPane::sounds, 1},
        {PreferencesPane::announcements, 6}, {PreferencesPane::recording, 2}};
    for (const auto &[pane, least] : panes) {
        scrolled += checkControls(openPreferencesPane(pane), preferencesPaneTitle(pane), least);
    }
    EXPECT_GT(scrolled, 0) << "no turn of the wheel scrolled a preferences pane";
}
