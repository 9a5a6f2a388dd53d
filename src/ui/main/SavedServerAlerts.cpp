#include "ui/main/SavedServerAlerts.h"

#include <QLabel>
#include <QPointer>

QMessageBox *SavedServerAlerts::make(QMessageBox::Icon icon, const QString &message,
                                     const QString &informativeText, QWidget *window)
{
    auto *box = new QMessageBox(window);
    box->setIcon(icon);
    box->setWindowTitle(qtTrId("app.name"));
    box->setTextFormat(Qt::PlainText);
    box->setText(message);
    box->setInformativeText(informativeText);
    // The informative label guesses rich text on its own; a server's text
    // must never render as markup or carry a link.
    if (auto *informative = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setTextFormat(Qt::PlainText);
        informative->setOpenExternalLinks(false);
    }
    return box;
}

QAbstractButton *SavedServerAlerts::run(QMessageBox *rawBox)
{
    const QPointer<QMessageBox> box(rawBox);
    box->exec();
    if (!box)
        return nullptr;
    QAbstractButton *clicked = box->clickedButton();
    box->deleteLater();
    return clicked;
}
