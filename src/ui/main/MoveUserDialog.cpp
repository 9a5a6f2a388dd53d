#include "ui/main/MoveUserDialog.h"

#include "ui/common/HeadingLabel.h"
#include "ui/main/DialogButtons.h"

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
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto *label = new HeadingLabel(message, this);
    label->setWordWrap(true);
    m_channels = new QComboBox(this);
    m_channels->addItems(channelPaths);
    m_channels->setAccessibleName(message);
    m_channels->setMinimumSize(280, 26);
    label->setBuddy(m_channels);
    const DialogButtons buttons =
        DialogButtons::make(this, qtTrId("connectedServer.move.confirm"), qtTrId("common.cancel"));
    layout->addWidget(label);
    layout->addWidget(m_channels);
    layout->addWidget(buttons.box);
    setTabOrder(m_channels, buttons.accept);
    setTabOrder(buttons.accept, buttons.cancel);
    m_channels->setFocus(Qt::OtherFocusReason);
}

int MoveUserDialog::selectedIndex() const
{
    return m_channels->currentIndex();
}
