/*
 * Builds an action dialog's button box and wires it to that dialog. The dialog is the parent of
 * the box, and the box owns both buttons, so callers get plain pointers that live as long as the
 * dialog.
 */
#include "ui/main/DialogButtons.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

DialogButtons DialogButtons::make(QDialog *dialog, const QString &acceptTitle, const QString &cancelTitle)
{
    DialogButtons buttons;
    buttons.box = new QDialogButtonBox(dialog);
    buttons.accept = buttons.box->addButton(acceptTitle, QDialogButtonBox::AcceptRole);
    buttons.cancel = buttons.box->addButton(cancelTitle, QDialogButtonBox::RejectRole);
    buttons.accept->setDefault(true);
    QObject::connect(buttons.box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons.box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}
