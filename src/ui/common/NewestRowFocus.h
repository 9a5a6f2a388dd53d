#pragma once

#include <QObject>

class QAbstractItemView;

// A log (the channel chat, the session history, a conversation) is read from
// its newest row, where the view is scrolled to: when the keys come to the
// view (Tab, a focus command, back from another window) with no current row
// yet, or with the user last on its newest row, they land on its newest row,
// newer ones that came meanwhile included. A row the user moved up to stays
// where it was. (Qt's own views land on their first row.) A click places the
// row itself, and a closed pop-up menu gives the keys back where they were.
class NewestRowFocus : public QObject
{
    Q_OBJECT
public:
    // Call once the view has its model.
    static void install(QAbstractItemView *view);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit NewestRowFocus(QAbstractItemView *view);

    QAbstractItemView *m_view;
    // Whether the current row was the newest when the user last moved.
    bool m_followsNewest = true;
};
