#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>

class QTableView;

// How a table shares its width. Each column has its least width: its
// content's (dates, numbers, types are never cut), or for a column with a
// width of its own that width when the content needs more, and some room for
// the column that carries the name. Width beyond that goes first to the
// columns whose text is cut, then brings the columns with a width of their
// own up to it, and what is left widens the name's column. So a narrow table
// cuts no column that a wider neighbour could spare room for. The table is
// never narrower than the columns' least widths, so it never needs to scroll
// sideways.
class TableColumns : public QObject
{
    Q_OBJECT
public:
    // Fits a column to its content.
    static constexpr int fitContent = -1;
    // The least width of the name's column.
    static constexpr int stretchMinimum = 120;

    // When the columns do not fit: the table grows wider (the window with it),
    // or it scrolls sideways.
    enum class Overflow { widenTable, scrollSideways };

    // widths holds one entry per column, in order (fitContent or a width in
    // pixels); the name's column (stretchColumn) takes what is left, so its
    // entry is ignored. A least width the table already has stays. A column
    // the user resizes keeps that width as its own.
    static void install(QTableView *view, int stretchColumn, const QList<int> &widths,
                        Overflow overflow = Overflow::widenTable);

    // The widths of columns of these least widths, content widths and widths
    // of their own (fitContent where none) in the given room; the name's
    // column takes what is left.
    static QList<int> share(int room, int stretchColumn, const QList<int> &least, const QList<int> &content,
                            const QList<int> &own);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TableColumns(QTableView *view, int stretchColumn, const QList<int> &widths, bool keepsWidth);
    void scheduleFit();
    void fit();
    void columnResized(int column, int oldSize, int newSize);

    QPointer<QTableView> m_view;
    int m_stretchColumn;
    QList<int> m_widths;
    // The columns whose width the user chose.
    QSet<int> m_userSized;
    // A least width the table had of its own before.
    int m_floor;
    bool m_keepsWidth;
    bool m_fitScheduled = false;
    bool m_fitting = false;
    bool m_userResizing = false;
};
