/*
 * Checks that a screen reader meets a HeadingLabel as a heading, named by its literal text until
 * an accessible name replaces it.
 */
#include "ui/common/HeadingLabel.h"

#include <QAccessible>
#include <gtest/gtest.h>

TEST(HeadingLabelTest, ScreenReaderSeesAPlainTextHeading)
{
    // Read as rich text, the tags would vanish from the name.
    HeadingLabel label(QStringLiteral("<b>Server</b> & friends"));
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&label);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Heading);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("<b>Server</b> & friends"));
    EXPECT_EQ(label.textFormat(), Qt::PlainText);

    label.setAccessibleName(QStringLiteral("Edit server"));
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Edit server"));
}
