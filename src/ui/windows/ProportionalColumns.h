#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QTableView;

// How a table whose columns each have a width of their own shares its width:
// the columns grow and shrink together, in proportion to those widths (or to
// the widths the user gave them), so that all of them stand in the table at
// once. A column is not made narrower than its content while others have room
// to give; only when the contents need more than the table's width does it
// scroll sideways.
class ProportionalColumns : public QObject
{
    Q_OBJECT
public:
    // widths holds one entry per column, in order, in pixels.
    static void install(QTableView *view, const QList<int> &widths);

    // The widths for the table's width: the columns' own widths scaled to it,
    // then each column that would cut its content (needs) widened at the cost
    // of those with room to spare. Sums to available unless the needs exceed it.
    static QList<int> share(const QList<int> &widths, const QList<int> &needs, int available);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ProportionalColumns(QTableView *view, const QList<int> &widths);
    void scheduleApply();
    void apply();

    QPointer<QTableView> m_view;
    QList<int> m_widths;
    bool m_applying = false;
    bool m_scheduled = false;
};
