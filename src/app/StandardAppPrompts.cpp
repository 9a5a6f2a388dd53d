#include "app/StandardAppPrompts.h"

#include "ui/main/SavedServerEditorWindowController.h"

#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace {

QMessageBox::Icon icon(AppPrompts::Style style)
{
    switch (style) {
    case AppPrompts::Style::informational:
        return QMessageBox::Information;
    case AppPrompts::Style::warning:
        return QMessageBox::Warning;
    case AppPrompts::Style::critical:
        return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

// Texts of alerts often come from the server or another user: never rich text.
QMessageBox *makeBox(const AppPrompts::Alert &alert, QWidget *parent, QList<QAbstractButton *> *buttons)
{
    auto *box = new QMessageBox(parent);
    box->setIcon(icon(alert.style));
    box->setTextFormat(Qt::PlainText);
    box->setText(alert.message);
    box->setWindowTitle(alert.message);
    if (!alert.informativeText.isEmpty()) {
        box->setInformativeText(alert.informativeText);
        if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
            label->setTextFormat(Qt::PlainText);
    }
    const QStringList titles = alert.buttons.isEmpty() ? QStringList{qtTrId("common.ok")} : alert.buttons;
    for (int i = 0; i < titles.size(); ++i) {
        const bool last = i == titles.size() - 1 && titles.size() > 1;
        QPushButton *button = box->addButton(titles.at(i), last ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
        if (i == 0)
            box->setDefaultButton(button);
        if (last)
            box->setEscapeButton(button);
        if (buttons)
            buttons->append(button);
    }
    return box;
}

} // namespace

int StandardAppPrompts::runModalAlert(const Alert &alert, QWidget *parent)
{
    QList<QAbstractButton *> buttons;
    QPointer<QMessageBox> box = makeBox(alert, parent, &buttons);
    box->setWindowModality(Qt::ApplicationModal);
    box->exec();
    // The parent may be gone after the nested event loop, and the box with it.
    if (!box)
        return -1;
    const int index = buttons.indexOf(box->clickedButton());
    delete box.data();
    return index;
}

void StandardAppPrompts::showSheetAlert(const Alert &alert, QWidget *parent)
{
    QMessageBox *box = makeBox(alert, parent, nullptr);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    box->open();
}

std::optional<SavedServerDraft> StandardAppPrompts::runServerEditor(SavedServerEditorMode mode,
                                                                    const SavedServerDraft &draft, QWidget *parent)
{
    SavedServerEditorWindowController editor(mode, draft, parent);
    return editor.runModal();
}

void StandardAppPrompts::chooseFolder(const QString &prompt, const QString &message, QWidget *parent,
                                      std::function<void(const std::optional<QString> &)> completion)
{
    auto *dialog = new QFileDialog(parent, message);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setLabelText(QFileDialog::Accept, prompt);
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, completion = std::move(completion)](int result) {
        const QStringList chosen = dialog->selectedFiles();
        if (result == QDialog::Accepted && !chosen.isEmpty())
            completion(chosen.first());
        else
            completion(std::nullopt);
    });
    dialog->open();
}
