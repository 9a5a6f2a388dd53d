/*
 * Builds a dialog with a heading, a combo box of channel paths and two buttons that accept or
 * reject it. Entries keep the order of channelPaths, so selectedIndex can be used as an index into
 * the caller's list.
 */
#include "ui/main/MoveUserDialog.h"

#include "ui/common/DialogButtons.h"
#include "ui/common/HeadingLabel.h"
#include "ui/common/WindowLayout.h"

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
    QVBoxLayout *layout = WindowLayout::column(this);
    // The dialog follows its layout's size hint and can't be resized by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    HeadingLabel *label = WindowLayout::addHeading(layout, message, this);
    m_channels = new QComboBox(this);
    m_channels->addItems(channelPaths);
    m_channels->setAccessibleName(message);
    m_channels->setMinimumSize(280, 26);
    label->setBuddy(m_channels);
    const DialogButtons buttons =
        DialogButtons::make(this, qtTrId("connectedServer.move.confirm"), qtTrId("common.cancel"));
    layout->addWidget(m_channels);
    WindowLayout::addButtons(layout, this, buttons);
    WindowLayout::setTabOrder(QList<QWidget *>{m_channels} + buttons.inOrder());
    m_channels->setFocus(Qt::OtherFocusReason);
}

// The first entry is current from the start, so a cancelled dialog also returns an index; the
// dialog's result tells the two apart.
int MoveUserDialog::selectedIndex() const
{
    return m_channels->currentIndex();
}
