/*
 * Lays out a form for a status mode, a gender and a status message, prefilled from the
 * constructor's arguments. Each combo box entry carries its enum value as integer item data: the
 * prefill looks entries up by that value, and the getters turn the selected entry's data back into
 * the enum. Nothing here sends or stores the choice, so the caller reads it through the getters
 * while the dialog still exists.
 */
#include "ui/main/StatusDialog.h"

#include "ui/common/DialogButtons.h"
#include "ui/common/WindowLayout.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

StatusDialog::StatusDialog(TeamTalkStatusMode mode, TeamTalkGender gender, const QString &message, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("statusDialog"));
    const QString title = qtTrId("connectedServer.identity.status.title");
    setWindowTitle(title);
    setAccessibleName(title);
    QVBoxLayout *layout = WindowLayout::column(this);
    // The window stays at the layout's size hint, so the user cannot resize it and it follows its
    // content.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    WindowLayout::addHeading(layout, title, this);
    auto *info = new QLabel(qtTrId("connectedServer.identity.status.message"), this);
    info->setWordWrap(true);
    // The explanation is the dialog's own text (the screen reader reads it
    // with the dialog); it names none of the controls.

    m_mode = new QComboBox(this);
    // The status texts are made to stand inside a sentence ("Ann, away"); as
    // a choice of their own they begin with a capital, as the genders do.
    const auto choice = [](const char *key) {
        // Only the first letter changes: "away" becomes "Away", and the rest stays as translated.
        // An empty text stays empty, since left() and mid() accept it.
        const QString text = qtTrId(key);
        return text.left(1).toUpper() + text.mid(1);
    };
    m_mode->addItem(choice("connectedServer.statusMode.available"), int(TeamTalkStatusMode::available));
    m_mode->addItem(choice("connectedServer.statusMode.away"), int(TeamTalkStatusMode::away));
    m_mode->addItem(choice("connectedServer.statusMode.question"), int(TeamTalkStatusMode::question));
    // The lookup goes by item data, so entries can be reordered freely. A mode without an entry
    // gives -1, which leaves nothing selected; mode() covers that case.
    m_mode->setCurrentIndex(m_mode->findData(int(mode)));
    m_mode->setAccessibleName(qtTrId("connectedServer.identity.status.mode"));
    m_mode->setMinimumSize(280, 26);

    m_gender = new QComboBox(this);
    m_gender->addItem(qtTrId("teamTalk.gender.male"), int(TeamTalkGender::male));
    m_gender->addItem(qtTrId("teamTalk.gender.female"), int(TeamTalkGender::female));
    m_gender->addItem(qtTrId("teamTalk.gender.neutral"), int(TeamTalkGender::neutral));
    m_gender->setCurrentIndex(m_gender->findData(int(gender)));
    m_gender->setAccessibleName(qtTrId("connectedServer.identity.status.gender"));
    m_gender->setMinimumSize(280, 26);

    m_message = new QLineEdit(message, this);
    m_message->setAccessibleName(qtTrId("connectedServer.identity.status.messageField"));
    m_message->setMinimumWidth(280);

    const DialogButtons buttons = DialogButtons::make(this, qtTrId("common.save"), qtTrId("common.cancel"));

    QFormLayout *fields = WindowLayout::form();
    WindowLayout::addRow(fields, qtTrId("connectedServer.identity.status.mode"), m_mode);
    WindowLayout::addRow(fields, qtTrId("connectedServer.identity.status.gender"), m_gender);
    WindowLayout::addRow(fields, qtTrId("connectedServer.identity.status.messageField"), m_message);

    layout->addWidget(info);
    layout->addSpacing(4);
    layout->addLayout(fields);
    WindowLayout::addButtons(layout, this, buttons);
    WindowLayout::setTabOrder(QList<QWidget *>{m_mode, m_gender, m_message} + buttons.inOrder());
    m_mode->setFocus(Qt::OtherFocusReason);
}

TeamTalkStatusMode StatusDialog::mode() const
{
    // With nothing selected, currentData() is an invalid QVariant that converts to 0, and casting
    // that would pick a mode by accident; hence the explicit fallback.
    return m_mode->currentIndex() < 0 ? TeamTalkStatusMode::available
                                      : TeamTalkStatusMode(m_mode->currentData().toInt());
}

TeamTalkGender StatusDialog::gender() const
{
    // The same guard as in mode(), falling back to neutral.
    return m_gender->currentIndex() < 0 ? TeamTalkGender::neutral : TeamTalkGender(m_gender->currentData().toInt());
}

QString StatusDialog::message() const
{
    // Handed over as typed, without trimming; an empty field gives an empty string.
    return m_message->text();
}
