#pragma once

#include <QAccessible>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

// The accessibility notifications a program sends towards the screen reader,
// as the screen reader's bridge would receive them. Qt delivers them only
// where the platform has accessibility (not on the offscreen platform), so
// the suites that use this run on the test environment's X display, set up
// by the accessible test entry point; without a display they skip.
//
// The recorder is the last link of the notification chain: the program's own
// handlers, installed later, pass their notifications on to it.
class AccessibleEventLog
{
public:
    struct Event
    {
        QAccessible::Event type = QAccessible::InvalidEvent;
        QPointer<QObject> object;
        int child = -1;
        // The element's name and description when it was sent.
        QString name;
        QString description;
        // A widget's: whether it was shown when it was sent.
        bool shown = false;
        // StateChanged: the states that changed; ValueChanged: the new value.
        QAccessible::State changedStates;
        QVariant value;
    };

    // Before the application exists: the platform and the display to use.
    static void prepareApplication();
    // Once the application exists: installs the recorder.
    static void startRecording();
    // False when notifications do not flow (no display): the test skips then.
    static bool available();

    static void clear();
    static QList<Event> events();
    // The events of one type, for one object (any object when none).
    static QList<Event> events(QAccessible::Event type, const QObject *object = nullptr);
};
