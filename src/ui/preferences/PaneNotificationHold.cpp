/*
 * Filters Qt's accessibility events through one process-wide handler while a counter of living
 * holds is above zero. The first hold installs the handler, which then stays in place and passes
 * everything on once the count is back at zero.
 */
#include "ui/preferences/PaneNotificationHold.h"

#include <QAccessible>
#include <QWidget>

namespace {

QAccessible::UpdateHandler previousHandler = nullptr;
// A count and not a flag, so holds may overlap.
int holds = 0;

// A widget whose window has never been created: no screen reader can have
// reached it.
bool isOnNoWindow(const QObject *object)
{
    return object && object->isWidgetType() && !static_cast<const QWidget *>(object)->window()->windowHandle();
}

void holdingHandler(QAccessibleEvent *event)
{
    if (holds > 0 && isOnNoWindow(event->object()))
        return;
    // The earlier handler is put back during delivery; otherwise updateAccessibility() would call
    // this function again without end.
    const QAccessible::UpdateHandler current = QAccessible::installUpdateHandler(previousHandler);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(current);
}

} // namespace

PaneNotificationHold::PaneNotificationHold()
{
    static const bool installed = [] {
        // Done once, as a second installation would store holdingHandler as its own predecessor.
        previousHandler = QAccessible::installUpdateHandler(holdingHandler);
        return true;
    }();
    Q_UNUSED(installed);
    ++holds;
}

PaneNotificationHold::~PaneNotificationHold()
{
    --holds;
}
