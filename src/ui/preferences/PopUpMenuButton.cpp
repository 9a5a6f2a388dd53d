/*
 * Draws and measures a push button with the style's combo box routines, while clicks, menu and
 * accessibility stay those of QPushButton. Painting and sizing share one style option, so the
 * space asked for matches what is drawn.
 */
#include "ui/preferences/PopUpMenuButton.h"

#include <QMenu>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace {

QStyleOptionComboBox popUpOption(const QPushButton *button)
{
    QStyleOptionComboBox option;
    option.initFrom(button);
    option.editable = false;
    option.frame = true;
    option.currentText = button->text();
    option.subControls = QStyle::SC_All;
    // An open menu counts as pressed too, so the button looks sunken for as long as its menu is
    // showing.
    if (button->isDown() || (button->menu() && button->menu()->isVisible())) {
        option.state |= QStyle::State_On | QStyle::State_Sunken;
        option.activeSubControls = QStyle::SC_ComboBoxArrow;
    }
    return option;
}

} // namespace

PopUpMenuButton::PopUpMenuButton(QWidget *parent)
    : QPushButton(parent)
{
}

QSize PopUpMenuButton::sizeHint() const
{
    // The style may change the font when it polishes the widget, so this comes before measuring.
    ensurePolished();
    const QFontMetrics metrics = fontMetrics();
    const QStyleOptionComboBox option = popUpOption(this);
    const QSize title(metrics.horizontalAdvance(text()), metrics.height());
    return style()->sizeFromContents(QStyle::CT_ComboBox, &option, title, this);
}

QSize PopUpMenuButton::minimumSizeHint() const
{
    // Keeps layouts from squeezing the button until its title is cut off.
    return sizeHint();
}

void PopUpMenuButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    const QStyleOptionComboBox option = popUpOption(this);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}
