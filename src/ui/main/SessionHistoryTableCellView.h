#pragma once

#include "ui/common/MeasuredRowCell.h"

#include <QStyledItemDelegate>

// Draws a row of the session history: the entry's line, wrapped by word with
// no limit on lines, 8 px from the top and bottom and 10 px from the sides.
// The row is one accessible element carrying the same line.
class SessionHistoryTableCellView : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit SessionHistoryTableCellView(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // A row's height for a view this wide: the line in the body font plus the margins.
    static int rowHeight(const QString &line, int viewWidth, const QFont &bodyFont);

private:
    mutable MeasuredRowCell m_measured;
};
