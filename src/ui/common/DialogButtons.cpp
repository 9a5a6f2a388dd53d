/*
 * Builds a dialog's accept and cancel buttons in one box. Both make() overloads rest on
 * unconnected() and then wire the box's signals, the shorter one by passing a function that
 * accepts the dialog.
 */
#include "ui/common/DialogButtons.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLayout>
#include <QPushButton>

DialogButtons DialogButtons::unconnected(QWidget *parent, const QString &acceptTitle, const QString &cancelTitle)
{
    DialogButtons buttons;
    buttons.box = new QDialogButtonBox(parent);
    buttons.accept = buttons.box->addButton(acceptTitle, QDialogButtonBox::AcceptRole);
    buttons.cancel = buttons.box->addButton(cancelTitle, QDialogButtonBox::RejectRole);
    buttons.accept->setDefault(true);
    return buttons;
}

DialogButtons DialogButtons::make(QDialog *dialog, const QString &acceptTitle, const QString &cancelTitle)
{
    return make(dialog, acceptTitle, cancelTitle, [dialog] { dialog->accept(); });
}

DialogButtons DialogButtons::make(QDialog *dialog, const QString &acceptTitle, const QString &cancelTitle,
                                  std::function<void()> onAccept)
{
    DialogButtons buttons = unconnected(dialog, acceptTitle, cancelTitle);
    // The dialog is the context of the connection, so onAccept is not called once the dialog is
    // destroyed.
    QObject::connect(buttons.box, &QDialogButtonBox::accepted, dialog, std::move(onAccept));
    QObject::connect(buttons.box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

QList<QWidget *> DialogButtons::inOrder() const
{
    // The box lays its buttons out as soon as they are added.
    QList<QWidget *> order;
    if (QLayout *row = box->layout()) {
        // Spacers in the layout have no widget and are skipped.
        for (int i = 0; i < row->count(); ++i)
            if (QWidget *widget = row->itemAt(i)->widget())
                order.append(widget);
    }
    // With no layout, or any count but two, the order falls back to accept before cancel.
    if (order.size() != 2)
        order = {accept, cancel};
    return order;
}
