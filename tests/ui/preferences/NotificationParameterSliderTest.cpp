/*
 * Tests a slider that holds a double on a stepped range and reports the user's moves through a
 * callback. Each test configures one with a title, a range, a step, a text formatter and a
 * reporter, then moves it by key, through its inner QSlider or through the accessibility
 * interfaces. Calling setValue on the slider itself places it silently, while the other ways must
 * also report, and a key that changes nothing must report nothing. Most values are compared with a
 * small tolerance because steps such as 0.025 have no exact binary form.
 */
#include "ui/preferences/NotificationParameterSlider.h"

#include "PreferencesTestSupport.h"

#include <QAccessibleValueInterface>
#include <QKeyEvent>
#include <QSlider>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// A slider as the speech pane sets it up, recording what it reports.
struct SliderFixture
{
    // The defaults give 40 steps of 0.025 between 0 and 1; a step of 0 makes the slider
    // continuous.
    SliderFixture(double minimum = 0, double maximum = 1, double step = 0.025)
    {
        slider.configure(QStringLiteral("Speech rate"), minimum, maximum, step,
                         [](double value) { return QStringLiteral("value %1").arg(QString::number(value, 'f', 3)); },
                         [this](double value) { reported.append(value); });
    }
    NotificationParameterSlider slider;
    QList<double> reported;
};

TEST(NotificationParameterSliderTest, KeysMoveByStepsAndJumpToTheEnds)
{
    // A page is ten steps, 10 * 0.025 = 0.25: Page Down takes 0.5 to 0.25, while Page Up from 0.8
    // would reach 1.05 and stops at 1. Alt and Shift leave the distance as it is.
    const struct
    {
        const char *name;
        double start;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        // No value means that the key must report nothing and leave the slider at start.
        std::optional<double> reported;
    } cases[] = {
        {"right", 0.5, Qt::Key_Right, Qt::NoModifier, 0.525},
        {"up", 0.5, Qt::Key_Up, Qt::NoModifier, 0.525},
        {"down", 0.525, Qt::Key_Down, Qt::NoModifier, 0.5},
        {"left", 0.5, Qt::Key_Left, Qt::NoModifier, 0.475},
        {"page down", 0.5, Qt::Key_PageDown, Qt::NoModifier, 0.25},
        {"page up clamped", 0.8, Qt::Key_PageUp, Qt::NoModifier, 1.0},
        {"end", 0.5, Qt::Key_End, Qt::NoModifier, 1.0},
        {"end at the end", 1.0, Qt::Key_End, Qt::NoModifier, std::nullopt},
        {"home", 0.5, Qt::Key_Home, Qt::NoModifier, 0.0},
        {"left at the minimum", 0.0, Qt::Key_Left, Qt::NoModifier, std::nullopt},
        {"option right", 0.5, Qt::Key_Right, Qt::AltModifier, 0.525},
        {"shift page up", 0.5, Qt::Key_PageUp, Qt::ShiftModifier, 0.75},
    };
    for (const auto &testCase : cases) {
        // A new fixture for each row starts with an empty report list, and setValue adds nothing
        // to it, so the size counts the key alone.
        SliderFixture fixture;
        fixture.slider.setValue(testCase.start);
        QTest::keyClick(&fixture.slider, testCase.key, testCase.modifiers);
        if (testCase.reported) {
            // Stops the test before first() could be called on an empty list.
            ASSERT_EQ(fixture.reported.size(), 1) << testCase.name;
            EXPECT_NEAR(fixture.reported.first(), *testCase.reported, 1e-9) << testCase.name;
            EXPECT_NEAR(fixture.slider.value(), *testCase.reported, 1e-9) << testCase.name;
        } else {
            EXPECT_TRUE(fixture.reported.isEmpty()) << testCase.name;
            EXPECT_NEAR(fixture.slider.value(), testCase.start, 1e-9) << testCase.name;
        }
    }
}

TEST(NotificationParameterSliderTest, ValuesSnapToTheGridAndTheRangeWithoutBeingReported)
{
    SliderFixture rate;
    // 0.26 / 0.025 is 10.4 steps, which rounds to 10 and gives 0.25; 1.7 lies outside the range
    // and ends at the maximum.
    rate.slider.setValue(0.26);
    EXPECT_NEAR(rate.slider.value(), 0.25, 1e-9);
    EXPECT_EQ(rate.slider.valueText(), QStringLiteral("value 0.250"));
    rate.slider.setValue(1.7);
    EXPECT_EQ(rate.slider.value(), 1.0);
    EXPECT_TRUE(rate.reported.isEmpty());

    // With a step of 2, a candidate halfway between two grid values goes up: 5 is 2.5 steps,
    // becomes 3 and gives 6, where rounding halves to even would give 4. The last two rows end at
    // the limits of the range.
    const struct
    {
        double candidate;
        double snapped;
    } halves[] = {{3, 4}, {1, 2}, {5, 6}, {-1, 0}, {11, 10}};
    for (const auto &half : halves)
        EXPECT_EQ(NotificationParameterSlider::normalized(half.candidate, 0, 10, 2), half.snapped) << half.candidate;

    // Without a step the arrow and page keys have no distance to move, but End and Home still
    // reach the limits and report them.
    SliderFixture continuous(0, 1, 0);
    continuous.slider.setValue(0.4);
    for (const Qt::Key key : {Qt::Key_Right, Qt::Key_Left, Qt::Key_PageUp, Qt::Key_PageDown})
        QTest::keyClick(&continuous.slider, key);
    EXPECT_TRUE(continuous.reported.isEmpty());
    QTest::keyClick(&continuous.slider, Qt::Key_End);
    QTest::keyClick(&continuous.slider, Qt::Key_Home);
    EXPECT_EQ(continuous.reported, (QList<double>{1.0, 0.0}));
}

TEST(NotificationParameterSliderTest, OtherKeysGoOnToTheParent)
{
    SliderFixture fixture;
    for (const Qt::Key key : {Qt::Key_A, Qt::Key_Tab, Qt::Key_Return}) {
        // Qt hands a key event on to the parent when the widget leaves it unaccepted. Sending a
        // local event, rather than using QTest::keyClick, lets the test read that flag afterwards.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&fixture.slider, &press);
        EXPECT_FALSE(press.isAccepted()) << key;
    }
    // A key the slider uses must be accepted, or the parent would act on it too.
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QCoreApplication::sendEvent(&fixture.slider, &right);
    EXPECT_TRUE(right.isAccepted());
}

TEST(NotificationParameterSliderTest, DraggingReportsEachPosition)
{
    SliderFixture fixture;
    fixture.slider.setValue(0.5);
    // The inner QSlider counts whole steps: 1 / 0.025 = 40 positions, so 0.5 sits at 20 and
    // position 30 means 0.75.
    auto *inner = fixture.slider.findChild<QSlider *>();
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->maximum(), 40);
    EXPECT_EQ(inner->value(), 20);
    // Setting the inner slider's position stands in for a drag, since both end in its valueChanged
    // signal.
    inner->setValue(30);
    EXPECT_EQ(fixture.reported.size(), 1);
    EXPECT_NEAR(fixture.slider.value(), 0.75, 1e-9);
}

TEST(NotificationParameterSliderTest, TheScreenReaderFindsOneSliderNamedByItsTitle)
{
    SliderFixture fixture;
    fixture.slider.setValue(0.5);
    QAccessibleInterface *interface = QAccessible::queryAccessibleInterface(&fixture.slider);
    ASSERT_TRUE(interface);
    EXPECT_EQ(interface->role(), QAccessible::Slider);
    EXPECT_EQ(interface->text(QAccessible::Name), QStringLiteral("Speech rate"));
    EXPECT_EQ(interface->text(QAccessible::Value), QStringLiteral("value 0.500"));
    // The value is not copied into the description, which the screen reader
    // would read again after it.
    EXPECT_TRUE(interface->text(QAccessible::Description).isEmpty());
    // The inner QSlider exists as a child widget, but must not appear here or under childAt, or
    // the screen reader would find a second slider.
    EXPECT_EQ(interface->childCount(), 0);
    EXPECT_EQ(interface->childAt(5, 5), nullptr);
    EXPECT_TRUE(interface->state().focusable);

    QAccessibleValueInterface *value = interface->valueInterface();
    ASSERT_TRUE(value);
    EXPECT_EQ(value->currentValue().toDouble(), 0.5);
    EXPECT_EQ(value->minimumStepSize().toDouble(), 0.025);

    QAccessibleActionInterface *actions = interface->actionInterface();
    ASSERT_TRUE(actions);
    EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::increaseAction()));
    // One increase and two decreases from 0.5 pass through 0.525 and 0.5 to 0.475, each reported
    // like a key press.
    actions->doAction(QAccessibleActionInterface::increaseAction());
    actions->doAction(QAccessibleActionInterface::decreaseAction());
    actions->doAction(QAccessibleActionInterface::decreaseAction());
    ASSERT_EQ(fixture.reported.size(), 3);
    EXPECT_NEAR(fixture.reported[0], 0.525, 1e-9);
    EXPECT_NEAR(fixture.reported[2], 0.475, 1e-9);
    EXPECT_EQ(interface->text(QAccessible::Value), QStringLiteral("value 0.475"));
    EXPECT_TRUE(interface->text(QAccessible::Description).isEmpty());
}

TEST(NotificationParameterSliderTest, TheScreenReadersNumberIsTheOneTheTextShows)
{
    // A volume shown in percent: the number is 95, not 0.95.
    NotificationParameterSlider slider;
    QList<double> reported;
    // The final argument, 100, scales only the numbers given to the screen reader: 0.95 reads as
    // 95 and the step of 0.05 as 5. The slider's own value and its reports stay between 0 and 1.
    slider.configure(
        QStringLiteral("Speech volume"), 0, 1, 0.05,
        [](double value) { return QStringLiteral("%1%").arg(std::lround(value * 100)); },
        [&reported](double value) { reported.append(value); }, 100);
    slider.setValue(0.95);
    QAccessibleValueInterface *value = QAccessible::queryAccessibleInterface(&slider)->valueInterface();
    ASSERT_TRUE(value);
    EXPECT_DOUBLE_EQ(value->currentValue().toDouble(), 95);
    EXPECT_DOUBLE_EQ(value->minimumValue().toDouble(), 0);
    EXPECT_DOUBLE_EQ(value->maximumValue().toDouble(), 100);
    EXPECT_DOUBLE_EQ(value->minimumStepSize().toDouble(), 5);
    // Writing goes the other way: 50 / 100 = 0.5 is what the slider takes and reports.
    value->setCurrentValue(50);
    ASSERT_EQ(reported.size(), 1);
    EXPECT_NEAR(reported.first(), 0.5, 1e-9);
    EXPECT_EQ(slider.valueText(), QStringLiteral("50%"));
}

} // namespace
