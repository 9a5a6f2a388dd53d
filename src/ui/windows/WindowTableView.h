#pragma once

#include "ui/common/RowTableView.h"

#include <functional>

// The tables of the secondary windows: walked by rows (RowTableView), one
// accessible element per row, Return and Enter for the row's main action, Delete and
// Backspace for its removal, and the context menu also from the keyboard.
// The keys are taken by the table even when no callback is set.
class WindowTableView : public RowTableView
{
    Q_OBJECT
public:
    explicit WindowTableView(QWidget *parent = nullptr);

    // Rows that arrive while the table has the focus and no current row (a
    // window opens on its table before the server's list comes) make the
    // first row current and selected, so the user hears where the keys are.
    void setModel(QAbstractItemModel *model) override;

    std::function<void()> onReturnKey;
    std::function<void()> onDeleteKey;
    // Fills the context menu of the row at the index (the current row when
    // opened from the keyboard); nothing is shown when the menu stays empty.
    std::function<void(QMenu *, const QModelIndex &)> onContextMenu;

    // Widths of the first columns, in order; the last column takes the rest.
    void setColumnWidths(const QList<int> &widths);

    enum class KeyAction { none, activate, remove };
    static KeyAction keyAction(const QKeyEvent *event);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void scheduleFirstRowCheck();

    QList<QMetaObject::Connection> m_modelConnections;
    bool m_firstRowCheckPending = false;
};
