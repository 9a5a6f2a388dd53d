#include "ui/common/RowTableView.h"

#include "ui/common/AccessibleItemRows.h"

#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QStyle>

RowTableView::RowTableView(QWidget *parent) : QTableView(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setTabKeyNavigation(false);
}

void RowTableView::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    // Done at once: the window's own handler, which comes after the table's,
    // derives its least size from the rows' new height.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fitRowsToFont();
}

void RowTableView::fitRowsToFont()
{
    // Qt sizes the rows once, from the font the table is built in, and keeps
    // that height through any later change of font. Its own rule again: a
    // line of the header's font with its margins, at least the style's height.
    // The header has taken the new font before the table hears of it.
    QHeaderView *rows = verticalHeader();
    const int styleHeight = style()->pixelMetric(QStyle::PM_HeaderDefaultSectionSizeVertical, nullptr, rows);
    const int height = qMax(rows->minimumSectionSize(), styleHeight);
    if (height != rows->defaultSectionSize())
        rows->setDefaultSectionSize(height);
}

QModelIndex RowTableView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    switch (cursorAction) {
    case MoveLeft:
    case MoveRight:
        return currentIndex();
    case MoveHome:
    case MoveEnd:
        // A table's Home and End go to the row's first and last cell; here
        // they go to the first and last row, as in a list.
        modifiers |= Qt::ControlModifier;
        break;
    default:
        break;
    }
    const QModelIndex target = QTableView::moveCursor(cursorAction, modifiers);
    return target.isValid() ? target.siblingAtColumn(0) : target;
}

void RowTableView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    if (AccessibleItemRows::isInstalled(this)) {
        // QTableView's own adds nothing but a notification numbered by cells.
        QAbstractItemView::currentChanged(current, previous);
        AccessibleItemRows::notifyCurrentChanged(this, current);
    } else {
        QTableView::currentChanged(current, previous);
    }
    QItemSelectionModel *selection = selectionModel();
    if (!current.isValid() || !selection || selection->rowIntersectsSelection(current.row(), current.parent()))
        return;
    // Qt makes a row current without selecting it when the table takes the
    // focus, and callers may do the same.
    switch (selectionMode()) {
    case QAbstractItemView::SingleSelection:
        selection->select(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        break;
    case QAbstractItemView::MultiSelection:
    case QAbstractItemView::ExtendedSelection:
    case QAbstractItemView::ContiguousSelection:
        if (!selection->hasSelection())
            selection->select(current, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        break;
    case QAbstractItemView::NoSelection:
        break;
    }
}

void RowTableView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    if (!AccessibleItemRows::isInstalled(this)) {
        QTableView::selectionChanged(selected, deselected);
        return;
    }
    // QTableView's own adds nothing but notifications numbered by cells.
    QAbstractItemView::selectionChanged(selected, deselected);
    AccessibleItemRows::notifySelectionChanged(this, selected, deselected);
}
