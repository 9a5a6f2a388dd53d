#include "ui/common/TableColumns.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>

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
    auto *columns = new TableColumns(view, stretchColumn);
    // The header fits its columns to the content only when its own data
    // changes: the rows' content is followed here.
    if (QAbstractItemModel *model = view->model()) {
        connect(model, &QAbstractItemModel::modelReset, columns, &TableColumns::scheduleFit);
        connect(model, &QAbstractItemModel::layoutChanged, columns, &TableColumns::scheduleFit);
        connect(model, &QAbstractItemModel::rowsInserted, columns, &TableColumns::scheduleFit);
        connect(model, &QAbstractItemModel::rowsRemoved, columns, &TableColumns::scheduleFit);
        connect(model, &QAbstractItemModel::dataChanged, columns, &TableColumns::scheduleFit);
    }
    if (overflow == Overflow::scrollSideways)
        return;
    columns->m_keepsWidth = true;
    connect(header, &QHeaderView::sectionResized, columns, &TableColumns::updateMinimumWidth);
    columns->updateMinimumWidth();
}

void TableColumns::scheduleFit()
{
    if (m_fitScheduled)
        return;
    m_fitScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_fitScheduled = false;
        // Each column again by its mode: the fitted ones to their content.
        if (m_view)
            QMetaObject::invokeMethod(m_view->horizontalHeader(), "resizeSections");
    });
}

TableColumns::TableColumns(QTableView *view, int stretchColumn)
    : QObject(view), m_view(view), m_stretchColumn(stretchColumn), m_floor(view->minimumWidth())
{
}

void TableColumns::updateMinimumWidth()
{
    if (!m_view || !m_keepsWidth)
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
