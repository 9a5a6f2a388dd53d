#pragma once

#include <QMessageBox>
#include <QString>

class QAbstractButton;
class QWidget;

// Message boxes of the saved-servers list. Texts are shown as plain text (they
// may carry a server's own error text). A box is made on the heap as a child
// of the given window, so it stands over it; since a nested event loop may
// take that window away, run() reaches the box only through a guard.
class SavedServerAlerts
{
public:
    static QMessageBox *make(QMessageBox::Icon icon, const QString &message, const QString &informativeText,
                             QWidget *window);
    // Runs the box modally and disposes of it; the button that ended it, or
    // none when the box went away meanwhile. Compare the result with buttons
    // taken before the call only.
    static QAbstractButton *run(QMessageBox *box);
};
