/*
 * Lays out a small form with a type pop-up and a value field, then turns what was entered into a
 * ban record on request. The dialog itself sends nothing: its opener reads ban() once the dialog
 * is accepted and must handle an empty result, because a blank value does not stop the dialog from
 * being accepted here.
 */
#include "ui/windows/AddBanDialog.h"

#include "ui/common/DialogButtons.h"
#include "ui/common/WindowLayout.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

AddBanDialog::AddBanDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(qtTrId("bans.add.title"));
    QVBoxLayout *layout = WindowLayout::column(this);
    // The dialog takes the size its layout asks for and cannot be resized by the user, so the
    // minimum widths set below decide how wide it gets.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    WindowLayout::addHeading(layout, qtTrId("bans.add.title"), this);
    m_typePopUp = new QComboBox(this);
    // The order of these two entries matters: ban() tells them apart by index, 0 for the address
    // and 1 for the user name.
    m_typePopUp->addItem(qtTrId("bans.add.type.ip"));
    m_typePopUp->addItem(qtTrId("bans.add.type.username"));
    m_typePopUp->setAccessibleName(qtTrId("bans.add.type"));
    m_valueField = new QLineEdit(this);
    m_valueField->setPlaceholderText(qtTrId("bans.add.value.placeholder"));
    m_valueField->setAccessibleName(qtTrId("bans.add.value"));
    // The field shows its whole placeholder and the longest IPv6 address
    // (an IPv4 address at its end); the pop-up is as wide.
    const QFontMetrics metrics = m_valueField->fontMetrics();
    int textWidth = metrics.horizontalAdvance(m_valueField->placeholderText());
    for (const QString &address : {QStringLiteral("ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255"),
                                   QStringLiteral("0000:0000:0000:0000:0000:0000:0000:0000")})
        textWidth = qMax(textWidth, metrics.horizontalAdvance(address));
    // A widest text of 300 pixels gives 316; one of 120 gives 136, which is raised to 170.
    const int fieldWidth = qMax(170, textWidth + 16);
    m_valueField->setMinimumWidth(fieldWidth);
    m_typePopUp->setMinimumWidth(fieldWidth);

    QFormLayout *form = WindowLayout::form();
    WindowLayout::addRow(form, qtTrId("bans.add.type") + QStringLiteral(" :"), m_typePopUp);
    WindowLayout::addRow(form, qtTrId("bans.add.value") + QStringLiteral(" :"), m_valueField);
    layout->addLayout(form);

    const DialogButtons buttons = DialogButtons::make(this, qtTrId("common.save"), qtTrId("common.cancel"));
    WindowLayout::addButtons(layout, this, buttons);
    WindowLayout::setTabOrder(QList<QWidget *>{m_typePopUp, m_valueField} + buttons.inOrder());
    // Typing can start at once, although the pop-up comes first in the tab order.
    m_valueField->setFocus();
}

std::optional<BannedUserProperties> AddBanDialog::ban() const
{
    // Trimming comes before the test, so a value made of spaces alone counts as blank.
    const QString value = m_valueField->text().trimmed();
    if (value.isEmpty())
        return std::nullopt;
    BannedUserProperties ban;
    // Just one of the two identity fields is filled, and banTypes is set to match it; the two must
    // change together. Any index other than 1 is taken as an address.
    if (m_typePopUp->currentIndex() == 1) {
        ban.username = value;
        ban.banTypes = 0x4;
    } else {
        ban.ipAddress = value;
        ban.banTypes = 0x2;
    }
    return ban;
}
