/*
 * Draws a two-line list row from a single display string: sizeHint reserves the height, and paint
 * lets the style draw the row without text, then puts the two lines on top. Both take the bold
 * font from nameFont and the same padding, so height and drawing agree.
 */
#include "ui/windows/PrivateConversationRowView.h"

#include <QApplication>
#include <QPainter>

namespace {

QFont nameFont(const QFont &font)
{
    QFont bold = font;
    bold.setBold(true);
    return bold;
}

} // namespace

PrivateConversationRowView::PrivateConversationRowView(QObject *parent) : QStyledItemDelegate(parent) {}

QSize PrivateConversationRowView::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem styled = option;
    initStyleOption(&styled, index);
    // The 2 is the gap between the lines. With a bold line of 16 pixels and a plain one of 15, the
    // height is 16 + 2 + 15 + 2 * 6 = 45.
    const int lines = QFontMetrics(nameFont(styled.font)).height() + 2 + QFontMetrics(styled.font).height();
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(lines + 2 * padding);
    return size;
}

void PrivateConversationRowView::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    QStyleOptionViewItem styled = option;
    initStyleOption(&styled, index);
    // The model's own text: the style's copy has its line break made a line separator.
    const QString text = index.data(Qt::DisplayRole).toString();
    // With the text blanked, the style still draws the background and the selection, and the lines
    // below are not drawn over its own text.
    styled.text.clear();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &styled, painter, widget);

    const qsizetype lineBreak = text.indexOf(QLatin1Char('\n'));
    // "Ana\nOnline" gives "Ana" and "Online"; text without a line break is all name, and the
    // second line stays empty.
    const QString name = lineBreak < 0 ? text : text.left(lineBreak);
    const QString rest = lineBreak < 0 ? QString() : text.mid(lineBreak + 1);
    const QRect area = option.rect.adjusted(padding, padding, -padding, -padding);
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const QFont bold = nameFont(styled.font);
    const QFontMetrics nameMetrics(bold);
    const QFontMetrics restMetrics(styled.font);
    painter->save();
    painter->setFont(bold);
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(QRect(area.left(), area.top(), area.width(), nameMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, nameMetrics.elidedText(name, Qt::ElideRight, area.width()));
    painter->setFont(styled.font);
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
    painter->drawText(QRect(area.left(), area.top() + nameMetrics.height() + 2, area.width(), restMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, restMetrics.elidedText(rest, Qt::ElideRight, area.width()));
    painter->restore();
}
