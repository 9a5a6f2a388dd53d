/*
 * Looks at an ExplanationLabel and the control it explains through Qt's accessibility interfaces,
 * as a screen reader would. One test reads names, descriptions and relations from both sides while
 * the two widgets live; the other deletes the control first and then asks the label again. No
 * window is shown, because these interfaces can be queried on hidden widgets too.
 */
#include "ui/common/ExplanationLabel.h"

#include <QAccessible>
#include <QLineEdit>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Walks the label's relations, already narrowed to Controlled, and compares the widget behind each
// one with the control, so a relation to some other widget doesn't count.
bool controls(QAccessibleInterface *label, QWidget *control)
{
    const auto relations = label->relations(QAccessible::Controlled);
    for (const auto &relation : relations)
        if (relation.first->object() == control && relation.second == QAccessible::Controlled)
            return true;
    return false;
}

} // namespace

// The control keeps its own name and says the explanation after it; the label
// is tied to the control, so that it is not read again as a dialog's loose text.
TEST(ExplanationLabelTest, DescribesItsControlWithoutNamingItAndIsTiedToIt)
{
    QWidget window;
    auto *field = new QLineEdit(&window);
    field->setAccessibleName(QStringLiteral("Nickname"));
    auto *label = new ExplanationLabel(QStringLiteral("The name other users see."), field, &window);

    QAccessibleInterface *fieldElement = QAccessible::queryAccessibleInterface(field);
    EXPECT_EQ(fieldElement->text(QAccessible::Name), QStringLiteral("Nickname"));
    EXPECT_EQ(fieldElement->text(QAccessible::Description), QStringLiteral("The name other users see."));

    QAccessibleInterface *labelElement = QAccessible::queryAccessibleInterface(label);
    ASSERT_NE(labelElement, nullptr);
    EXPECT_EQ(labelElement->role(), QAccessible::StaticText);
    EXPECT_EQ(labelElement->text(QAccessible::Name), QStringLiteral("The name other users see."));
    EXPECT_TRUE(controls(labelElement, field));
    EXPECT_TRUE(labelElement->relations(QAccessible::Label).isEmpty()) << "the label must not name the control";
    EXPECT_TRUE(fieldElement->relations(QAccessible::Label).isEmpty());
}

TEST(ExplanationLabelTest, OutlivingItsControlItIsTiedToNothing)
{
    QWidget window;
    auto field = std::make_unique<QLineEdit>(&window);
    auto *label = new ExplanationLabel(QStringLiteral("Every user on the server receives this message."),
                                       field.get(), &window);
    QAccessibleInterface *labelElement = QAccessible::queryAccessibleInterface(label);
    // The field goes before its window, which removes it from the window's children, so it is not
    // deleted twice. The interface was fetched while the field still lived, so the same label must
    // now answer without it.
    field.reset();
    EXPECT_TRUE(labelElement->relations(QAccessible::AllRelations).isEmpty());
}
