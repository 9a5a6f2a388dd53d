#pragma once

#include "ui/common/RowTableView.h"

class SavedServersTableViewActionDelegate;

// The saved-servers table. Return and keypad Enter connect to the selected
// server, Backspace and Delete delete it, each only without modifiers (the
// keypad flag aside); the context menu opens for the clicked row, or from the
// keyboard for the current row. Rows are the unit here (RowTableView): the
// cursor stays in the first column, so type-select finds servers by name.
class SavedServersTableView : public RowTableView
{
    Q_OBJECT

public:
    explicit SavedServersTableView(QWidget *parent = nullptr);

    // Not owned; the list clears it before it goes away.
    void setActionDelegate(SavedServersTableViewActionDelegate *delegate) { m_actionDelegate = delegate; }
    SavedServersTableViewActionDelegate *actionDelegate() const { return m_actionDelegate; }

    // Shown in the middle of the table while it has no rows.
    void setEmptyText(const QString &text);
    QString emptyText() const { return m_emptyText; }

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    enum class KeyAction { none, connect, remove };
    static KeyAction keyAction(const QKeyEvent *event);
    void showContextMenuForCurrentRow();
    void showContextMenu(const QModelIndex &index, const QPoint &globalPosition);

    SavedServersTableViewActionDelegate *m_actionDelegate = nullptr;
    QString m_emptyText;
};
