#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QTableView;

// How a table shares its width: the column that carries the name stretches
// and takes the spare width; the others keep their width, or fit their
// content (dates, numbers, types are never cut). The table is never narrower
// than those columns and some room for the name, so it never needs to scroll
// sideways.
class TableColumns : public QObject
{
    Q_OBJECT
public:
    // Fits a column to its content.
    static constexpr int fitContent = -1;
    // The least width of the stretching column.
    static constexpr int stretchMinimum = 120;

    // When the columns do not fit: the table grows wider (the window with it),
    // or it scrolls sideways.
    enum class Overflow { widenTable, scrollSideways };

    // widths holds one entry per column, in order (fitContent or a width in
    // pixels); the stretching column's entry is ignored. A least width the
    // table already has stays.
    static void install(QTableView *view, int stretchColumn, const QList<int> &widths,
                        Overflow overflow = Overflow::widenTable);

private:
    TableColumns(QTableView *view, int stretchColumn);
    void scheduleFit();
    void updateMinimumWidth();

    QPointer<QTableView> m_view;
    int m_stretchColumn;
    // A least width the table had of its own before.
    int m_floor;
    bool m_keepsWidth = false;
    bool m_fitScheduled = false;
};
