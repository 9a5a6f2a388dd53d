#include "ui/common/WheelNeedsFocus.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QScrollBar>
#include <QWidget>

namespace {

// The widget whose focus lets the control take the wheel: the control itself,
// or, for an inner part that takes no focus, the nearest control around it
// that does. A scroll area or a window around a part is no such control.
const QWidget *focusOwner(const QWidget *control)
{
    const QWidget *owner = control;
    while (owner->focusPolicy() == Qt::NoFocus && !owner->focusProxy()) {
        if (owner->isWindow() || !owner->parentWidget())
            return nullptr;
        owner = owner->parentWidget();
    }
    if (owner != control && (owner->isWindow() || qobject_cast<const QAbstractScrollArea *>(owner)))
        return nullptr;
    return owner;
}

// Qt hands the focus to a control with wheel focus before any filter sees
// the wheel turn; such a control takes it from Tab or a click only.
void keepWheelFromFocusing(QWidget *control)
{
    if ((control->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus)
        control->setFocusPolicy(Qt::StrongFocus);
}

class WheelFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Polish && event->type() != QEvent::Wheel)
            return false;
        if (!watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        if (!WheelNeedsFocus::isValueControl(widget))
            return false;
        if (event->type() == QEvent::Polish) {
            keepWheelFromFocusing(widget);
            return false;
        }
        if (WheelNeedsFocus::takesWheel(widget))
            return false;
        // Left unhandled, the turn goes on to the widgets around the control,
        // up to the scroll area that holds it.
        event->ignore();
        return true;
    }
};

} // namespace

void WheelNeedsFocus::install()
{
    static bool installed = false;
    if (installed || !qApp)
        return;
    installed = true;
    qApp->installEventFilter(new WheelFilter(qApp));
    // Controls made and polished before now.
    for (QWidget *widget : QApplication::allWidgets())
        if (isValueControl(widget))
            keepWheelFromFocusing(widget);
}

bool WheelNeedsFocus::isValueControl(const QWidget *widget)
{
    if (qobject_cast<const QAbstractSlider *>(widget))
        return !qobject_cast<const QScrollBar *>(widget);
    return qobject_cast<const QComboBox *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget);
}

bool WheelNeedsFocus::takesWheel(const QWidget *control)
{
    const QWidget *owner = control ? focusOwner(control) : nullptr;
    const QWidget *focus = QApplication::focusWidget();
    if (!owner || !focus)
        return false;
    return owner->hasFocus() || owner == focus || owner->isAncestorOf(focus);
}
