#include "ui/common/DialogButtons.h"
#include "ui/common/HeadingLabel.h"
#include "ui/common/WindowLayout.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// A dialog built as every dialog is, with one field.
struct SmallDialog
{
    explicit SmallDialog(const QString &title)
    {
        dialog.setWindowTitle(title);
        column = WindowLayout::column(&dialog);
        column->setSizeConstraint(QLayout::SetFixedSize);
        heading = WindowLayout::addHeading(column, title, &dialog);
        field = new QLineEdit(&dialog);
        column->addWidget(field);
        buttons = DialogButtons::make(&dialog, QStringLiteral("Save"), QStringLiteral("Cancel"));
        WindowLayout::addButtons(column, &dialog, buttons);
        WindowLayout::setTabOrder(QList<QWidget *>{field} + buttons.inOrder());
    }

    QDialog dialog;
    QVBoxLayout *column = nullptr;
    HeadingLabel *heading = nullptr;
    QLineEdit *field = nullptr;
    DialogButtons buttons;
};

} // namespace

// The buttons stand in the platform's order, and Tab takes them as they stand;
// the first is the default, Cancel rejects.
TEST(WindowLayoutRulesTest, ButtonsStandAndTabInThePlatformsOrder)
{
    SmallDialog small(QStringLiteral("Rename"));
    small.dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&small.dialog));
    const int layout = small.dialog.style()->styleHint(QStyle::SH_DialogButtonLayout, nullptr, &small.dialog);
    const bool cancelFirst = layout == QDialogButtonBox::MacLayout || layout == QDialogButtonBox::GnomeLayout;
    EXPECT_EQ(small.buttons.cancel->x() < small.buttons.accept->x(), cancelFirst);
    const QList<QWidget *> order = small.buttons.inOrder();
    ASSERT_EQ(order.size(), 2);
    EXPECT_LT(order[0]->x(), order[1]->x());
    QWidget *next = small.field->nextInFocusChain();
    while (next && !(next->focusPolicy() & Qt::TabFocus))
        next = next->nextInFocusChain();
    EXPECT_EQ(next, order[0]);
    EXPECT_TRUE(small.buttons.accept->isDefault());
    QTest::keyClick(small.field, Qt::Key_Escape);
    EXPECT_EQ(small.dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(small.dialog.isVisible());
}

// The heading is at the margin's corner and is a heading to the screen reader;
// the dialog is as wide as its title needs, up to a limit a long name does not pass.
TEST(WindowLayoutRulesTest, TheHeadingOpensTheColumnAndTheDialogFitsItsTitle)
{
    SmallDialog small(QStringLiteral("Change the name of the channel"));
    small.dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&small.dialog));
    EXPECT_EQ(small.heading->pos(), QPoint(WindowLayout::margin, WindowLayout::margin));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(small.heading)->role(), QAccessible::Heading);
    EXPECT_GE(small.dialog.width(), WindowLayout::titleWidth(&small.dialog));

    SmallDialog longName(QStringLiteral("Password for ") + QStringLiteral("the channel of a long name ").repeated(12));
    longName.dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&longName.dialog));
    EXPECT_LT(longName.dialog.width(), WindowLayout::titleWidth(&longName.dialog) / 2);
}
