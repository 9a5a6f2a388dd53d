#pragma once

#include <QString>
#include <functional>

class QFileDialog;
class QObject;
class QWidget;

// The open and save panels. Qt's file dialog asks some questions of its own in
// a nested event loop (replace an existing file, a name that is not there), so
// a panel must never belong to a window or view that a session end or a
// snapshot can take away under that loop. A panel therefore has no Qt parent:
// it stands over its opener as that window's transient dialog, window-modal
// to it, deletes itself once closed and gives the focus back to the opener.
class FilePanel
{
public:
    // A panel with this title, to be set up and then shown with open().
    static QFileDialog *make(const QString &title);
    // Shows the panel over the opener's window. `chosen` gets the selected
    // path, or an empty text when the user cancelled, and is called only while
    // `context` lives (the panel itself may be its context). When the context
    // goes first, the panel closes with it (unless it is asking one of its own
    // questions; it then stays harmless).
    static void open(QFileDialog *panel, QWidget *opener, QObject *context,
                     std::function<void(const QString &)> chosen);
    // The panel shown now over that widget's window, if any.
    static QFileDialog *openOver(const QWidget *opener);
};
