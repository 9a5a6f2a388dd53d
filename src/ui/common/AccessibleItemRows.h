#pragma once

#include <QList>
#include <QModelIndex>
#include <QString>
#include <functional>

class QAbstractItemView;
class QAccessibleInterface;
class QItemSelection;
class QWidget;

// Makes an item view (tree, table or list) speak in rows: the view's accessible
// element has one child per displayed row, whose name is the row's full text
// (Qt::AccessibleTextRole of its first column, else the display texts of its
// visible columns joined with ", "), whose state tells selection, focus and, in
// a tree, expansion, and whose actions are the row's own custom actions.
//
// Qt's stock interfaces give one element per cell instead, report no useful
// tree level and have no custom actions. The views' own focus and selection
// notifications are translated to the row elements, so the screen reader lands
// on the row the keyboard is on: also when the view itself takes the focus
// (the screen reader says the row, not only the list), and never for a view
// that does not have the focus.
//
// An action acts on the item of the row it belongs to, whatever is selected:
// the provider is asked with that row's index (its first column) each time the
// actions are listed or one is run.
class AccessibleItemRows
{
public:
    struct Action
    {
        QString name;
        std::function<void()> trigger;
    };
    using ActionsProvider = std::function<QList<Action>(const QModelIndex &)>;

    // Installs the row interface on the view; a second call replaces the
    // provider. Call it once the view exists, before it is shown.
    static void install(QAbstractItemView *view, ActionsProvider provider = {});

    // The custom actions of the row of the index (any column), as the
    // accessible row offers them; empty for a view without install().
    static QList<Action> actions(QAbstractItemView *view, const QModelIndex &index);

    // For a row element of an installed view: the row's index (first column)
    // and its depth in the tree (1 for a top-level row). An invalid index and
    // 0 for any other element.
    static QModelIndex indexOfRow(const QAccessibleInterface *row);
    static int levelOfRow(const QAccessibleInterface *row);

    // The row the keyboard is on is presented anew when the user expands or
    // collapses it. While a QuietExpansion lives, the program is arranging the
    // view's branches itself and nothing is presented.
    class QuietExpansion
    {
    public:
        explicit QuietExpansion(QAbstractItemView *view);
        ~QuietExpansion();
        QuietExpansion(const QuietExpansion &) = delete;
        QuietExpansion &operator=(const QuietExpansion &) = delete;

    private:
        const QAbstractItemView *m_view;
    };

    // The row element a notification of the view itself is about: Qt's views
    // number their focus and selection notifications by their stock cell
    // layout, the row elements by row. A focus notification is about the
    // current row. -1 for none (a header, or a view without install()).
    static int rowForViewNotification(QAbstractItemView *view, int eventType, int child);

    // Whether install() was called for the view.
    static bool isInstalled(const QAbstractItemView *view);

    // Qt's tables and trees number the focus and selection notifications they
    // send by their stock cell layout, and Qt looks that number up among the
    // view's children before any handler can renumber it: a child that does
    // not exist (past the last row, or a header cell). Views of our own send
    // theirs through these instead, numbered by row elements, in place of
    // their base class's: the current row when it changed and the view has the
    // focus; the first row selected and the first row deselected.
    static void notifyCurrentChanged(QAbstractItemView *view, const QModelIndex &current);
    static void notifySelectionChanged(QAbstractItemView *view, const QItemSelection &selected,
                                       const QItemSelection &deselected);

    // The row element the screen reader is on when the widget has the focus:
    // the current row of an installed view that has the focus; null for any
    // other widget (a field, a button, a view without a current row).
    static QAccessibleInterface *focusedRow(QWidget *widget);
};
