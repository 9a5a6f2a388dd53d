#pragma once

// How the titles and cells of a table fit their columns, measured the way the
// table paints them: each text against the room the style leaves it in its
// cell or header section.
#include <QFontMetricsF>
#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QStyleOptionViewItem>
#include <QTableView>

#include <cmath>

struct ColumnFit
{
    QString title;
    int width = 0;
    // The least width at which the title and every cell show whole.
    int need = 0;
    bool cutsText = false;
    bool cutsTitle = false;
    // The whole column stands in the table's viewport.
    bool inView = false;
};

inline int textAdvance(const QFont &font, const QString &text)
{
    return int(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

// The width the style leaves a cell's text, as the delegate lays it out.
inline int cellTextRoom(const QTableView *view, const QModelIndex &index)
{
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.widget = view;
    option.rect = view->visualRect(index);
    option.font = view->font();
    option.fontMetrics = QFontMetrics(option.font);
    option.features = QStyleOptionViewItem::HasDisplay;
    // A text wider than any cell: the style gives a shorter one only the room it takes.
    option.text = QString(view->viewport()->width() + option.rect.width(), QLatin1Char('M'));
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    const QStyle *style = view->style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    return style->subElementRect(QStyle::SE_ItemViewItemText, &option, view).width() - 2 * margin;
}

// The width the style leaves a section's title, beside its sort indicator if it shows one.
inline int titleRoom(const QHeaderView *header, int section)
{
    QStyleOptionHeader option;
    option.initFrom(header);
    option.state |= QStyle::State_Raised | QStyle::State_Horizontal;
    option.orientation = Qt::Horizontal;
    option.section = section;
    option.rect = QRect(header->sectionViewportPosition(section), 0, header->sectionSize(section), header->height());
    option.text = header->model()->headerData(section, Qt::Horizontal).toString();
    if (header->isSortIndicatorShown() && header->sortIndicatorSection() == section)
        option.sortIndicator = header->sortIndicatorOrder() == Qt::AscendingOrder ? QStyleOptionHeader::SortDown
                                                                                   : QStyleOptionHeader::SortUp;
    return header->style()->subElementRect(QStyle::SE_HeaderLabel, &option, header).width();
}

inline QList<ColumnFit> columnFits(const QTableView *view)
{
    QList<ColumnFit> fits;
    const QHeaderView *header = view->horizontalHeader();
    const QAbstractItemModel *model = view->model();
    for (int column = 0; column < header->count(); ++column) {
        ColumnFit fit;
        fit.title = model->headerData(column, Qt::Horizontal).toString();
        fit.width = header->sectionSize(column);
        const int titleWidth = textAdvance(header->font(), fit.title);
        const int titleSpace = titleRoom(header, column);
        fit.cutsTitle = titleWidth > titleSpace;
        fit.need = titleWidth + fit.width - titleSpace;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, column);
            const int advance = textAdvance(view->font(), index.data().toString());
            const int room = cellTextRoom(view, index);
            fit.cutsText = fit.cutsText || advance > room;
            fit.need = qMax(fit.need, advance + fit.width - room);
        }
        const int left = header->sectionViewportPosition(column);
        fit.inView = left >= 0 && left + fit.width <= view->viewport()->width();
        fits.append(fit);
    }
    return fits;
}

// Each line one column that cuts its text or title or stands out of view.
inline QStringList cutOrHiddenColumns(const QTableView *view)
{
    QStringList faults;
    for (const ColumnFit &fit : columnFits(view)) {
        const QString where = QStringLiteral("\"%1\" %2 px (needs %3)")
                                  .arg(fit.title, QString::number(fit.width), QString::number(fit.need));
        if (fit.cutsTitle)
            faults.append(where + QStringLiteral(" cuts its title"));
        if (fit.cutsText)
            faults.append(where + QStringLiteral(" cuts a cell's text"));
        if (!fit.inView)
            faults.append(where + QStringLiteral(" stands out of view"));
    }
    return faults;
}
