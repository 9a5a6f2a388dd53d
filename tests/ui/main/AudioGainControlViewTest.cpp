/*
 * Checks the gain control as seen from three sides: the keys, the calls made by the program, and
 * the accessibility interface. The fixture collects every report of the callback in a list, so the
 * tests can tell a change by the user, which is reported, from setValue(), which is not. The
 * values are whole decibels from -24 to 24, and the inner slider, the shown text and the
 * accessible value are expected to agree. The last test builds its own windows, to measure the
 * labels under larger fonts and a longer title.
 */
#include "ConnectedViewTestSupport.h"

#include "ui/main/AudioGainControlView.h"

#include <QAccessible>
#include <QApplication>
#include <QAccessibleActionInterface>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// The control inside a window with a field after it, and every onChange heard.
struct GainFixture
{
    QWidget window;
    AudioGainControlView *control = nullptr;
    QLineEdit *next = nullptr;
    QList<double> changes;
    int keysSeenByWindow = 0;

    GainFixture()
    {
        auto *layout = new QVBoxLayout(&window);
        // The visible title and the accessible name differ on purpose, so a test can tell which of
        // them the screen reader is given.
        control = new AudioGainControlView(QStringLiteral("Microphone gain"), QStringLiteral("Microphone gain control"),
                                           [this](double value) { changes.append(value); }, &window);
        next = new QLineEdit(&window);
        layout->addWidget(control);
        layout->addWidget(next);
        window.show();
        QApplication::setActiveWindow(&window);
        // Comes after the window is activated, as a widget in an inactive window does not report
        // that it has the focus.
        control->setFocus();
    }
};

} // namespace

// Arrow keys move by 1, the page keys by 10, and Home and End go to the limits. A step past a
// limit stops there, and a key that leaves the value where it was is not reported.
TEST(AudioGainControlViewTest, KeysStepClampAndReportOnlyRealChanges)
{
    struct Case
    {
        double start;
        Qt::Key key;
        double expected;
        bool reported;
    };
    // From 20, Page Up would reach 30 and is held at 24, which still counts as a change. From 24
    // the same key changes nothing, so no report is expected.
    const QList<Case> cases = {
        {0, Qt::Key_Right, 1, true},     {0, Qt::Key_Up, 1, true},       {0, Qt::Key_Left, -1, true},
        {0, Qt::Key_Down, -1, true},     {20, Qt::Key_PageUp, 24, true}, {-20, Qt::Key_PageDown, -24, true},
        {0, Qt::Key_End, 24, true},      {0, Qt::Key_Home, -24, true},   {24, Qt::Key_Right, 24, false},
        {24, Qt::Key_Up, 24, false},     {24, Qt::Key_PageUp, 24, false}, {24, Qt::Key_End, 24, false},
        {-24, Qt::Key_Left, -24, false}, {-24, Qt::Key_Down, -24, false}, {-24, Qt::Key_PageDown, -24, false},
        {-24, Qt::Key_Home, -24, false},
    };
    for (const Case &testCase : cases) {
        // A new fixture each time, so the list of changes starts empty.
        GainFixture fixture;
        // Sets the start without a report, which leaves the key press as the only possible source
        // of an entry.
        fixture.control->setValue(testCase.start);
        // Modifiers do not matter.
        QTest::keyClick(fixture.control, testCase.key, Qt::ShiftModifier);
        SCOPED_TRACE(QStringLiteral("start %1 key %2").arg(testCase.start).arg(int(testCase.key)).toStdString());
        EXPECT_EQ(fixture.control->valueDB(), testCase.expected);
        // Compares the whole list, so a second report of the same change would fail as well.
        EXPECT_EQ(fixture.changes, testCase.reported ? QList<double>({testCase.expected}) : QList<double>());
    }
}

TEST(AudioGainControlViewTest, SetValueRoundsAndClampsWithoutReporting)
{
    GainFixture fixture;
    // Halves are rounded away from zero: 3.5 gives 4 and -2.5 gives -3. A value such as -0.4 has
    // to read as 0 with no minus sign, and 100 and -30 are held at the limits.
    const QList<std::pair<double, QString>> cases = {
        {3.5, QStringLiteral("+4 dB")},  {-2.5, QStringLiteral("-3 dB")}, {100, QStringLiteral("+24 dB")},
        {-0.4, QStringLiteral("0 dB")},  {-30, QStringLiteral("-24 dB")}, {2.5, QStringLiteral("+3 dB")},
    };
    for (const auto &[value, text] : cases) {
        fixture.control->setValue(value);
        EXPECT_EQ(fixture.control->valueText(), text) << value;
        // The inner slider must follow even though nothing is reported. The value is whole by now,
        // so turning it into an int loses nothing.
        EXPECT_EQ(fixture.control->findChild<QSlider *>()->value(), int(fixture.control->valueDB()));
    }
    EXPECT_TRUE(fixture.changes.isEmpty());

    // The reset action reports even at 0; the slider reports every move.
    fixture.control->setValue(0);
    // The value is already 0, yet this is reported: an explicit request differs here from a key
    // that changes nothing.
    fixture.control->resetToZeroAccessibilityAction();
    EXPECT_EQ(fixture.changes, QList<double>({0}));
    // Moving the inner slider directly stands for a drag and takes the same path to the callback.
    fixture.control->findChild<QSlider *>()->setValue(-1);
    fixture.control->findChild<QSlider *>()->setValue(1);
    EXPECT_EQ(fixture.changes, QList<double>({0, -1, 1}));
    EXPECT_EQ(fixture.control->valueText(), QStringLiteral("+1 dB"));
}

TEST(AudioGainControlViewTest, ScreenReaderSeesOneSliderWithValueAndActions)
{
    GainFixture fixture;
    fixture.control->setValue(3);
    QAccessibleInterface *element = QAccessible::queryAccessibleInterface(fixture.control);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->role(), QAccessible::Slider);
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Microphone gain control"));
    EXPECT_EQ(element->text(QAccessible::Value), QStringLiteral("+3 dB"));
    // The control contains a slider and labels, but they must not show up as elements of their
    // own, or the same value would be met more than once.
    EXPECT_EQ(element->childCount(), 0);
    EXPECT_TRUE(element->state().focusable);
    ASSERT_NE(element->valueInterface(), nullptr);
    EXPECT_EQ(element->valueInterface()->currentValue().toDouble(), 3);
    EXPECT_EQ(element->valueInterface()->minimumValue().toDouble(), -24);
    EXPECT_EQ(element->valueInterface()->maximumValue().toDouble(), 24);

    QAccessibleActionInterface *actions = element->actionInterface();
    ASSERT_NE(actions, nullptr);
    // With no translation loaded qtTrId() returns the id itself, so the comparison holds either
    // way.
    const QString reset = qtTrId("connectedServer.audio.gain.resetAccessibilityAction");
    EXPECT_EQ(actions->actionNames(), QStringList({QAccessibleActionInterface::increaseAction(),
                                                   QAccessibleActionInterface::decreaseAction(), reset}));
    actions->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(element->text(QAccessible::Value), QStringLiteral("+4 dB"));
    actions->doAction(QAccessibleActionInterface::decreaseAction());
    actions->doAction(QAccessibleActionInterface::decreaseAction());
    actions->doAction(reset);
    // Started at 3: one increase gives 4, two decreases give 3 and 2, and the reset gives 0.
    // Unlike setValue(), the actions are reported, as they come from the user.
    EXPECT_EQ(fixture.changes, QList<double>({4, 3, 2, 0}));
    EXPECT_EQ(element->text(QAccessible::Value), QStringLiteral("0 dB"));

    // The gain moves by its keys and actions only: a value set from outside
    // is not taken.
    element->valueInterface()->setCurrentValue(12.0);
    EXPECT_EQ(fixture.control->valueDB(), 0);
    EXPECT_EQ(element->text(QAccessible::Value), QStringLiteral("0 dB"));
    EXPECT_EQ(fixture.changes, QList<double>({4, 3, 2, 0}));
}

// The control must leave alone the keys it has no use for: a letter changes nothing, and Tab still
// moves to the next field.
TEST(AudioGainControlViewTest, TabAndLettersGoOnToTheWindow)
{
    GainFixture fixture;
    ASSERT_TRUE(fixture.control->hasFocus());
    QTest::keyClick(fixture.control, Qt::Key_A);
    EXPECT_TRUE(fixture.changes.isEmpty());
    QTest::keyClick(fixture.control, Qt::Key_Tab);
    EXPECT_TRUE(fixture.next->hasFocus());
}

// The title keeps its least width of 110 px, and a title that a larger font
// or a translation makes wider is never squeezed: the control's least width
// grows instead. The title and the value follow a change of font while shown.
TEST(AudioGainControlViewTest, TheTitleAndTheValueAreNeverSqueezed)
{
    struct Case
    {
        QString title;
        double scale;
    };
    const QList<Case> cases = {
        {QStringLiteral("Microphone gain"), 1.0},
        {QStringLiteral("Microphone gain"), 1.5},
        {QStringLiteral("Microphone gain"), 2.0},
        {QStringLiteral("Verst\u00e4rkung des Mikrofons"), 1.0},
    };
    // Shows the window first and changes its font afterwards, then shrinks it as far as it will go
    // and measures the two labels against their own texts.
    for (const Case &testCase : cases) {
        SCOPED_TRACE(QStringLiteral("%1 at %2x").arg(testCase.title).arg(testCase.scale).toStdString());
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        // No callback is needed, since nothing in this test makes the control report.
        auto *control = new AudioGainControlView(testCase.title, testCase.title, {}, &window);
        layout->addWidget(control);
        // A sign and two digits make this one of the longest texts the value can have, and so a
        // hard case for its label.
        control->setValue(-24);
        QLabel *title = nullptr;
        QLabel *value = nullptr;
        for (QLabel *label : control->findChildren<QLabel *>())
            (label->text() == testCase.title ? title : value) = label;
        ASSERT_NE(title, nullptr);
        ASSERT_NE(value, nullptr);
        window.show();
        // Has to be read before the font changes, to have something to compare with.
        const qreal titleSize = title->fontInfo().pointSizeF();

        QFont font = window.font();
        font.setPointSizeF(font.pointSizeF() * testCase.scale);
        window.setFont(font);
        // The layout does not let the window become smaller than its least size, so this request
        // gives exactly the tightest layout allowed.
        window.resize(1, 1);
        // The new font and size reach the labels through posted layout requests; without
        // delivering them the widths below would be the old ones.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
        // At a scale of 1 the font stays the same, so there is no growth to look for.
        if (testCase.scale > 1) {
            EXPECT_GT(title->fontInfo().pointSizeF(), titleSize) << "the title does not follow the font";
        }
        EXPECT_GE(title->width(), 110);
        EXPECT_GE(title->width(), title->fontMetrics().horizontalAdvance(testCase.title))
            << "the title is squeezed to " << title->width() << " px";
        EXPECT_GE(value->width(), value->fontMetrics().horizontalAdvance(value->text()))
            << "the value is squeezed to " << value->width() << " px";
    }
}
