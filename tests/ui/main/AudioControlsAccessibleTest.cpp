/*
 * Checks the accessibility notifications sent by the gain control and the microphone button when
 * they are worked with keys. A fixture shows both in one active window; the tests clear the event
 * log, press a key and then look at what the log holds for that widget. Clearing has to come right
 * before the key, or the events of showing and focusing would be counted too. Where no accessible
 * display is available, the tests are skipped.
 */
#include "ui/main/AudioGainControlView.h"
#include "ui/main/MicrophoneButton.h"

#include "support/AccessibleEventLog.h"

#include <QAccessible>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

// What the screen reader is told by the connected view's own audio controls:
// the notifications as the AT-SPI bridge gets them.

namespace {

struct AudioControlsWindow
{
    QWidget window;
    AudioGainControlView *gain = nullptr;
    MicrophoneButton *microphone = nullptr;
    QList<double> changes;

    AudioControlsWindow()
    {
        auto *layout = new QVBoxLayout(&window);
        microphone = new MicrophoneButton(&window);
        microphone->setText(QStringLiteral("Enable microphone"));
        microphone->setAccessibleName(QStringLiteral("Microphone"));
        // The callback captures this fixture, so the fixture must stay where it was built and
        // outlive the control's last report.
        gain = new AudioGainControlView(QStringLiteral("Playback gain"), QStringLiteral("Playback gain"),
                                        [this](double value) { changes.append(value); }, &window);
        layout->addWidget(microphone);
        layout->addWidget(gain);
        window.show();
        QApplication::setActiveWindow(&window);
    }
};

} // namespace

TEST(AudioControlsAccessibleTest, AGainChangeIsOneValueNotificationAndNothingElse)
{
    if (!AccessibleEventLog::available())
        GTEST_SKIP() << "no display with accessibility";
    AudioControlsWindow fixture;
    fixture.gain->setFocus();
    // Lets the events of the focus change run out before the first round clears the log.
    QCoreApplication::processEvents();
    // The rounds build on each other: Right goes from 0 to 1, Page Down takes 10 off to reach -9,
    // and End jumps to 24.
    for (const auto &[key, value] : {std::pair{Qt::Key_Right, 1.0}, std::pair{Qt::Key_PageDown, -9.0},
                                     std::pair{Qt::Key_End, 24.0}}) {
        AccessibleEventLog::clear();
        QTest::keyClick(fixture.gain, key);
        QList<AccessibleEventLog::Event> events;
        // Keeps the events of the control itself; those of other objects are not judged here.
        for (const AccessibleEventLog::Event &event : AccessibleEventLog::events())
            if (event.object == fixture.gain)
                events.append(event);
        ASSERT_EQ(events.size(), 1) << value;
        EXPECT_EQ(events.first().type, QAccessible::ValueChanged);
        EXPECT_EQ(events.first().value.toDouble(), value);
        // The value is not copied into the description, which the screen
        // reader would read as a second announcement.
        EXPECT_TRUE(events.first().description.isEmpty());
    }
}

TEST(AudioControlsAccessibleTest, TheMicrophoneButtonSaysWhetherItIsOnAndOnlyTheOwnerChangesThat)
{
    if (!AccessibleEventLog::available())
        GTEST_SKIP() << "no display with accessibility";
    AudioControlsWindow fixture;
    fixture.microphone->setFocus();
    QCoreApplication::processEvents();
    QAccessibleInterface *element = QAccessible::queryAccessibleInterface(fixture.microphone);
    EXPECT_EQ(element->role(), QAccessible::CheckBox);
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Microphone"));
    EXPECT_TRUE(element->state().checkable);
    EXPECT_FALSE(element->state().checked);

    // A press asks; the state waits for the answer.
    QSignalSpy clicked(fixture.microphone, &QPushButton::clicked);
    AccessibleEventLog::clear();
    // An ordinary checkable button would flip on Space by itself. This one must send its click and
    // stay as it is.
    QTest::keyClick(fixture.microphone, Qt::Key_Space);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_FALSE(fixture.microphone->isChecked());
    EXPECT_TRUE(AccessibleEventLog::events(QAccessible::StateChanged, fixture.microphone).isEmpty());

    // Plays the part of the owner granting the request, and this is the moment at which the
    // notification is due.
    fixture.microphone->setChecked(true);
    const QList<AccessibleEventLog::Event> changed =
        AccessibleEventLog::events(QAccessible::StateChanged, fixture.microphone);
    ASSERT_EQ(changed.size(), 1);
    // The flags in the event say which state changed, not what it is now, so the new value is read
    // from the element as well.
    EXPECT_TRUE(changed.first().changedStates.checked);
    EXPECT_TRUE(element->state().checked);
}
