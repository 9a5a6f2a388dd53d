/*
 * Compares the new text with what the widget itself holds, so no second copy is kept that could go
 * stale.
 */
#include "ui/common/AccessibleText.h"

#include <QWidget>

void AccessibleText::setName(QWidget *widget, const QString &name)
{
    if (widget->accessibleName() != name)
        widget->setAccessibleName(name);
}

void AccessibleText::setDescription(QWidget *widget, const QString &description)
{
    if (widget->accessibleDescription() != description)
        widget->setAccessibleDescription(description);
}
