/*
 * Measures and paints history rows as wrapped text. Both ways derive the wrapping width from the
 * view's width through measuringWidth; if they differed, the text could wrap into more lines than
 * the row has room for.
 */
#include "ui/main/SessionHistoryTableCellView.h"

#include "ui/common/ChannelChatTableCellView.h"
#include "ui/common/LinkTextView.h"

#include <QPainter>

#include <cmath>

SessionHistoryTableCellView::SessionHistoryTableCellView(QObject *parent) : QStyledItemDelegate(parent) {}

int SessionHistoryTableCellView::rowHeight(const QString &line, int viewWidth, const QFont &bodyFont)
{
    const qreal width = ChannelChatTableCellView::measuringWidth(viewWidth);
    // Rounded up so that a fraction of a pixel is not cut off: a measured 30.4 plus 20 gives 51.
    return static_cast<int>(std::ceil(LinkTextView::measureHeight(line, bodyFont, width) + 20));
}

QSize SessionHistoryTableCellView::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int viewWidth = MeasuredRowCell::viewWidth(option);
    const QString line = index.data(Qt::DisplayRole).toString();
    // Width, font and line are what the height depends on; the measuring is handed over as a
    // callable.
    return QSize(viewWidth,
                 m_measured.height(viewWidth, option.font, line, [&] { return rowHeight(line, viewWidth, option.font); }));
}

void SessionHistoryTableCellView::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                        const QModelIndex &index) const
{
    MeasuredRowCell::drawBackground(painter, option);
    LinkTextView line;
    line.setFont(option.font);
    line.setPlainText(index.data(Qt::DisplayRole).toString());
    line.layout(ChannelChatTableCellView::measuringWidth(MeasuredRowCell::viewWidth(option)));
    painter->save();
    // Keeps the text from painting over neighbouring rows if it is taller than its row.
    painter->setClipRect(option.rect);
    line.draw(painter, QPointF(option.rect.left() + 10, option.rect.top() + 8), option.palette,
              option.state.testFlag(QStyle::State_Selected));
    painter->restore();
}
