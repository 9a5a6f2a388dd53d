#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

class QAbstractScrollArea;

// One width for the pop-ups of a pane: that of the widest entry any of them
// shows or of the widest label above one, but no wider than the pane's
// column, so a long device name never pushes the pane past its window.
// Follows changes of the entries and of the column's width.
class PopUpWidths : public QObject
{
    Q_OBJECT

public:
    // The column is the viewport of the pane's scroll view, inset by inset on each side.
    PopUpWidths(QAbstractScrollArea *pane, int inset);

    // A combo box or a pop-up button, and the label that names it above it.
    void add(QWidget *popUp, QWidget *label = nullptr);
    // Measures again; the pane calls it when a pop-up button's title changed.
    void update();
    int width() const { return m_width; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Entry
    {
        QPointer<QWidget> popUp;
        QPointer<QWidget> label;
    };
    QAbstractScrollArea *m_pane;
    int m_inset;
    QList<Entry> m_entries;
    int m_width = 0;
};
