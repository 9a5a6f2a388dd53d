/*
 * Edits a private copy of a server draft. Each text row writes its changes into m_draft through
 * draftText and then refreshes the confirm button, which is enabled only while the draft is valid.
 * The constructor builds rows, buttons and tab order, and fills m_controls, indexed by Field,
 * which control and focusedField read. Saving and cancelling only call the handlers given by the
 * owner; the form doesn't close anything itself.
 */
#include "ui/main/SavedServerFormView.h"

#include "ui/common/DialogButtons.h"
#include "ui/common/HeadingLabel.h"
#include "ui/common/WindowLayout.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int labelWidth = 120;

// Returns a pointer into the given draft, so it is valid only as long as that draft. The encrypted
// field is not text and gives null, so callers that dereference the result must pass a text field.
QString *draftText(SavedServerDraft &draft, SavedServerFormView::Field field)
{
    using Field = SavedServerFormView::Field;
    switch (field) {
    case Field::name:
        return &draft.name;
    case Field::host:
        return &draft.host;
    case Field::tcpPort:
        return &draft.tcpPort;
    case Field::udpPort:
        return &draft.udpPort;
    case Field::nickname:
        return &draft.nickname;
    case Field::username:
        return &draft.username;
    case Field::password:
        return &draft.password;
    case Field::initialChannelPath:
        return &draft.initialChannelPath;
    case Field::initialChannelPassword:
        return &draft.initialChannelPassword;
    case Field::encrypted:
        break;
    }
    return nullptr;
}
} // namespace

SavedServerFormView::SavedServerFormView(const SavedServerDraft &draft, SavedServerEditorMode mode,
                                         CancelHandler onCancel, SaveHandler onSave, QWidget *parent)
    : QWidget(parent)
    , m_draft(draft)
    , m_mode(mode)
    , m_onCancel(std::move(onCancel))
    , m_onSave(std::move(onSave))
{
    QVBoxLayout *outer = WindowLayout::column(this);
    outer->setSpacing(20);

    m_heading = WindowLayout::addHeading(outer, title(mode), this);

    m_fieldsLayout = WindowLayout::form();
    m_fieldsLayout->setHorizontalSpacing(12);
    m_fieldsLayout->setVerticalSpacing(14);
    outer->addLayout(m_fieldsLayout);

    addTextRow(Field::name, qtTrId("savedServer.form.name"), m_draft.name, false);
    addTextRow(Field::host, qtTrId("savedServer.form.host"), m_draft.host, false);
    addTextRow(Field::tcpPort, qtTrId("savedServer.form.tcpPort"), m_draft.tcpPort, false);
    addTextRow(Field::udpPort, qtTrId("savedServer.form.udpPort"), m_draft.udpPort, false);

    // The toggle names itself, so its row has no label: it stands alone at
    // the column's leading edge, under the labels.
    m_encryptedToggle = new QCheckBox(qtTrId("savedServer.form.encrypted"), this);
    // Set before the signal is connected, so the starting value is not written back to the draft.
    m_encryptedToggle->setChecked(m_draft.encrypted);
    connect(m_encryptedToggle, &QCheckBox::toggled, this, [this](bool checked) { m_draft.encrypted = checked; });
    m_controls[static_cast<int>(Field::encrypted)] = m_encryptedToggle;
    m_fieldsLayout->addRow(m_encryptedToggle);

    addTextRow(Field::nickname, qtTrId("savedServer.form.nickname"), m_draft.nickname, false);
    addTextRow(Field::username, qtTrId("savedServer.form.username"), m_draft.username, false);
    addTextRow(Field::password, qtTrId("savedServer.form.password"), m_draft.password, true);
    addTextRow(Field::initialChannelPath, qtTrId("savedServer.form.initialChannelPath"),
               m_draft.initialChannelPath, false);
    addTextRow(Field::initialChannelPassword, qtTrId("savedServer.form.initialChannelPassword"),
               m_draft.initialChannelPassword, true);

    // Return anywhere in the form confirms (when the host is a dialog).
    const DialogButtons buttons = DialogButtons::unconnected(
        this,
        mode == SavedServerEditorMode::copyLink ? qtTrId("connectedServer.serverLink.copyButton")
                                                : qtTrId("common.save"),
        qtTrId("common.cancel"));
    m_confirmButton = buttons.accept;
    m_cancelButton = buttons.cancel;
    outer->addStretch(1);
    // The form already has its parent here, so window() is the dialog that holds it; without a
    // parent it would be the form itself.
    WindowLayout::addButtons(outer, window(), buttons);

    connect(m_cancelButton, &QPushButton::clicked, this, [this] {
        if (m_onCancel)
            m_onCancel();
    });
    connect(m_confirmButton, &QPushButton::clicked, this, [this] {
        // A click can still arrive queued after an edit made the draft invalid.
        if (!m_draft.isValid())
            return;
        // The handler gets a local copy, so its argument doesn't change or vanish if the handler
        // alters or closes the form.
        const SavedServerDraft typed = m_draft;
        if (m_onSave)
            m_onSave(typed);
    });

    QWidget *previous = nullptr;
    // Tab order follows the numeric order of Field, not the order in which rows were added. Every
    // slot must be filled by now, since the pairs are linked without a null check.
    for (QWidget *control : m_controls) {
        if (previous)
            setTabOrder(previous, control);
        previous = control;
    }
    // After the loop, previous is the last control, so the buttons follow the fields.
    WindowLayout::setTabOrder(QList<QWidget *>{previous} + buttons.inOrder());

    setMinimumWidth(420);
    // Sets the starting state, as no textChanged signal has been handled yet: an invalid draft
    // opens with the confirm button disabled.
    updateConfirmButton();
}

// Makes one labelled line edit, ties it to its draft field and records it in m_controls. A secure
// row shows its text masked, but the draft still receives what was typed.
QLineEdit *SavedServerFormView::addTextRow(Field field, const QString &labelText, const QString &value,
                                           bool secure)
{
    // The value goes in before textChanged is connected. Otherwise filling a row would call
    // updateConfirmButton while the constructor has not made the button yet.
    auto *edit = new QLineEdit(value, this);
    edit->setPlaceholderText(QString());
    edit->setAccessibleName(labelText);
    if (secure)
        edit->setEchoMode(QLineEdit::Password);
    QLabel *label = WindowLayout::addRow(m_fieldsLayout, labelText, edit);
    label->setMinimumWidth(labelWidth);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    connect(edit, &QLineEdit::textChanged, this, [this, field](const QString &text) {
        *draftText(m_draft, field) = text;
        updateConfirmButton();
    });

    m_controls[static_cast<int>(field)] = edit;
    return edit;
}

void SavedServerFormView::updateConfirmButton()
{
    m_confirmButton->setEnabled(m_draft.isValid());
}

QWidget *SavedServerFormView::control(Field field) const
{
    return m_controls[static_cast<int>(field)];
}

// Asks the window for its focus widget, which is remembered even while the window is inactive.
// Focus on a button, or on nothing, matches no control and gives nullopt.
std::optional<SavedServerFormView::Field> SavedServerFormView::focusedField() const
{
    const QWidget *focused = window()->focusWidget();
    for (int i = 0; i < fieldCount; ++i) {
        if (m_controls[i] == focused)
            return static_cast<Field>(i);
    }
    return std::nullopt;
}

// Moves focus to the name field on the first show only. Later show events, such as a return from
// being minimised, leave the focus where the user had it.
void SavedServerFormView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_hasFocusedInitially)
        return;
    m_hasFocusedInitially = true;
    // After the window's own focus handling on show, so the name field wins.
    QPointer<QWidget> nameField = control(Field::name);
    // A zero timer runs once control is back in the event loop. The guarded pointer covers the
    // field being destroyed before then.
    QTimer::singleShot(0, this, [nameField] {
        if (nameField)
            nameField->setFocus(Qt::OtherFocusReason);
    });
}
