/*
 * Drives a small window with real key and mouse events to check how FocusKeepingEnabler disables a
 * control that the user is on. Such a control keeps the focus but ignores input, and is disabled
 * for real only when the focus leaves it. A control without the focus is disabled at once. Each
 * test waits for the window to be active before it moves the focus, since widgets get the keyboard
 * only in an active window.
 */
#include "ui/common/FocusKeepingEnabler.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// A field, its send button and the control that comes after them.
struct FieldFixture
{
    // Declared first because the widgets below take it as their parent while they are initialised.
    // Their order of creation is also the Tab order: field, send, next.
    QWidget window;
    QLineEdit *field = new QLineEdit(&window);
    QPushButton *send = new QPushButton(QStringLiteral("Send"), &window);
    QLineEdit *next = new QLineEdit(&window);

    FieldFixture()
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(field);
        layout->addWidget(send);
        layout->addWidget(next);
        window.show();
        QApplication::setActiveWindow(&window);
    }
};

} // namespace

TEST(FocusKeepingEnablerTest, AFocusedFieldDisabledUnderTheUserKeepsTheFocusAndItsText)
{
    FieldFixture fixture;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&fixture.window));
    fixture.field->setFocus();
    QTest::keyClicks(fixture.field, QStringLiteral("half a sentence"));
    // The spy counts over the whole test: 0 after Return in the held field, then 1 after Return
    // once it is enabled again.
    QSignalSpy returns(fixture.field, &QLineEdit::returnPressed);

    FocusKeepingEnabler::setEnabled(fixture.field, false);
    EXPECT_TRUE(fixture.field->hasFocus());
    // The helper reports the state that was asked for, though the field still has the focus.
    EXPECT_FALSE(FocusKeepingEnabler::isEnabled(fixture.field));
    EXPECT_TRUE(fixture.field->isReadOnly());
    // Nothing is typed, nothing is sent; the draft can still be read.
    QTest::keyClicks(fixture.field, QStringLiteral("more"));
    QTest::keyClick(fixture.field, Qt::Key_Return);
    EXPECT_EQ(fixture.field->text(), QStringLiteral("half a sentence"));
    EXPECT_EQ(returns.count(), 0);
    QTest::keyClick(fixture.field, Qt::Key_Home);
    EXPECT_EQ(fixture.field->cursorPosition(), 0);

    // Enabled again while the user is still there: as before.
    FocusKeepingEnabler::setEnabled(fixture.field, true);
    EXPECT_TRUE(FocusKeepingEnabler::isEnabled(fixture.field));
    EXPECT_FALSE(fixture.field->isReadOnly());
    QTest::keyClick(fixture.field, Qt::Key_Return);
    EXPECT_EQ(returns.count(), 1);

    // Once the user goes on, the field is disabled for real.
    FocusKeepingEnabler::setEnabled(fixture.field, false);
    QTest::keyClick(fixture.field, Qt::Key_Tab);
    // Tab must still work in the held field, or the user would be stuck there. With the real
    // disabling the read-only state is taken back, so that enabling the field later makes it
    // editable.
    EXPECT_FALSE(fixture.field->hasFocus());
    EXPECT_FALSE(fixture.field->isEnabled());
    EXPECT_FALSE(fixture.field->isReadOnly());
}

TEST(FocusKeepingEnablerTest, AFocusedButtonKeepsTheFocusButNoKeyPressesIt)
{
    FieldFixture fixture;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&fixture.window));
    fixture.send->setFocus();
    QSignalSpy clicks(fixture.send, &QPushButton::clicked);

    FocusKeepingEnabler::setEnabled(fixture.send, false);
    EXPECT_TRUE(fixture.send->hasFocus());
    QTest::keyClick(fixture.send, Qt::Key_Space);
    QTest::keyClick(fixture.send, Qt::Key_Return);
    // The mouse is tried as well as the keys: the held button must not be clicked by either.
    QTest::mouseClick(fixture.send, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 0);

    // The program itself moving on releases it too.
    fixture.field->setFocus();
    EXPECT_FALSE(fixture.send->isEnabled());
}

TEST(FocusKeepingEnablerTest, ControlsWithoutTheFocusAreDisabledAtOnce)
{
    FieldFixture fixture;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&fixture.window));
    // With the focus on a third control there is nothing to keep for the other two.
    fixture.next->setFocus();
    FocusKeepingEnabler::setEnabled(fixture.field, false);
    FocusKeepingEnabler::setEnabled(fixture.send, false);
    EXPECT_FALSE(fixture.field->isEnabled());
    EXPECT_FALSE(fixture.send->isEnabled());
    // Read-only stands in for disabled only while a field holds the focus, so here it is never
    // set.
    EXPECT_FALSE(fixture.field->isReadOnly());
    EXPECT_TRUE(fixture.next->hasFocus());

    FocusKeepingEnabler::setEnabled(fixture.field, true);
    EXPECT_TRUE(fixture.field->isEnabled());
    EXPECT_TRUE(FocusKeepingEnabler::isEnabled(fixture.field));
}
