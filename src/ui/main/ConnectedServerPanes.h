#pragma once

#include <QList>
#include <QPointer>
#include <QSplitter>

class QAbstractItemView;

// The connected view's three panes, one above the other: the tree (with the
// gain controls), the chat and the history. Each pane keeps its least height;
// until the user moves a division, the height beyond that goes to the tree
// until it shows all its rows, then to the chat, then to the history, and
// what is still left is shared among them, the tree taking the most.
class ConnectedServerPanes : public QSplitter
{
    Q_OBJECT
public:
    // The panes are the splitter's widgets, in order; lists[i] is the list that
    // pane i shows, whose rows decide what the pane would use.
    explicit ConnectedServerPanes(QWidget *parent = nullptr);
    void setLists(const QList<QAbstractItemView *> &lists);

    // The heights of panes of these least heights, which would use up to
    // `wanted` each, in `room`: each its least, then the rest in the panes'
    // order up to what each would use, then what is left in the shares
    // `weights`.
    static QList<int> distribute(int room, const QList<int> &least, const QList<int> &wanted,
                                 const QList<int> &weights);

    // Whether the user has moved a division: the panes then keep their shares.
    bool isSizedByUser() const { return m_sizedByUser; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void scheduleShare();
    void share();
    // How high the list's rows stand, with its frame, up to `limit`.
    static int rowsHeight(const QAbstractItemView *list, int limit);

    QList<QPointer<QAbstractItemView>> m_lists;
    bool m_sizedByUser = false;
    bool m_shareScheduled = false;
};
