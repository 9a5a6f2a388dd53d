#include "ui/common/PaddedRowDelegate.h"

#include <QFontMetrics>

PaddedRowDelegate::PaddedRowDelegate(QObject *parent, int padding) : QStyledItemDelegate(parent), m_padding(padding) {}

QSize PaddedRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    QStyleOptionViewItem styled = option;
    initStyleOption(&styled, index);
    const int icon = styled.features.testFlag(QStyleOptionViewItem::HasDecoration) ? styled.decorationSize.height() : 0;
    size.setHeight(qMax(size.height(), qMax(QFontMetrics(styled.font).height(), icon) + m_padding));
    return size;
}

int PaddedRowDelegate::rowHeight(const QFont &font, int padding)
{
    return QFontMetrics(font).height() + padding;
}
