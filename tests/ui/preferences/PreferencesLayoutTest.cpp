// The preferences window as a sighted colleague sees it: it fits a
// 1366×768 screen, most panes need no scrolling, the sliders start in the
// column of the other fields, a pane's pop-ups share one width that shows
// their longest entry and their label, and the voice pop-up's arrow keeps
// clear of its title.
#include "audio/AdvancedMicrophoneSettingsStore.h"
#include "audio/AudioPreferencesStore.h"
#include "session/TeamTalkConnectionController.h"
#include "ui/preferences/ConnectionControllerAudioDeviceControl.h"
#include "ui/preferences/NotificationParameterSlider.h"
#include "ui/preferences/PreferencesAnnouncementsView.h"
#include "ui/preferences/PreferencesContainerViewController.h"
#include "ui/preferences/PreferencesPaneScrollView.h"
#include "ui/preferences/PreferencesWindowController.h"

#include "PreferencesWindowFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QStyleOptionComboBox>
#include <QTest>

namespace {

using Pane = PreferencesWindowController::Pane;

class PreferencesLayoutTest : public PreferencesWindowFixture
{
protected:
    void SetUp() override
    {
        PreferencesWindowFixture::SetUp();
        m_window->showPreferences();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window->window()));
    }

    // Shows the pane, laid out as the user sees it.
    QWidget *show(Pane pane)
    {
        m_window->container()->selectPane(pane, true);
        if (pane == Pane::audio) {
            AudioPreferencesStore &audio = m_window->container()->audioPreferencesStore();
            EXPECT_TRUE(pumpUntil([&] { return !audio.state().isCatalogLoading; }));
        }
        for (int round = 0; round < 4; ++round) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
        return m_window->container()->paneView(pane);
    }

    static PreferencesPaneScrollView *scrollView(QWidget *pane) { return pane->findChild<PreferencesPaneScrollView *>(); }

    // Where the widget starts in the pane's column.
    static int columnX(QWidget *widget, QWidget *pane)
    {
        return widget->mapTo(scrollView(pane)->content(), QPoint(0, 0)).x();
    }

    // The pop-ups of a pane: its combo boxes and its buttons with a menu.
    static QList<QWidget *> popUps(QWidget *pane)
    {
        QList<QWidget *> found;
        for (QWidget *widget : pane->findChildren<QWidget *>()) {
            auto *button = qobject_cast<QPushButton *>(widget);
            if ((qobject_cast<QComboBox *>(widget) || (button && button->menu())) && widget->isVisibleTo(pane))
                found.append(widget);
        }
        return found;
    }

    static QLabel *labelOf(QWidget *popUp, QWidget *pane)
    {
        for (QLabel *label : pane->findChildren<QLabel *>())
            if (label->buddy() == popUp && label->isVisibleTo(pane))
                return label;
        return nullptr;
    }

};

} // namespace

TEST_F(PreferencesLayoutTest, TheWindowFitsALaptopScreenAndMostPanesNeedNoScrolling)
{
    SecondaryWindow *window = m_window->window();
    // With the menu bar the program gives it, its frame and a desktop panel
    // still fit on a 1366×768 screen.
    auto *menuBar = new QMenuBar;
    menuBar->addMenu(QStringLiteral("Quillmere"));
    window->installMenuBar(menuBar);
    EXPECT_LE(window->width(), 1300);
    EXPECT_LE(window->height(), 680);
    // The sounds pane lists twenty-six events and the announcements pane
    // four pop-ups, the speech settings and the screen reader's switches: they scroll.
    for (const Pane pane : {Pane::general, Pane::connection, Pane::audio, Pane::recording}) {
        SCOPED_TRACE(preferencesPaneTitle(pane).toStdString());
        QWidget *view = show(pane);
        ASSERT_NE(view, nullptr);
        PreferencesPaneScrollView *scroll = scrollView(view);
        EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0)
            << "needs " << scroll->content()->minimumSizeHint().height() << " px, shows "
            << scroll->viewport()->height();
    }
}

TEST_F(PreferencesLayoutTest, TheSpeechSlidersStartInTheColumnOfThePanesOtherFields)
{
    QWidget *pane = show(Pane::announcements);
    auto *view = qobject_cast<PreferencesAnnouncementsView *>(pane);
    ASSERT_NE(view, nullptr);
    const int fields = columnX(view->voiceButton(), pane);
    for (QWidget *popUp : popUps(pane))
        EXPECT_EQ(columnX(popUp, pane), fields) << popUp->accessibleName().toStdString();
    QWidget *content = scrollView(pane)->content();
    const int column = content->width() - content->layout()->contentsMargins().right();
    const QList<NotificationParameterSlider *> sliders = pane->findChildren<NotificationParameterSlider *>();
    ASSERT_EQ(sliders.size(), 2);
    for (NotificationParameterSlider *slider : sliders) {
        SCOPED_TRACE(slider->title().toStdString());
        QSlider *inner = slider->findChild<QSlider *>();
        EXPECT_EQ(columnX(inner, pane), fields);
        EXPECT_LE(columnX(slider, pane) + slider->width(), column) << "the value runs past the column";
        for (QLabel *label : slider->findChildren<QLabel *>())
            EXPECT_GE(label->width(), label->sizeHint().width()) << "cut: " << label->text().toStdString();
    }
}

TEST_F(PreferencesLayoutTest, APanesPopUpsShareOneWidthThatShowsTheirLongestEntryAndTheirLabel)
{
    for (const Pane pane : {Pane::general, Pane::audio, Pane::sounds, Pane::announcements, Pane::recording}) {
        SCOPED_TRACE(preferencesPaneTitle(pane).toStdString());
        QWidget *view = show(pane);
        const QList<QWidget *> shown = popUps(view);
        ASSERT_FALSE(shown.isEmpty());
        const int width = shown.first()->width();
        for (QWidget *popUp : shown) {
            SCOPED_TRACE(popUp->accessibleName().toStdString());
            EXPECT_EQ(popUp->width(), width) << "not the width of the pane's other pop-ups";
            if (QLabel *label = labelOf(popUp, view)) {
                EXPECT_GE(popUp->width(), label->sizeHint().width()) << "narrower than its label";
            }
            auto *combo = qobject_cast<QComboBox *>(popUp);
            if (!combo)
                continue;
            QStyleOptionComboBox option;
            option.initFrom(combo);
            option.frame = true;
            const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                               QStyle::SC_ComboBoxEditField, combo);
            for (int i = 0; i < combo->count(); ++i)
                EXPECT_LE(combo->fontMetrics().horizontalAdvance(combo->itemText(i)), field.width())
                    << "cuts " << combo->itemText(i).toStdString();
        }
    }
}

TEST_F(PreferencesLayoutTest, TheVoicePopUpsArrowKeepsClearOfItsTitle)
{
    auto *view = qobject_cast<PreferencesAnnouncementsView *>(show(Pane::announcements));
    ASSERT_NE(view, nullptr);
    QPushButton *voice = view->voiceButton();
    ASSERT_FALSE(voice->text().isEmpty());
    // The columns where the title's or the arrow's ink lies: pixels that
    // stand out from the button's face beside them, in the middle rows (the
    // frame's top and bottom left out) and inside the frame's sides.
    const QImage image = voice->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    const int side = int(5 * ratio);
    QList<bool> ink;
    for (int x = 0; x < image.width(); ++x) {
        bool marked = false;
        for (int y = image.height() / 4; y < image.height() * 3 / 4 && !marked; ++y)
            marked = std::abs(qGray(image.pixel(x, y)) - qGray(image.pixel(side, y))) > 48;
        ink.append(marked && x > side && x < image.width() - side);
    }
    // The arrow is the last run of ink; the title ends at the ink before it
    // (none: the two run into one).
    int arrowStart = int(ink.lastIndexOf(true));
    ASSERT_GT(arrowStart, 0) << "nothing drawn";
    while (arrowStart > 0 && ink[arrowStart - 1])
        --arrowStart;
    const int titleEnd = int(ink.mid(0, arrowStart).lastIndexOf(true));
    const qreal gap = titleEnd < 0 ? 0 : (arrowStart - titleEnd - 1) / ratio;
    EXPECT_GE(gap, 8) << "the arrow touches the title";
}
