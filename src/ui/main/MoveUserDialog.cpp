#include "ui/main/MoveUserDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

MoveUserDialog::MoveUserDialog(const QString &message, const QStringList &channelPaths, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("moveUserDialog"));
    setWindowTitle(message);
    setAccessibleName(message);
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(message, this);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    m_channels = new QComboBox(this);
    m_channels->addItems(channelPaths);
    m_channels->setAccessibleName(message);
    m_channels->setMinimumSize(280, 26);
    label->setBuddy(m_channels);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *move = buttons->addButton(qtTrId("connectedServer.move.confirm"), QDialogButtonBox::AcceptRole);
    QPushButton *cancel = buttons->addButton(qtTrId("common.cancel"), QDialogButtonBox::RejectRole);
    move->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(label);
    layout->addWidget(m_channels);
    layout->addWidget(buttons);
    setTabOrder(m_channels, move);
    setTabOrder(move, cancel);
    m_channels->setFocus(Qt::OtherFocusReason);
}

int MoveUserDialog::selectedIndex() const
{
    return m_channels->currentIndex();
}
