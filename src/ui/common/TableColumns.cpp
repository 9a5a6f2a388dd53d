#include "ui/common/TableColumns.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>

void TableColumns::install(QTableView *view, int stretchColumn, const QList<int> &widths, Overflow overflow)
{
    QHeaderView *header = view->horizontalHeader();
    header->setStretchLastSection(false);
    for (int column = 0; column < widths.size(); ++column) {
        if (column == stretchColumn) {
            header->setSectionResizeMode(column, QHeaderView::Stretch);
        } else if (widths.at(column) == fitContent) {
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
        } else {
            header->setSectionResizeMode(column, QHeaderView::Interactive);
            view->setColumnWidth(column, widths.at(column));
        }
    }
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    if (overflow == Overflow::scrollSideways)
        return;
    auto *columns = new TableColumns(view, stretchColumn);
    connect(header, &QHeaderView::sectionResized, columns, &TableColumns::updateMinimumWidth);
    columns->updateMinimumWidth();
}

TableColumns::TableColumns(QTableView *view, int stretchColumn)
    : QObject(view), m_view(view), m_stretchColumn(stretchColumn), m_floor(view->minimumWidth())
{
}

void TableColumns::updateMinimumWidth()
{
    if (!m_view)
        return;
    const QHeaderView *header = m_view->horizontalHeader();
    int width = stretchMinimum;
    for (int column = 0; column < header->count(); ++column) {
        if (column != m_stretchColumn && !header->isSectionHidden(column))
            width += header->sectionSize(column);
    }
    // The frame and a vertical scroll bar, which comes and goes with the rows.
    width += 2 * m_view->frameWidth() + m_view->verticalScrollBar()->sizeHint().width();
    if (m_view->verticalHeader()->isVisible())
        width += m_view->verticalHeader()->width();
    width = qMax(width, m_floor);
    if (m_view->minimumWidth() != width)
        m_view->setMinimumWidth(width);
}
