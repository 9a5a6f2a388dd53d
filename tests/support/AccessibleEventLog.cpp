/*
 * Records Qt accessibility events in one list for the whole process, which tests then clear and
 * query. prepareApplication sets the environment, startRecording installs the handler, and from
 * then on each event delivered to it is copied into the list.
 */
#include "support/AccessibleEventLog.h"

#include <QAccessibleInterface>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QWidget>

namespace {

QList<AccessibleEventLog::Event> &recorded()
{
    static QList<AccessibleEventLog::Event> list;
    return list;
}

void record(QAccessibleEvent *event)
{
    AccessibleEventLog::Event entry;
    entry.type = event->type();
    entry.object = event->object();
    entry.child = event->child();
    // Other objects have no visibility to ask for, so shown stays false for them; the type test
    // also makes the cast valid.
    if (QObject *object = event->object(); object && object->isWidgetType())
        entry.shown = static_cast<QWidget *>(object)->isVisible();
    // Read now, because the texts can change later and the event does not outlive this call.
    // Without an interface both stay empty.
    if (QAccessibleInterface *interface = event->accessibleInterface()) {
        entry.name = interface->text(QAccessible::Name);
        entry.description = interface->text(QAccessible::Description);
    }
    // The event type decides the subclass, so the casts here and below must stay behind their
    // checks.
    if (event->type() == QAccessible::StateChanged)
        entry.changedStates = static_cast<QAccessibleStateChangeEvent *>(event)->changedStates();
    if (event->type() == QAccessible::ValueChanged)
        entry.value = static_cast<QAccessibleValueChangeEvent *>(event)->value();
    recorded().append(entry);
}

} // namespace

void AccessibleEventLog::prepareApplication()
{
    const QByteArray display = qgetenv("QUILLMERE_TEST_DISPLAY");
    if (display.isEmpty())
        return;
    // Qt reads these variables while the application object is being constructed, so setting them
    // later would have no effect.
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("DISPLAY", display);
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
}

void AccessibleEventLog::startRecording()
{
    QAccessible::installUpdateHandler(record);
    // Returns at once without a display, which spares those runs the wait of up to 10 seconds
    // below.
    if (qgetenv("QUILLMERE_TEST_DISPLAY").isEmpty())
        return;
    // The bridge turns accessibility on once it has reached the accessibility bus.
    QDeadlineTimer deadline(10000);
    while (!QAccessible::isActive() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

bool AccessibleEventLog::available()
{
    return QAccessible::isActive();
}

void AccessibleEventLog::clear()
{
    recorded().clear();
}

QList<AccessibleEventLog::Event> AccessibleEventLog::events()
{
    return recorded();
}

QList<AccessibleEventLog::Event> AccessibleEventLog::events(QAccessible::Event type, const QObject *object)
{
    QList<Event> result;
    // The const view keeps the loop from detaching, and so copying, the shared list.
    for (const Event &event : std::as_const(recorded())) {
        if (event.type == type && (!object || event.object == object))
            result.append(event);
    }
    return result;
}
