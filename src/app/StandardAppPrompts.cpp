/*
 * Shows alerts as message boxes, opens the saved-server editor and asks for a folder. Both alert
 * methods build their box through one helper that sets texts, icon and buttons; they differ in how
 * modal the box is and in whether the pressed button is reported. The boxes run no event loop of
 * their own: the call returns once the box is shown, an answer comes later through the callback,
 * and the box deletes itself on closing.
 */
#include "app/StandardAppPrompts.h"

#include "ui/common/DialogFocus.h"
#include "ui/common/FilePanel.h"
#include "ui/main/SavedServerEditorWindowController.h"

#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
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
        // The box creates this label only when it is given an informative text, and setTextFormat
        // on the box covers the main text alone, so the label is looked up afterwards by Qt's
        // internal name.
        if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
            label->setTextFormat(Qt::PlainText);
    }
    const QStringList titles = alert.buttons.isEmpty() ? QStringList{qtTrId("common.ok")} : alert.buttons;
    for (int i = 0; i < titles.size(); ++i) {
        // Only with two or more titles does the last one reject and answer Escape. For "Delete",
        // "Cancel" the first is the accepting default and the second rejects; a lone "OK" accepts.
        const bool last = i == titles.size() - 1 && titles.size() > 1;
        QPushButton *button = box->addButton(titles.at(i), last ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
        if (i == 0)
            box->setDefaultButton(button);
        if (last)
            box->setEscapeButton(button);
        // Appended in title order, so a position in this list is also the position in the alert's
        // titles.
        if (buttons)
            buttons->append(button);
    }
    return box;
}

} // namespace

void StandardAppPrompts::showModalAlert(const Alert &alert, QWidget *parent, AlertAnswer answered)
{
    QList<QAbstractButton *> buttons;
    QMessageBox *box = makeBox(alert, parent, &buttons);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    // The answer is the index of the pressed button, 0 for the first title, or -1 when the clicked
    // button is not in the list. The box is the connection's context, so the captured pointer is
    // valid whenever this runs.
    QObject::connect(box, &QDialog::finished, box, [box, buttons, answered = std::move(answered)] {
        if (answered)
            answered(int(buttons.indexOf(box->clickedButton())));
    });
    DialogFocus::returnToOpener(box);
    box->show();
}

void StandardAppPrompts::showSheetAlert(const Alert &alert, QWidget *parent)
{
    QMessageBox *box = makeBox(alert, parent, nullptr);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Window modality needs a parent to block; without one the box blocks the whole application.
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    DialogFocus::returnToOpener(box);
    box->open();
}

void StandardAppPrompts::showServerEditor(SavedServerEditorMode mode, const SavedServerDraft &draft,
                                          QWidget *parent, EditorAnswer answered)
{
    SavedServerEditorWindowController::open(mode, draft, parent, nullptr, std::move(answered));
}

void StandardAppPrompts::chooseFolder(const QString &prompt, const QString &message, QWidget *parent,
                                      std::function<void(const std::optional<QString> &)> completion)
{
    QFileDialog *panel = FilePanel::make(message);
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly);
    panel->setLabelText(QFileDialog::Accept, prompt);
    FilePanel::open(panel, parent, panel, [completion = std::move(completion)](const QString &folder) {
        // An empty path means no folder was chosen and is passed on as no value.
        completion(folder.isEmpty() ? std::nullopt : std::optional<QString>(folder));
    });
}
