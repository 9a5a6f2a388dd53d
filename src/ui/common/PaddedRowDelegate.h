#pragma once

#include <QStyledItemDelegate>

// The rows of a list at least a line of text (or the icon) and a padding
// high, so that neighbouring rows read as separate lines, not as one block;
// the content may stand in from the row's leading edge.
class PaddedRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int defaultPadding = 8;

    explicit PaddedRowDelegate(QObject *parent = nullptr, int padding = defaultPadding, int indent = 0);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The height of a row of one line in the font, with the padding.
    static int rowHeight(const QFont &font, int padding = defaultPadding);

private:
    int m_padding;
    int m_indent;
};
