#include "ui/windows/ProportionalColumns.h"

#include <QEvent>
#include <QHeaderView>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionHeader>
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
    // Only a column the user made wider than the table makes it scroll.
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto *columns = new ProportionalColumns(view, widths);
    view->installEventFilter(columns);
    view->viewport()->installEventFilter(columns);
    // A column the user widens or narrows keeps its share from then on.
    connect(header, &QHeaderView::sectionResized, columns, [columns] {
        if (columns->m_applying || !columns->m_view)
            return;
        const QHeaderView *header = columns->m_view->horizontalHeader();
        for (int column = 0; column < columns->m_widths.size() && column < header->count(); ++column)
            if (!header->isSectionHidden(column))
                columns->m_widths[column] = qMax(1, header->sectionSize(column));
    });
    connect(header, &QHeaderView::sortIndicatorChanged, columns, &ProportionalColumns::scheduleApply);
    // What the rows hold decides what each column needs.
    if (QAbstractItemModel *model = view->model()) {
        connect(model, &QAbstractItemModel::modelReset, columns, &ProportionalColumns::scheduleApply);
        connect(model, &QAbstractItemModel::layoutChanged, columns, &ProportionalColumns::scheduleApply);
        connect(model, &QAbstractItemModel::rowsInserted, columns, &ProportionalColumns::scheduleApply);
        connect(model, &QAbstractItemModel::rowsRemoved, columns, &ProportionalColumns::scheduleApply);
        connect(model, &QAbstractItemModel::dataChanged, columns, &ProportionalColumns::scheduleApply);
        connect(model, &QAbstractItemModel::headerDataChanged, columns, &ProportionalColumns::scheduleApply);
    }
    columns->scheduleApply();
}

ProportionalColumns::ProportionalColumns(QTableView *view, const QList<int> &widths)
    : QObject(view), m_view(view), m_widths(widths)
{
}

QList<int> ProportionalColumns::share(const QList<int> &widths, const QList<int> &needs, const QList<int> &least,
                                      int available)
{
    const qsizetype count = widths.size();
    const auto at = [](const QList<int> &list, qsizetype column) {
        return column < list.size() ? qMax(0, list.at(column)) : 0;
    };
    QList<int> title(count), need(count);
    for (qsizetype column = 0; column < count; ++column) {
        title[column] = at(least, column);
        need[column] = qMax(title.at(column), at(needs, column));
    }
    const qint64 needed = std::accumulate(need.cbegin(), need.cend(), qint64(0));
    if (count == 0)
        return need;

    if (needed <= available) {
        // Every column its need; the rest in proportion to the own widths,
        // leaving out the columns whose share would be less than their need.
        QList<bool> atNeed(count, false);
        qint64 rest = 0;
        qint64 weight = 0;
        for (bool settled = false; !settled;) {
            rest = available;
            weight = 0;
            for (qsizetype column = 0; column < count; ++column) {
                if (atNeed.at(column))
                    rest -= need.at(column);
                else
                    weight += at(widths, column);
            }
            settled = true;
            for (qsizetype column = 0; column < count && weight > 0; ++column) {
                if (!atNeed.at(column) && qint64(need.at(column)) * weight > rest * at(widths, column)) {
                    atNeed[column] = true;
                    settled = false;
                }
            }
        }
        QList<int> sizes = need;
        if (weight <= 0) {
            // No width of their own to go by: the last column takes the rest.
            sizes[count - 1] += int(available - needed);
            return sizes;
        }
        // Rounded on the running sum, so the widths add up to the room exactly.
        qint64 given = 0;
        for (qsizetype column = 0; column < count; ++column) {
            if (atNeed.at(column))
                continue;
            const qint64 before = rest * given / weight;
            given += at(widths, column);
            sizes[column] = int(rest * given / weight - before);
        }
        return sizes;
    }

    const qint64 titles = std::accumulate(title.cbegin(), title.cend(), qint64(0));
    if (titles >= available)
        return title;
    // The widest columns are cut to one width, the largest at which all fit.
    const auto total = [&](int cap) {
        qint64 sum = 0;
        for (qsizetype column = 0; column < count; ++column)
            sum += qMax(title.at(column), qMin(need.at(column), cap));
        return sum;
    };
    int low = 0;
    int high = *std::max_element(need.cbegin(), need.cend());
    while (low < high) {
        const int middle = low + (high - low + 1) / 2;
        if (total(middle) <= available)
            low = middle;
        else
            high = middle - 1;
    }
    QList<int> sizes(count);
    for (qsizetype column = 0; column < count; ++column)
        sizes[column] = qMax(title.at(column), qMin(need.at(column), low));
    // One more pixel would not fit every cut column: the first ones take it.
    qint64 left = available - total(low);
    for (qsizetype column = 0; column < count && left > 0; ++column) {
        if (sizes.at(column) == low && need.at(column) > low) {
            ++sizes[column];
            --left;
        }
    }
    return sizes;
}

int ProportionalColumns::titleNeed(const QTableView *view, int column)
{
    const QHeaderView *header = view->horizontalHeader();
    // The header keeps room for the indicator beside every title; it is
    // drawn beside one only.
    if (header->isSortIndicatorShown() && header->sortIndicatorSection() == column)
        return header->sectionSizeHint(column);
    QStyleOptionHeader option;
    option.initFrom(header);
    option.state |= QStyle::State_Raised | QStyle::State_Horizontal;
    option.orientation = Qt::Horizontal;
    option.section = column;
    // As the header paints it: bold only in a header that marks the
    // selected columns.
    QFont font = header->font();
    if (header->highlightSections())
        font.setBold(true);
    option.fontMetrics = QFontMetrics(font);
    if (const QAbstractItemModel *model = header->model())
        option.text = model->headerData(column, Qt::Horizontal).toString();
    return header->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header).width();
}

int ProportionalColumns::need(const QTableView *view, int column)
{
    // The cells' need, measured by the delegate as it paints them, is public
    // on the item view and protected on the table.
    const auto *rows = static_cast<const QAbstractItemView *>(view);
    return qMax(titleNeed(view, column), rows->sizeHintForColumn(column));
}

bool ProportionalColumns::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Resize:
        // Only a new width shares anew: a scroll bar that comes or goes
        // below the rows changes nothing across.
        if (m_view && watched == m_view->viewport()) {
            const auto *resize = static_cast<QResizeEvent *>(event);
            if (resize->size().width() != resize->oldSize().width())
                apply();
        }
        break;
    case QEvent::FontChange:
    case QEvent::StyleChange:
        if (m_view && watched == m_view.data())
            scheduleApply();
        break;
    default:
        break;
    }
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
    QList<int> shown, widths, needs, least;
    for (int column = 0; column < count; ++column) {
        if (header->isSectionHidden(column))
            continue;
        shown.append(column);
        widths.append(m_widths.at(column));
        needs.append(need(m_view, column));
        least.append(titleNeed(m_view, column));
    }
    if (shown.isEmpty())
        return;
    const QList<int> sizes = share(widths, needs, least, m_view->viewport()->width());
    m_applying = true;
    for (qsizetype i = 0; i < shown.size(); ++i)
        if (header->sectionSize(shown.at(i)) != sizes.at(i))
            header->resizeSection(shown.at(i), sizes.at(i));
    m_applying = false;

    // Never narrower than the titles, with the frame and a vertical scroll
    // bar, which comes and goes with the rows.
    int width = std::accumulate(least.cbegin(), least.cend(), 0);
    width += 2 * m_view->frameWidth() + m_view->verticalScrollBar()->sizeHint().width();
    if (m_view->verticalHeader()->isVisible())
        width += m_view->verticalHeader()->width();
    if (m_view->minimumWidth() != width)
        m_view->setMinimumWidth(width);
}
