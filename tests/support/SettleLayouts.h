#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QWidget>

// Lets the layouts, the headers and the scroll bars of a window follow a
// change: each round may post the next request, so a few rounds are needed.
inline void settleLayouts(QWidget *window)
{
    for (int round = 0; round < 4; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (window->layout())
            window->layout()->activate();
        QCoreApplication::processEvents();
    }
}
