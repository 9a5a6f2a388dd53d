#pragma once

#include <QString>

class QDialog;
class QDialogButtonBox;
class QPushButton;

// The two buttons of an action dialog: the first accepts and is the default
// (Return), the second cancels (as Escape does).
struct DialogButtons
{
    QDialogButtonBox *box = nullptr;
    QPushButton *accept = nullptr;
    QPushButton *cancel = nullptr;

    static DialogButtons make(QDialog *dialog, const QString &acceptTitle, const QString &cancelTitle);
};
