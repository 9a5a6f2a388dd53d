#include "ui/main/SavedServersTableView.h"

#include "ui/main/SavedServersTableViewActionDelegate.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>

SavedServersTableView::SavedServersTableView(QWidget *parent) : RowTableView(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAlternatingRowColors(false);
    setShowGrid(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    verticalHeader()->hide();
    horizontalHeader()->setHighlightSections(false);
}

void SavedServersTableView::setEmptyText(const QString &text)
{
    m_emptyText = text;
    viewport()->update();
}

void SavedServersTableView::paintEvent(QPaintEvent *event)
{
    RowTableView::paintEvent(event);
    if (m_emptyText.isEmpty() || (model() && model()->rowCount() > 0))
        return;
    // What the screen reader gives as the table's description, for the eye.
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(viewport()->rect().adjusted(24, 24, -24, -24), Qt::AlignCenter | Qt::TextWordWrap, m_emptyText);
}

SavedServersTableView::KeyAction SavedServersTableView::keyAction(const QKeyEvent *event)
{
    // Keypad Enter and the keypad's Delete carry the keypad flag themselves.
    // Caps Lock is not among the modifiers Qt reports, so it never blocks.
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return KeyAction::none;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return KeyAction::connect;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        return KeyAction::remove;
    default:
        return KeyAction::none;
    }
}

bool SavedServersTableView::event(QEvent *event)
{
    // These keys belong to the table even when a menu item has one of them
    // as its shortcut.
    if (event->type() == QEvent::ShortcutOverride && m_actionDelegate
        && keyAction(static_cast<QKeyEvent *>(event)) != KeyAction::none) {
        event->accept();
        return true;
    }
    return RowTableView::event(event);
}

void SavedServersTableView::keyPressEvent(QKeyEvent *event)
{
    // The menu key and Shift+F10 open the current row's menu.
    if ((event->key() == Qt::Key_Menu && event->modifiers() == Qt::NoModifier)
        || (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
        event->accept();
        showContextMenuForCurrentRow();
        return;
    }
    const KeyAction action = keyAction(event);
    if (action == KeyAction::none) {
        RowTableView::keyPressEvent(event);
        return;
    }
    // Handled here either way, so that the view does not also treat Return as
    // activation.
    event->accept();
    if (!m_actionDelegate)
        return;
    if (action == KeyAction::connect)
        m_actionDelegate->connectSelectedServer();
    else
        m_actionDelegate->deleteSelectedServer(nullptr);
}

void SavedServersTableView::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    if (event->reason() == QContextMenuEvent::Mouse)
        showContextMenu(indexAt(event->pos()), event->globalPos());
    else
        showContextMenuForCurrentRow();
}

void SavedServersTableView::showContextMenuForCurrentRow()
{
    QModelIndex index = currentIndex();
    if (!index.isValid() && selectionModel() && !selectionModel()->selectedRows().isEmpty())
        index = selectionModel()->selectedRows().constFirst();
    if (!index.isValid())
        return;
    scrollTo(index);
    showContextMenu(index, viewport()->mapToGlobal(visualRect(index).bottomLeft()));
}

void SavedServersTableView::showContextMenu(const QModelIndex &index, const QPoint &globalPosition)
{
    if (!m_actionDelegate || !index.isValid() || !selectionModel())
        return;
    selectionModel()->setCurrentIndex(index.siblingAtColumn(0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (QMenu *menu = m_actionDelegate->contextMenu())
        menu->popup(globalPosition);
}
