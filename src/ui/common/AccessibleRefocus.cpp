/*
 * Makes the screen reader present the focused widget anew: the cached element is dropped, so the
 * focus event that follows meets a fresh one.
 */
#include "ui/common/AccessibleRefocus.h"

#include <QAccessible>
#include <QWidget>

void AccessibleRefocus::present(QWidget *widget)
{
    if (!widget || !widget->hasFocus() || !QAccessible::isActive())
        return;
    if (QAccessibleInterface *element = QAccessible::queryAccessibleInterface(widget))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(element));
    QAccessibleEvent focus(widget, QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
}
