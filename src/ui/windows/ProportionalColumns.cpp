#include "ui/windows/ProportionalColumns.h"

#include <QEvent>
#include <QHeaderView>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <numeric>

void ProportionalColumns::install(QTableView *view, const QList<int> &widths)
{
    QHeaderView *header = view->horizontalHeader();
    header->setStretchLastSection(false);
    for (int column = 0; column < widths.size(); ++column) {
        header->setSectionResizeMode(column, QHeaderView::Interactive);
        view->setColumnWidth(column, widths.at(column));
    }
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto *columns = new ProportionalColumns(view, widths);
    view->viewport()->installEventFilter(columns);
    // A column the user widens or narrows keeps its share from then on.
    connect(header, &QHeaderView::sectionResized, columns, [columns] {
        if (columns->m_applying || !columns->m_view)
            return;
        const QHeaderView *header = columns->m_view->horizontalHeader();
        for (int column = 0; column < columns->m_widths.size() && column < header->count(); ++column)
            columns->m_widths[column] = qMax(1, header->sectionSize(column));
    });
    // What the rows hold decides which columns may give up width.
    if (QAbstractItemModel *model = view->model()) {
        connect(model, &QAbstractItemModel::modelReset, columns, &ProportionalColumns::scheduleApply);
        connect(model, &QAbstractItemModel::layoutChanged, columns, &ProportionalColumns::scheduleApply);
        connect(model, &QAbstractItemModel::rowsInserted, columns, &ProportionalColumns::scheduleApply);
        connect(model, &QAbstractItemModel::rowsRemoved, columns, &ProportionalColumns::scheduleApply);
        connect(model, &QAbstractItemModel::dataChanged, columns, &ProportionalColumns::scheduleApply);
    }
}

ProportionalColumns::ProportionalColumns(QTableView *view, const QList<int> &widths)
    : QObject(view), m_view(view), m_widths(widths)
{
}

QList<int> ProportionalColumns::share(const QList<int> &widths, const QList<int> &needs, int available)
{
    const qsizetype count = widths.size();
    const qint64 total = std::accumulate(widths.cbegin(), widths.cend(), qint64(0));
    if (count == 0 || total <= 0 || available <= 0)
        return widths;
    QList<int> sizes(count);
    qint64 given = 0;
    for (qsizetype column = 0; column < count; ++column) {
        given += widths.at(column);
        // Rounded on the running sum, so the sizes add up to the width exactly.
        sizes[column] = int(given * available / total - std::accumulate(sizes.cbegin(), sizes.cbegin() + column, 0));
    }
    auto need = [&needs](qsizetype column) { return column < needs.size() ? needs.at(column) : 0; };
    int missing = 0;
    int room = 0;
    for (qsizetype column = 0; column < count; ++column) {
        missing += qMax(0, need(column) - sizes.at(column));
        room += qMax(0, sizes.at(column) - need(column));
    }
    if (missing == 0)
        return sizes;
    if (room < missing) {
        // The contents need more than there is: each column gets what it needs.
        for (qsizetype column = 0; column < count; ++column)
            sizes[column] = qMax(sizes.at(column), need(column));
        return sizes;
    }
    // Each column with room gives in proportion to its room; what rounding
    // leaves is taken a pixel at a time from the last ones.
    int taken = 0;
    for (qsizetype column = 0; column < count; ++column) {
        const int spare = sizes.at(column) - need(column);
        if (spare < 0) {
            sizes[column] = need(column);
        } else if (spare > 0) {
            const int give = int(qint64(missing) * spare / room);
            sizes[column] -= give;
            taken += give;
        }
    }
    while (taken < missing) {
        for (qsizetype column = count - 1; taken < missing && column >= 0; --column) {
            if (sizes.at(column) > need(column)) {
                --sizes[column];
                ++taken;
            }
        }
    }
    return sizes;
}

bool ProportionalColumns::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize && m_view && watched == m_view->viewport())
        apply();
    return QObject::eventFilter(watched, event);
}

void ProportionalColumns::scheduleApply()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        apply();
    });
}

void ProportionalColumns::apply()
{
    if (!m_view)
        return;
    QHeaderView *header = m_view->horizontalHeader();
    const int count = qMin(int(m_widths.size()), header->count());
    if (count == 0)
        return;
    // The rows' need is public on the item view, protected on the table.
    const QAbstractItemView *rows = m_view.data();
    QList<int> needs;
    for (int column = 0; column < count; ++column)
        needs.append(qMax(header->sectionSizeHint(column), rows->sizeHintForColumn(column)));
    const QList<int> sizes = share(m_widths.first(count), needs, m_view->viewport()->width());
    m_applying = true;
    for (int column = 0; column < count; ++column) {
        if (!header->isSectionHidden(column) && header->sectionSize(column) != sizes.at(column))
            header->resizeSection(column, sizes.at(column));
    }
    m_applying = false;
}
