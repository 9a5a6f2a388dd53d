#include "ui/windows/AddBanDialog.h"

#include "ui/common/HeadingLabel.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

AddBanDialog::AddBanDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(qtTrId("bans.add.title"));
    auto *title = new HeadingLabel(qtTrId("bans.add.title"), this);
    m_typePopUp = new QComboBox(this);
    m_typePopUp->addItem(qtTrId("bans.add.type.ip"));
    m_typePopUp->addItem(qtTrId("bans.add.type.username"));
    m_typePopUp->setAccessibleName(qtTrId("bans.add.type"));
    m_valueField = new QLineEdit(this);
    m_valueField->setPlaceholderText(qtTrId("bans.add.value.placeholder"));
    m_valueField->setAccessibleName(qtTrId("bans.add.value"));
    // The field shows its whole placeholder; the pop-up is as wide.
    const int placeholderWidth = m_valueField->fontMetrics().horizontalAdvance(m_valueField->placeholderText());
    const int fieldWidth = qMax(170, placeholderWidth + 16);
    m_valueField->setMinimumWidth(fieldWidth);
    m_typePopUp->setMinimumWidth(fieldWidth);

    auto *form = new QFormLayout;
    auto *typeLabel = new QLabel(qtTrId("bans.add.type") + QStringLiteral(" :"), this);
    typeLabel->setBuddy(m_typePopUp);
    auto *valueLabel = new QLabel(qtTrId("bans.add.value") + QStringLiteral(" :"), this);
    valueLabel->setBuddy(m_valueField);
    form->addRow(typeLabel, m_typePopUp);
    form->addRow(valueLabel, m_valueField);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *save = buttons->addButton(qtTrId("common.save"), QDialogButtonBox::AcceptRole);
    QPushButton *cancel = buttons->addButton(qtTrId("common.cancel"), QDialogButtonBox::RejectRole);
    save->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(title);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setTabOrder(m_typePopUp, m_valueField);
    setTabOrder(m_valueField, save);
    setTabOrder(save, cancel);
    m_valueField->setFocus();
}

std::optional<BannedUserProperties> AddBanDialog::ban() const
{
    const QString value = m_valueField->text().trimmed();
    if (value.isEmpty())
        return std::nullopt;
    BannedUserProperties ban;
    if (m_typePopUp->currentIndex() == 1) {
        ban.username = value;
        ban.banTypes = 0x4;
    } else {
        ban.ipAddress = value;
        ban.banTypes = 0x2;
    }
    return ban;
}
