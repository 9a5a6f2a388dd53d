#pragma once

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

// A Tab stop as the screen reader names it: by the label whose buddy it is,
// else by its own name; by its class when it has neither.
inline QString describeTabStop(QWidget *stop)
{
    QAccessibleInterface *element = QAccessible::queryAccessibleInterface(stop);
    if (!element)
        return QStringLiteral("<no element %1>").arg(QString::fromLatin1(stop->metaObject()->className()));
    const auto labels = element->relations(QAccessible::Label);
    const QString name = labels.isEmpty() ? element->text(QAccessible::Name)
                                          : labels.first().first->text(QAccessible::Name);
    if (!name.isEmpty())
        return name;
    return QStringLiteral("<unnamed %1>").arg(QString::fromLatin1(stop->metaObject()->className()));
}

// The controls Tab reaches from start, in order, up to start again, pressing
// Tab as the user does, each press on the control that has the focus. A ring
// that does not come back to start ends with the stop that came round a
// second time (or the null focus), or after 60 steps.
inline QList<QWidget *> tabRing(QWidget *start)
{
    QList<QWidget *> ring{start};
    start->setFocus(Qt::TabFocusReason);
    for (int step = 0; step < 60; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *next = QApplication::focusWidget();
        if (!next || next == start || ring.contains(next)) {
            if (next != start)
                ring.append(next);
            break;
        }
        ring.append(next);
    }
    return ring;
}

// Checks an open dialog as a keyboard and screen-reader user meets it: the
// dialog and every control Tab reaches carry a name, the focus starts on the
// first of controls and Tab walks them in order, then reaches the default
// button; Escape closes the dialog without accepting it.
inline void expectKeyboardComplete(QDialog *dialog, const QList<QWidget *> &controls)
{
    ASSERT_NE(dialog, nullptr);
    ASSERT_FALSE(controls.isEmpty());
    // The offscreen platform does not activate new windows by itself.
    QApplication::setActiveWindow(dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(dialog)->text(QAccessible::Name).isEmpty());
    const QList<QWidget *> children = dialog->findChildren<QWidget *>();
    for (QWidget *child : children) {
        if (child->isVisible() && (child->focusPolicy() & Qt::TabFocus)) {
            EXPECT_FALSE(QAccessible::queryAccessibleInterface(child)->text(QAccessible::Name).isEmpty())
                << child->metaObject()->className();
        }
    }
    EXPECT_EQ(QApplication::focusWidget(), controls.first());
    for (qsizetype i = 1; i < controls.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), controls[i]) << i;
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    auto *button = qobject_cast<QPushButton *>(QApplication::focusWidget());
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isDefault());

    bool accepted = false;
    QObject::connect(dialog, &QDialog::accepted, dialog, [&accepted] { accepted = true; });
    controls.first()->setFocus();
    QTest::keyClick(controls.first(), Qt::Key_Escape);
    EXPECT_FALSE(accepted);
    EXPECT_FALSE(dialog->isVisible());
}
