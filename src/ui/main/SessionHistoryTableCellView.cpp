#include "ui/main/SessionHistoryTableCellView.h"

#include "ui/common/ChannelChatTableCellView.h"
#include "ui/common/LinkTextView.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>

#include <cmath>

namespace {

int viewWidthFor(const QStyleOptionViewItem &option)
{
    if (const auto *view = qobject_cast<const QAbstractItemView *>(option.widget))
        return view->viewport()->width();
    return option.rect.width();
}

} // namespace

SessionHistoryTableCellView::SessionHistoryTableCellView(QObject *parent) : QStyledItemDelegate(parent) {}

int SessionHistoryTableCellView::rowHeight(const QString &line, int viewWidth, const QFont &bodyFont)
{
    const qreal width = ChannelChatTableCellView::measuringWidth(viewWidth);
    return static_cast<int>(std::ceil(LinkTextView::measureHeight(line, bodyFont, width) + 20));
}

QSize SessionHistoryTableCellView::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int viewWidth = viewWidthFor(option);
    if (viewWidth != m_heightsWidth || m_heights.size() > 100000) {
        m_heights.clear();
        m_heightsWidth = viewWidth;
    }
    const QString line = index.data(Qt::DisplayRole).toString();
    auto cached = m_heights.constFind(line);
    if (cached == m_heights.constEnd())
        cached = m_heights.insert(line, rowHeight(line, viewWidth, option.font));
    return QSize(viewWidth, cached.value());
}

void SessionHistoryTableCellView::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                        const QModelIndex &index) const
{
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    LinkTextView line;
    line.setFont(option.font);
    line.setPlainText(index.data(Qt::DisplayRole).toString());
    line.layout(ChannelChatTableCellView::measuringWidth(viewWidthFor(option)));
    painter->save();
    painter->setClipRect(option.rect);
    line.draw(painter, QPointF(option.rect.left() + 10, option.rect.top() + 8), option.palette,
              option.state.testFlag(QStyle::State_Selected));
    painter->restore();
}
