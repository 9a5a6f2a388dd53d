/*
 * Builds message boxes that open without blocking and delete themselves when closed. Both public
 * functions start from the same prepared alert, add their text and buttons, pass it to DialogFocus
 * and then open it. The returned pointer is therefore good only until the alert closes.
 */
#include "ui/windows/WindowAlerts.h"

#include "ui/common/DialogFocus.h"

#include <QPushButton>

namespace {

QMessageBox *makeAlert(QWidget *window, QMessageBox::Icon icon, const QString &title)
{
    auto *alert = new QMessageBox(window);
    alert->setIcon(icon);
    alert->setTextFormat(Qt::PlainText);
    alert->setText(title);
    alert->setWindowTitle(title);
    // Without a window there is nothing to be modal to, so the alert then holds up the whole
    // application.
    alert->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    return alert;
}

} // namespace

QMessageBox *WindowAlerts::showError(QWidget *window, const QString &title, const QString &text)
{
    QMessageBox *alert = makeAlert(window, QMessageBox::Critical, title);
    alert->setInformativeText(text);
    alert->setStandardButtons(QMessageBox::Ok);
    alert->button(QMessageBox::Ok)->setText(qtTrId("common.ok"));
    DialogFocus::returnToOpener(alert);
    alert->open();
    return alert;
}

QMessageBox *WindowAlerts::ask(QWidget *window, QMessageBox::Icon icon, const QString &title,
                               const QString &informativeText, const QString &confirmTitle,
                               std::function<void()> onConfirm)
{
    QMessageBox *alert = makeAlert(window, icon, title);
    alert->setInformativeText(informativeText);
    QPushButton *confirm = alert->addButton(confirmTitle, QMessageBox::AcceptRole);
    QPushButton *cancel = alert->addButton(qtTrId("common.cancel"), QMessageBox::RejectRole);
    alert->setDefaultButton(confirm);
    // Escape and closing the alert both count as Cancel.
    alert->setEscapeButton(cancel);
    // Runs in the alert's context: nothing once the window (its parent) is gone.
    QObject::connect(alert, &QMessageBox::buttonClicked, alert,
                     [confirm, onConfirm = std::move(onConfirm)](QAbstractButton *clicked) {
                         // The confirming button has a custom title and no standard id, so it is
                         // recognised by its pointer. An empty callback is allowed.
                         if (clicked == confirm && onConfirm)
                             onConfirm();
                     });
    DialogFocus::returnToOpener(alert);
    alert->open();
    return alert;
}
