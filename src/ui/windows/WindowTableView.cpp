#include "ui/windows/WindowTableView.h"

#include "ui/common/AccessibleItemRows.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>

WindowTableView::WindowTableView(QWidget *parent) : RowTableView(parent)
{
    setWordWrap(false);
    verticalHeader()->hide();
    horizontalHeader()->setHighlightSections(false);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    AccessibleItemRows::install(this);
}

void WindowTableView::setModel(QAbstractItemModel *model)
{
    for (const QMetaObject::Connection &connection : std::as_const(m_modelConnections))
        disconnect(connection);
    m_modelConnections.clear();
    RowTableView::setModel(model);
    if (!model)
        return;
    // After the window has put back its own selection: only a table left with
    // no current row takes the first.
    m_modelConnections << connect(model, &QAbstractItemModel::rowsInserted, this, [this] { scheduleFirstRowCheck(); })
                       << connect(model, &QAbstractItemModel::modelReset, this, [this] { scheduleFirstRowCheck(); })
                       << connect(model, &QAbstractItemModel::layoutChanged, this, [this] { scheduleFirstRowCheck(); });
}

void WindowTableView::scheduleFirstRowCheck()
{
    if (m_firstRowCheckPending)
        return;
    m_firstRowCheckPending = true;
    QTimer::singleShot(0, this, [this] {
        m_firstRowCheckPending = false;
        if (!hasFocus() || currentIndex().isValid() || !model() || model()->rowCount(rootIndex()) == 0)
            return;
        setCurrentIndex(model()->index(0, 0, rootIndex()));
    });
}

void WindowTableView::setColumnWidths(const QList<int> &widths)
{
    for (int column = 0; column < widths.size(); ++column)
        setColumnWidth(column, widths.at(column));
    horizontalHeader()->setStretchLastSection(true);
}

WindowTableView::KeyAction WindowTableView::keyAction(const QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier)
            return KeyAction::activate;
        return KeyAction::none;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        // With or without modifiers, as the Delete key of the Mac.
        return KeyAction::remove;
    default:
        return KeyAction::none;
    }
}

bool WindowTableView::event(QEvent *event)
{
    // These keys belong to the table even when a menu item uses one of them.
    if (event->type() == QEvent::ShortcutOverride && keyAction(static_cast<QKeyEvent *>(event)) != KeyAction::none) {
        event->accept();
        return true;
    }
    return RowTableView::event(event);
}

void WindowTableView::keyPressEvent(QKeyEvent *event)
{
    switch (keyAction(event)) {
    case KeyAction::activate:
        event->accept();
        if (onReturnKey)
            onReturnKey();
        return;
    case KeyAction::remove:
        event->accept();
        if (onDeleteKey)
            onDeleteKey();
        return;
    case KeyAction::none:
        break;
    }
    RowTableView::keyPressEvent(event);
}

void WindowTableView::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    if (!onContextMenu)
        return;
    QModelIndex index;
    QPoint position;
    if (event->reason() == QContextMenuEvent::Mouse) {
        index = indexAt(event->pos());
        position = event->globalPos();
    } else {
        // From the keyboard (Menu key, Shift+F10): at the current row.
        index = currentIndex();
        const QRect rect = visualRect(index);
        position = viewport()->mapToGlobal(rect.isValid() ? rect.bottomLeft() : QPoint());
    }
    // A popup, not a nested event loop: a snapshot may retire the window while it is open.
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    onContextMenu(menu, index);
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    menu->popup(position);
}
