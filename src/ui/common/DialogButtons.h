#pragma once

#include <QList>
#include <QString>

#include <functional>

class QDialog;
class QDialogButtonBox;
class QPushButton;
class QWidget;

// The two buttons that end a dialog, in a QDialogButtonBox so that they
// stand in the platform's order: accept is the default button (Return),
// cancel does what Escape does.
struct DialogButtons
{
    QDialogButtonBox *box = nullptr;
    QPushButton *accept = nullptr;
    QPushButton *cancel = nullptr;

    // Accept closes the dialog with accept(), Cancel with reject().
    static DialogButtons make(QDialog *dialog, const QString &acceptTitle, const QString &cancelTitle);
    // Accept runs onAccept, which closes the dialog when what was typed is
    // sound; Cancel closes it with reject().
    static DialogButtons make(QDialog *dialog, const QString &acceptTitle, const QString &cancelTitle,
                              std::function<void()> onAccept);
    // For a form whose host decides what the buttons do: nothing is connected.
    static DialogButtons unconnected(QWidget *parent, const QString &acceptTitle, const QString &cancelTitle);

    // The buttons as they stand, leading first: the order Tab takes them in.
    QList<QWidget *> inOrder() const;
};
