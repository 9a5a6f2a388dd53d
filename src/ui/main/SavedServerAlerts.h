#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

class QAbstractButton;
class QObject;
class QWidget;

// Message boxes of the saved-servers list. Texts are shown as plain text (they
// may carry a server's own error text). A box is made on the heap as a child
// of the list's view, so it goes with the view when a session replaces it.
class SavedServerAlerts
{
public:
    static QMessageBox *make(QMessageBox::Icon icon, const QString &message, const QString &informativeText,
                             QWidget *parent);
    // Shows the box application-modally without a nested event loop and
    // disposes of it once closed. `finished` gets the button that ended it,
    // and is called only while `context` lives.
    static void open(QMessageBox *box, QObject *context, std::function<void(QAbstractButton *)> finished = {});
};
