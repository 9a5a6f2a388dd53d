#pragma once

#include <QFont>
#include <QHash>
#include <QString>
#include <functional>

class QPainter;
class QStyleOptionViewItem;

// What the cells of a MeasuredRowsTableView share: the width they measure at,
// their background, and the heights already measured. A view lays every row
// out again now and then; measuring text is what that would cost.
class MeasuredRowCell
{
public:
    // The height for the row texts (the key) at the width in the font:
    // measured once, then remembered until the width or the font changes.
    int height(int viewWidth, const QFont &font, const QString &key, const std::function<int()> &measure);

    // The width of the view the cell is drawn in (its viewport).
    static int viewWidth(const QStyleOptionViewItem &option);
    // The row's background and selection, without any text.
    static void drawBackground(QPainter *painter, const QStyleOptionViewItem &option);

private:
    QHash<QString, int> m_heights;
    int m_width = -1;
    QFont m_font;
};
