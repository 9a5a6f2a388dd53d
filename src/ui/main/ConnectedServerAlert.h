#pragma once

#include <QMessageBox>
#include <QStringList>
#include <functional>

class QWidget;

// The alerts of the connected view's actions: window-modal, shown without a
// nested event loop, texts shown as plain text (they carry channel and user
// names). The first button is the default; the last is Cancel, which Escape
// also gives.
class ConnectedServerAlert
{
public:
    // finished gets the index of the chosen button; the alert deletes itself.
    static QMessageBox *open(QWidget *parent, QMessageBox::Icon icon, const QString &objectName, const QString &text,
                             const QString &informativeText, const QStringList &buttonTitles,
                             std::function<void(int)> finished);
};
