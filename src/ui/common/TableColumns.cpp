#include "ui/common/TableColumns.h"

#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>

namespace {

// Gives out up to `room` among the columns, each at most its want, in
// proportion to what each wants; returns what is left.
int giveOut(int room, QList<int> &sizes, const QList<int> &wants)
{
    qint64 wanted = 0;
    for (qsizetype column = 0; column < sizes.size(); ++column)
        wanted += qMax(0, wants.at(column) - sizes.at(column));
    if (room <= 0 || wanted == 0)
        return room;
    const qint64 given = qMin<qint64>(room, wanted);
    qint64 left = given;
    for (qsizetype column = 0; column < sizes.size(); ++column) {
        const int want = qMax(0, wants.at(column) - sizes.at(column));
        const int part = int(qMin<qint64>(left, want * given / wanted));
        sizes[column] += part;
        left -= part;
    }
    // What the rounding kept back, to the first that still wants it.
    for (qsizetype column = 0; column < sizes.size() && left > 0; ++column) {
        const int part = int(qMin<qint64>(left, qMax(0, wants.at(column) - sizes.at(column))));
        sizes[column] += part;
        left -= part;
    }
    return room - int(given - left);
}

} // namespace

void TableColumns::install(QTableView *view, int stretchColumn, const QList<int> &widths, Overflow overflow)
{
    QHeaderView *header = view->horizontalHeader();
    header->setStretchLastSection(false);
    for (int column = 0; column < widths.size(); ++column)
        header->setSectionResizeMode(column, QHeaderView::Interactive);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto *columns = new TableColumns(view, stretchColumn, widths, overflow == Overflow::widenTable);
    // The rows' content decides the widths: they follow it.
    if (QAbstractItemModel *model = view->model()) {
        connect(model, &QAbstractItemModel::modelReset, columns, &TableColumns::scheduleFit);
        connect(model, &QAbstractItemModel::layoutChanged, columns, &TableColumns::scheduleFit);
        connect(model, &QAbstractItemModel::rowsInserted, columns, &TableColumns::scheduleFit);
        connect(model, &QAbstractItemModel::rowsRemoved, columns, &TableColumns::scheduleFit);
        connect(model, &QAbstractItemModel::dataChanged, columns, &TableColumns::scheduleFit);
        connect(model, &QAbstractItemModel::headerDataChanged, columns, &TableColumns::scheduleFit);
    }
    connect(header, &QHeaderView::sectionResized, columns, &TableColumns::columnResized);
    view->viewport()->installEventFilter(columns);
    header->viewport()->installEventFilter(columns);
    columns->fit();
}

TableColumns::TableColumns(QTableView *view, int stretchColumn, const QList<int> &widths, bool keepsWidth)
    : QObject(view), m_view(view), m_stretchColumn(stretchColumn), m_widths(widths),
      m_floor(view->minimumWidth()), m_keepsWidth(keepsWidth)
{
}

QList<int> TableColumns::share(int room, int stretchColumn, const QList<int> &least, const QList<int> &content,
                               const QList<int> &own)
{
    QList<int> sizes = least;
    for (int size : least)
        room -= size;
    // First where text is cut, then up to the columns' own widths; the rest to the name.
    room = giveOut(room, sizes, content);
    room = giveOut(room, sizes, own);
    if (room > 0 && stretchColumn >= 0 && stretchColumn < sizes.size())
        sizes[stretchColumn] += room;
    return sizes;
}

bool TableColumns::eventFilter(QObject *watched, QEvent *event)
{
    // The view is not read for other events: they also come while it is
    // being torn down, when it is no longer a table view.
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
        break;
    default:
        return QObject::eventFilter(watched, event);
    }
    if (m_view && watched == m_view->viewport() && event->type() == QEvent::Resize)
        fit();
    // A column resized while the mouse is down on the header is the user's doing.
    if (m_view && watched == m_view->horizontalHeader()->viewport()) {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
            m_userResizing = true;
        else if (event->type() == QEvent::MouseButtonRelease)
            m_userResizing = false;
    }
    return QObject::eventFilter(watched, event);
}

void TableColumns::scheduleFit()
{
    if (m_fitScheduled)
        return;
    m_fitScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_fitScheduled = false;
        fit();
    });
}

void TableColumns::columnResized(int column, int, int newSize)
{
    if (m_fitting)
        return;
    // The user's own width for a column stays its width from now on; a column
    // hidden or shown shares the width anew.
    if (m_userResizing && newSize > 0 && column != m_stretchColumn && column >= 0 && column < m_widths.size()) {
        m_widths[column] = newSize;
        m_userSized.insert(column);
    }
    scheduleFit();
}

void TableColumns::fit()
{
    if (!m_view || m_fitting)
        return;
    QHeaderView *header = m_view->horizontalHeader();
    const int count = header->count();
    QList<int> least(count, 0), content(count, 0), own(count, 0);
    for (int column = 0; column < count; ++column) {
        if (header->isSectionHidden(column))
            continue;
        content[column] =
            qMax(static_cast<const QAbstractItemView *>(m_view.data())->sizeHintForColumn(column), header->sectionSizeHint(column));
        const int width = column < m_widths.size() ? m_widths.at(column) : fitContent;
        if (column == m_stretchColumn) {
            least[column] = qMin(stretchMinimum, content.at(column));
        } else if (width == fitContent) {
            least[column] = own[column] = content.at(column);
        } else if (m_userSized.contains(column)) {
            // As narrow as the user made it, even where that cuts its text.
            least[column] = own[column] = content[column] = width;
        } else {
            least[column] = qMin(width, content.at(column));
            own[column] = width;
        }
    }
    const QList<int> sizes = share(m_view->viewport()->width(), m_stretchColumn, least, content, own);
    m_fitting = true;
    for (int column = 0; column < count; ++column)
        if (!header->isSectionHidden(column) && header->sectionSize(column) != sizes.at(column))
            header->resizeSection(column, sizes.at(column));
    m_fitting = false;

    if (!m_keepsWidth)
        return;
    int width = 0;
    for (int column = 0; column < count; ++column)
        width += column == m_stretchColumn && !header->isSectionHidden(column) ? stretchMinimum : least.at(column);
    // The frame and a vertical scroll bar, which comes and goes with the rows.
    width += 2 * m_view->frameWidth() + m_view->verticalScrollBar()->sizeHint().width();
    if (m_view->verticalHeader()->isVisible())
        width += m_view->verticalHeader()->width();
    width = qMax(width, m_floor);
    if (m_view->minimumWidth() != width)
        m_view->setMinimumWidth(width);
}
