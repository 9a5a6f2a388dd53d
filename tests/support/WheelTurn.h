#pragma once

#include <QApplication>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

// Turns the mouse wheel one notch over a point of the widget (its middle by
// default) the way a real mouse does: the event goes to the widget's window,
// which finds the widget under the pointer; Qt hands out the focus as the
// focus policies say and passes a turn nobody takes on to the widgets around.
// up: away from the user. Returns the widget the pointer was over.
inline QWidget *turnWheel(QWidget *widget, bool up, const QPoint &at = QPoint(-1, -1))
{
    QWidget *window = widget->window();
    const QPoint local = widget->mapTo(window, at == QPoint(-1, -1) ? widget->rect().center() : at);
    QWheelEvent event(local, window->mapToGlobal(local), QPoint(), QPoint(0, up ? 120 : -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QWidget *under = window->childAt(local);
    QSpontaneKeyEvent::setSpontaneous(&event);
    QApplication::instance()->notify(window->windowHandle(), &event);
    return under;
}
