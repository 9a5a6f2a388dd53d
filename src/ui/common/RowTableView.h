#pragma once

#include <QTableView>

// A table that the keyboard walks by rows, as every table of the program is:
// the cursor stays in the first column, Home and End go to the first and last
// row, and the row the keyboard is on is selected with it, so that an action
// acts on the row the screen reader just read. In a table that selects several
// rows, the current row is selected when nothing else is (Ctrl with the arrows
// still moves the cursor alone). With its rows made for the screen reader
// (AccessibleItemRows::install), it numbers its notifications by those rows.
// Its rows follow the font: a table left open while the user enlarges the
// text grows its rows with it, and shrinks them again.
class RowTableView : public QTableView
{
    Q_OBJECT
public:
    explicit RowTableView(QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;
    // Gives every row the height Qt gives the rows of a table that opens in
    // the font and style the table has now. A table whose rows measure
    // themselves measures them again instead.
    virtual void fitRowsToFont();

    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
};
