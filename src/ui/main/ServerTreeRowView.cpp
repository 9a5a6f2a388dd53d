/*
 * Measures and paints the rows of the channel tree, choosing between one line and two by whether
 * the model gives a topic. sizeHint and paint both take their fonts from initStyleOption and
 * topicFont, so the room reserved fits the lines drawn.
 */
#include "ui/main/ServerTreeRowView.h"

#include "ui/common/PaddedRowDelegate.h"
#include "ui/main/ServerTreeModel.h"

#include <QApplication>
#include <QPainter>

namespace {

QFont topicFont(const QFont &font)
{
    QFont small = font;
    small.setBold(false);
    // A font sized in pixels reports a point size of -1 and keeps its size; one of 10 pt becomes
    // 8.5 pt.
    if (small.pointSizeF() > 0)
        small.setPointSizeF(small.pointSizeF() * 0.85);
    return small;
}

} // namespace

ServerTreeRowView::ServerTreeRowView(QObject *parent) : QStyledItemDelegate(parent) {}

QSize ServerTreeRowView::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    QStyleOptionViewItem styled = option;
    initStyleOption(&styled, index);
    // Rows of one line keep some room above and below, so users read apart
    // from each other and from the channel rows with their topic.
    const bool withTopic = !index.data(ServerTreeModel::TopicRole).toString().isEmpty();
    const int least = rowHeight(styled.font, withTopic);
    // With a topic the base height is replaced, as it knows nothing of the second line; otherwise
    // the larger height wins.
    size.setHeight(withTopic ? least : qMax(size.height(), least));
    return size;
}

int ServerTreeRowView::rowHeight(const QFont &font, bool withTopic)
{
    if (!withTopic)
        return PaddedRowDelegate::rowHeight(font);
    // Line heights of 16 and 13 give 37 px; 13 and 11 give 32, which topicRowHeight raises to 34.
    const int twoLines = QFontMetrics(font).height() + QFontMetrics(topicFont(font)).height() + 8;
    return qMax(topicRowHeight, twoLines);
}

void ServerTreeRowView::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QString topic = index.data(ServerTreeModel::TopicRole).toString();
    if (topic.isEmpty()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem styled = option;
    initStyleOption(&styled, index);
    const QString text = styled.text;
    // With its text taken out, the style draws the rest of the item, such as the selection, and
    // the two lines are painted over it below.
    styled.text.clear();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &styled, painter, widget);

    const QRect textArea = style->subElementRect(QStyle::SE_ItemViewItemText, &styled, widget).adjusted(2, 2, -2, -2);
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const QFontMetrics mainMetrics(styled.font);
    const QFont smallFont = topicFont(styled.font);
    const QFontMetrics smallMetrics(smallFont);
    // The two lines stand together in the middle of the row.
    const int top = textArea.top() + qMax(0, (textArea.height() - mainMetrics.height() - smallMetrics.height()) / 2);
    painter->save();
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->setFont(styled.font);
    painter->drawText(QRect(textArea.left(), top, textArea.width(), mainMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      mainMetrics.elidedText(text, Qt::ElideRight, textArea.width()));
    painter->setFont(smallFont);
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
    painter->drawText(
        QRect(textArea.left(), top + mainMetrics.height(), textArea.width(), smallMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter, smallMetrics.elidedText(topic, Qt::ElideRight, textArea.width()));
    painter->restore();
}
