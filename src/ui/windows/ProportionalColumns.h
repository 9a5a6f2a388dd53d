#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QTableView;

// How a table whose columns each have a width of their own shares its width.
// Each column needs the width of its widest cell or of its title, whichever
// is more. While the needs fit, every column gets at least its need and the
// columns stand in proportion to their own widths (or to the widths the user
// gave them) as far as that allows, so the width a column does not need goes
// first. When even the needs do not fit, the widest columns are cut to the
// same width, never below their titles, and the table is never made narrower
// than its titles: all columns stay in view and the table does not scroll
// sideways.
class ProportionalColumns : public QObject
{
    Q_OBJECT
public:
    // widths holds one entry per column, in order, in pixels.
    static void install(QTableView *view, const QList<int> &widths);

    // The widths in the room available. needs holds what each column's
    // content and title need, least what its title alone needs (both empty
    // or shorter: nothing). The widths add up to available unless the titles
    // alone need more.
    static QList<int> share(const QList<int> &widths, const QList<int> &needs, const QList<int> &least,
                            int available);

    // What the column's title needs as the header paints it: the room for
    // the sort indicator only where it is shown.
    static int titleNeed(const QTableView *view, int column);
    // What the column needs to show its widest cell and its title whole.
    static int need(const QTableView *view, int column);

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
