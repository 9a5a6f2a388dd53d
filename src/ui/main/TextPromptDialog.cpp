#include "ui/main/TextPromptDialog.h"

#include "ui/common/ExplanationLabel.h"
#include "ui/common/HeadingLabel.h"
#include "ui/main/DialogButtons.h"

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
    auto *layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto *message = new HeadingLabel(texts.message, this);
    message->setWordWrap(true);
    m_field = new QLineEdit(texts.text, this);
    m_field->setEchoMode(texts.echoMode);
    m_field->setPlaceholderText(texts.placeholder);
    m_field->setAccessibleName(texts.fieldLabel);
    m_field->setMinimumWidth(texts.fieldWidth);
    auto *informative = new ExplanationLabel(texts.informativeText, m_field, this);
    const DialogButtons buttons = DialogButtons::make(this, texts.acceptTitle, texts.cancelTitle);
    layout->addWidget(message);
    if (!texts.informativeText.isEmpty())
        layout->addWidget(informative);
    else
        informative->hide();
    layout->addWidget(m_field);
    layout->addWidget(buttons.box);
    setTabOrder(m_field, buttons.accept);
    setTabOrder(buttons.accept, buttons.cancel);
    m_field->setFocus(Qt::OtherFocusReason);
    m_field->selectAll();
}
