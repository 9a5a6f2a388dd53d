#pragma once

#include <QTableView>

// A table that the keyboard walks by rows, as every table of the program is:
// the cursor stays in the first column, Home and End go to the first and last
// row, and the row the keyboard is on is selected with it, so that an action
// acts on the row the screen reader just read. In a table that selects several
// rows, the current row is selected when nothing else is (Ctrl with the arrows
// still moves the cursor alone). With its rows made for the screen reader
// (AccessibleItemRows::install), it numbers its notifications by those rows.
class RowTableView : public QTableView
{
    Q_OBJECT
public:
    explicit RowTableView(QWidget *parent = nullptr);

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
};
