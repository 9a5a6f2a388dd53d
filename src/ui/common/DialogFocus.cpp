#include "ui/common/DialogFocus.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

QWidget *openerWindow(QDialog *dialog, QWidget *opener)
{
    if (opener)
        return opener->window();
    if (QWidget *parent = dialog->parentWidget())
        return parent->window();
    QWidget *active = QApplication::activeWindow();
    return active != dialog ? active : nullptr;
}

} // namespace

void DialogFocus::returnToOpener(QDialog *dialog, QWidget *opener)
{
    if (!dialog)
        return;
    const QPointer<QWidget> window = openerWindow(dialog, opener);
    if (!window || window == dialog)
        return;
    const QPointer<QWidget> focus = window->focusWidget();
    const QPointer<QDialog> closing(dialog);
    QObject::connect(dialog, &QDialog::finished, window, [window, focus, closing] {
        // A dialog closed while the user is in another program takes nothing from it.
        if (QGuiApplication::applicationState() != Qt::ApplicationActive)
            return;
        // After the window system has handled the hiding, and after whatever the
        // dialog's answer opens.
        QTimer::singleShot(0, window, [window, focus, closing] {
            if (!window->isVisible() || window->isMinimized())
                return;
            const QWidget *modal = QApplication::activeModalWidget();
            if (modal && modal != window && modal != closing)
                return;
            const QWidget *active = QApplication::activeWindow();
            if (active && active != window && active != closing && active->isVisible())
                return;
            window->activateWindow();
            // The window system may count the window as focused already while
            // the widgets missed it (a popup of the dialog, such as the file
            // name completer, was closing as the focus came): nothing more
            // would come to activate them, and shortcuts and Tab stay dead.
            if (QGuiApplication::focusWindow() == window->windowHandle() && QApplication::activeWindow() != window)
                QApplication::setActiveWindow(window);
            if (focus && focus->window() == window && focus->isVisible() && focus->isEnabled()
                && (!window->focusWidget() || !window->focusWidget()->isVisible()))
                focus->setFocus(Qt::ActiveWindowFocusReason);
        });
    });
}
