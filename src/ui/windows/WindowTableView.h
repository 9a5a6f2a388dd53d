#pragma once

#include <QTableView>
#include <functional>

// The tables of the secondary windows: rows selected whole, one accessible
// element per row, Return and Enter for the row's main action, Delete and
// Backspace for its removal, and the context menu also from the keyboard.
// The keys are taken by the table even when no callback is set.
class WindowTableView : public QTableView
{
    Q_OBJECT
public:
    explicit WindowTableView(QWidget *parent = nullptr);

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
};
