#include "ui/common/AccessibleTextFocusOrder.h"

#include <QAccessible>
#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

// The widget taking or giving up the focus, while Qt delivers that change.
QPointer<QWidget> &changingFocus()
{
    static QPointer<QWidget> widget;
    return widget;
}

QAccessible::UpdateHandler previousHandler = nullptr;

bool isCaretOrSelection(QAccessible::Event type)
{
    return type == QAccessible::TextCaretMoved || type == QAccessible::TextSelectionChanged;
}

// The notification is about the widget changing focus or one inside it (a
// spin box's or combo box's own line edit).
bool concernsChangingFocus(const QAccessibleEvent *event)
{
    QWidget *widget = changingFocus();
    QObject *object = event->object();
    if (!widget || !object)
        return false;
    for (; object; object = object->parent()) {
        if (object == widget)
            return true;
        if (object->isWidgetType() && static_cast<QWidget *>(object)->isWindow())
            return false;
    }
    return false;
}

// A field not on screen yet (a dialog that selects its field's text before it
// opens) has nothing to show the screen reader.
bool isHidden(const QAccessibleEvent *event)
{
    QObject *object = event->object();
    return object && object->isWidgetType() && !static_cast<QWidget *>(object)->isVisible();
}

void focusOrderHandler(QAccessibleEvent *event)
{
    if (isCaretOrSelection(event->type()) && (concernsChangingFocus(event) || isHidden(event)))
        return;
    if (event->type() == QAccessible::Focus && event->object() == changingFocus())
        changingFocus() = nullptr;
    const QAccessible::UpdateHandler current = QAccessible::installUpdateHandler(previousHandler);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(current);
}

class FocusChangeWatcher : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if ((type == QEvent::FocusIn || type == QEvent::FocusOut) && watched->isWidgetType()) {
            changingFocus() = static_cast<QWidget *>(watched);
            // Qt announces the focus right after delivering the change; should
            // it not, the hold ends with this turn of the event loop.
            QTimer::singleShot(0, this, [widget = QPointer<QObject>(watched)] {
                if (changingFocus() == widget)
                    changingFocus() = nullptr;
            });
        }
        return false;
    }
};

} // namespace

void AccessibleTextFocusOrder::install()
{
    static bool installed = false;
    if (installed || !qApp)
        return;
    installed = true;
    qApp->installEventFilter(new FocusChangeWatcher(qApp));
    previousHandler = QAccessible::installUpdateHandler(focusOrderHandler);
}
