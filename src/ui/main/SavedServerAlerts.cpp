/*
 * Makes message boxes and shows them without blocking. A caller gets a box from make, may add
 * buttons to it, then passes it to open, which reports the clicked button through a callback.
 */
#include "ui/main/SavedServerAlerts.h"

#include "ui/common/DialogFocus.h"

#include <QLabel>

QMessageBox *SavedServerAlerts::make(QMessageBox::Icon icon, const QString &message,
                                     const QString &informativeText, QWidget *parent)
{
    auto *box = new QMessageBox(parent);
    box->setIcon(icon);
    box->setWindowTitle(qtTrId("app.name"));
    box->setTextFormat(Qt::PlainText);
    box->setText(message);
    box->setInformativeText(informativeText);
    // The informative label guesses rich text on its own; a server's text
    // must never render as markup or carry a link.
    if (auto *informative = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"))) {
        // The label exists only once a non-empty informative text has been set, so this must
        // follow setInformativeText.
        informative->setTextFormat(Qt::PlainText);
        informative->setOpenExternalLinks(false);
    }
    return box;
}

void SavedServerAlerts::open(QMessageBox *box, QObject *context, std::function<void(QAbstractButton *)> finished)
{
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    // Deletion on close is deferred to the event loop, so the box is still there to be asked for
    // its button.
    QObject::connect(box, &QDialog::finished, context, [box, finished = std::move(finished)] {
        if (finished)
            finished(box->clickedButton());
    });
    DialogFocus::returnToOpener(box);
    box->show();
}
