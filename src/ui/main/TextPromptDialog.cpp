/*
 * Builds a prompt around one line edit from the strings and settings in Texts, with the message
 * serving as window title, accessible name and heading alike. The caller reads the entered text
 * from the field afterwards.
 */
#include "ui/main/TextPromptDialog.h"

#include "ui/common/DialogButtons.h"
#include "ui/common/ExplanationLabel.h"
#include "ui/common/WindowLayout.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TextPromptDialog::TextPromptDialog(const QString &objectName, const Texts &texts, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(objectName);
    setWindowTitle(texts.message);
    setAccessibleName(texts.message);
    QVBoxLayout *layout = WindowLayout::column(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    WindowLayout::addHeading(layout, texts.message, this);
    m_field = new QLineEdit(texts.text, this);
    m_field->setEchoMode(texts.echoMode);
    m_field->setPlaceholderText(texts.placeholder);
    m_field->setAccessibleName(texts.fieldLabel);
    m_field->setMinimumWidth(texts.fieldWidth);
    auto *informative = new ExplanationLabel(texts.informativeText, m_field, this);
    const DialogButtons buttons = DialogButtons::make(this, texts.acceptTitle, texts.cancelTitle);
    // Without a text the label takes no row in the layout. It must then be hidden, because a child
    // outside the layout would still appear at the dialog's corner.
    if (!texts.informativeText.isEmpty())
        layout->addWidget(informative);
    else
        informative->hide();
    layout->addWidget(m_field);
    WindowLayout::addButtons(layout, this, buttons);
    WindowLayout::setTabOrder(QList<QWidget *>{m_field} + buttons.inOrder());
    m_field->setFocus(Qt::OtherFocusReason);
    // With the prefilled text selected, the first key typed replaces it.
    m_field->selectAll();
}
