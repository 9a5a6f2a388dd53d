/*
 * Presses keys on a focused slider and checks that each press sends a single accessibility event,
 * carrying the number shown and not the raw value. The event log is emptied before a press and
 * filtered by object afterwards, and the slider's accessible interface must then report the same
 * number.
 */
#include "ui/preferences/NotificationParameterSlider.h"

#include "support/AccessibleEventLog.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

// What the screen reader is told while the speech sliders move: the
// notifications as the AT-SPI bridge gets them.

TEST(SliderAccessibleTest, EachKeyIsOneValueNotificationWithTheNumberShown)
{
    if (!AccessibleEventLog::available())
        GTEST_SKIP() << "no display with accessibility";
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *rate = new NotificationParameterSlider(&window);
    // A speech rate shown relative to the normal rate of 0.5.
    rate->configure(
        QStringLiteral("Speech rate"), 0, 1, 0.025,
        [](double value) { return QStringLiteral("%1×").arg(QString::number(value / 0.5, 'f', 2)); },
        [](double) {}, 2);
    rate->setValue(0.5);
    layout->addWidget(rate);
    window.show();
    QApplication::setActiveWindow(&window);
    rate->setFocus();
    QCoreApplication::processEvents();

    // The presses build on each other, from 0.5. Right adds 0.025: 0.525 / 0.5 = 1.05, then 0.55 /
    // 0.5 = 1.1. Page Down takes ten steps, 0.55 - 0.25 = 0.3, shown as 0.6. Home goes to the
    // minimum, 0.
    for (const auto &[key, spoken] : {std::pair{Qt::Key_Right, 1.05}, std::pair{Qt::Key_Right, 1.1},
                                      std::pair{Qt::Key_PageDown, 0.6}, std::pair{Qt::Key_Home, 0.0}}) {
        AccessibleEventLog::clear();
        QTest::keyClick(rate, key);
        QList<AccessibleEventLog::Event> events;
        for (const AccessibleEventLog::Event &event : AccessibleEventLog::events())
            if (event.object == rate)
                events.append(event);
        ASSERT_EQ(events.size(), 1) << spoken;
        EXPECT_EQ(events.first().type, QAccessible::ValueChanged);
        EXPECT_NEAR(events.first().value.toDouble(), spoken, 1e-9);
        EXPECT_TRUE(events.first().description.isEmpty());
        EXPECT_NEAR(QAccessible::queryAccessibleInterface(rate)->valueInterface()->currentValue().toDouble(), spoken,
                    1e-9);
    }
}
