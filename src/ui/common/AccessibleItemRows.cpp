/*
 * Replaces Qt's per-cell accessibility of chosen item views with one element per displayed row.
 * install() registers a view with its action provider; the factory then gives that view an element
 * that caches its displayed rows and makes row elements on demand. Model signals mark the cache
 * stale or drop elements, and the next query rebuilds it. An update handler, chained in front of
 * the previous one, turns the cell numbers in outgoing notifications into row numbers. The
 * registry, the quiet counts and the handler state are shared by the whole file without locks, so
 * everything here belongs on the GUI thread.
 */
#include "ui/common/AccessibleItemRows.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QListView>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTableView>
#include <QTreeView>

namespace {

// Presence in this registry decides whether a view is handled at all. An entry with an empty
// provider still counts as installed; its rows just have no actions.
QHash<const QAbstractItemView *, AccessibleItemRows::ActionsProvider> &providers()
{
    static QHash<const QAbstractItemView *, AccessibleItemRows::ActionsProvider> registry;
    return registry;
}

// The column whose index stands for a row: a list view shows one model column.
int primaryColumn(const QAbstractItemView *view)
{
    if (const auto *list = qobject_cast<const QListView *>(view))
        return list->modelColumn();
    return 0;
}

// Trees and tables can hide single columns. Other views are taken to show their primary column
// alone, so the rest count as hidden.
bool isColumnHidden(const QAbstractItemView *view, int column)
{
    if (const auto *tree = qobject_cast<const QTreeView *>(view))
        return tree->isColumnHidden(column);
    if (const auto *table = qobject_cast<const QTableView *>(view))
        return table->isColumnHidden(column);
    return column != primaryColumn(view);
}

// Trees hide rows per parent, so the parent matters only there. A view of another kind is treated
// as having no hidden rows.
bool isRowHidden(const QAbstractItemView *view, int row, const QModelIndex &parent)
{
    if (const auto *tree = qobject_cast<const QTreeView *>(view))
        return tree->isRowHidden(row, parent);
    if (const auto *table = qobject_cast<const QTableView *>(view))
        return table->isRowHidden(row);
    if (const auto *list = qobject_cast<const QListView *>(view))
        return list->isRowHidden(row);
    return false;
}

// Views whose branches the program is arranging, with the number of guards.
QHash<const QAbstractItemView *, int> &quietViews()
{
    // A count rather than a flag lets guards nest: the outer one keeps the view quiet after the
    // inner one has ended.
    static QHash<const QAbstractItemView *, int> views;
    return views;
}

class RowAccessible;

// The view's element: its children are the displayed rows, in display order
// (a tree's expanded branches included, depth first).
class ItemRowsAccessible : public QAccessibleWidget
{
public:
    explicit ItemRowsAccessible(QAbstractItemView *view)
        : QAccessibleWidget(view, qobject_cast<QTreeView *>(view) ? QAccessible::Tree : QAccessible::List)
    {
        if (auto *tree = qobject_cast<QTreeView *>(view)) {
            // Expanding or collapsing changes the displayed rows without a model signal, so the
            // list has to be marked stale from here as well.
            auto expansionChanged = [this](const QModelIndex &index) {
                m_dirty = true;
                presentAgainIfCurrent(index);
            };
            m_connections << QObject::connect(tree, &QTreeView::expanded, expansionChanged)
                          << QObject::connect(tree, &QTreeView::collapsed, expansionChanged);
        }
    }

    // The element is no QObject, so Qt does not end these connections with it. They are cut by
    // hand, or a later signal would call a lambda holding a deleted this.
    ~ItemRowsAccessible() override
    {
        for (const QMetaObject::Connection &connection : std::as_const(m_connections))
            QObject::disconnect(connection);
        disconnectModel();
        dropRowInterfaces();
    }

    QAbstractItemView *view() const { return static_cast<QAbstractItemView *>(widget()); }

    // Goes through rows(), so merely asking for the count can rebuild the list.
    int childCount() const override { return rows().size(); }

    QAccessibleInterface *child(int index) const override
    {
        const QList<QModelIndex> &list = rows();
        // A caller may still use a number from an earlier layout, and rowPosition() passes -1 for
        // a row that is not displayed; both give null.
        if (index < 0 || index >= list.size())
            return nullptr;
        return rowInterface(list.at(index));
    }

    int indexOfChild(const QAccessibleInterface *child) const override;

    QAccessibleInterface *childAt(int x, int y) const override
    {
        QAbstractItemView *itemView = view();
        // Callers give screen coordinates, while indexAt() expects those of the viewport. The cell
        // that is hit can be in any column and is then mapped to its row.
        const QPoint local = itemView->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = itemView->indexAt(local);
        if (!index.isValid())
            return nullptr;
        return child(rowPosition(index));
    }

    QAccessibleInterface *focusChild() const override
    {
        if (!view()->hasFocus())
            return nullptr;
        // Without a current index the position is -1, which child() answers with null.
        return child(rowPosition(view()->currentIndex()));
    }

    // Where the row of the index (any column) stands among the children; -1
    // when it is not displayed.
    int rowPosition(const QModelIndex &index) const
    {
        if (!index.isValid())
            return -1;
        // Called for its side effect: it brings m_positions up to date before the lookup.
        rows();
        // Positions are stored for the primary column only. In a table, a cell in column 3 is
        // therefore looked up through its sibling in column 0.
        return m_positions.value(index.siblingAtColumn(primaryColumn(view())), -1);
    }

    // The row that Qt's own view code means by a child number of its stock
    // cell layout: header cells first, then the rows' cells row by row.
    int positionForStockChild(int stockChild) const
    {
        QAbstractItemView *itemView = view();
        QAbstractItemModel *model = itemView->model();
        if (!model || stockChild < 0)
            return -1;
        const int columns = model->columnCount(itemView->rootIndex());
        if (qobject_cast<QTreeView *>(itemView)) {
            // Children below the column count are header cells. With 3 columns, children 0 to 2
            // are headers, and child 7 gives 7 / 3 - 1 = row 1.
            if (columns <= 0 || stockChild < columns)
                return -1;
            const int row = stockChild / columns - 1;
            return row < rows().size() ? row : -1;
        }
        if (qobject_cast<QTableView *>(itemView)) {
            // Each table row starts with a header cell of its own, so it is one cell wider than
            // the model. With 3 columns, child 9 gives row 9 / 4 - 1 = 1 and column 9 % 4 - 1 = 0,
            // while child 8 is that row's header and yields -1.
            const int width = columns + 1;
            const int row = stockChild / width - 1;
            const int column = stockChild % width - 1;
            if (row < 0 || column < 0)
                return -1;
            // The number worked out is a model row, which differs from the display position once
            // rows above it are hidden. A hidden row itself gives -1.
            return rowPosition(model->index(row, 0, itemView->rootIndex()));
        }
        // A list has neither headers nor further columns, so the number is taken as the display
        // position, within range.
        return stockChild < rows().size() ? stockChild : -1;
    }

private:
    // Qt's bridge forwards no change of expansion, and the screen reader
    // ignores a focus notification for the row it is on: the row the keyboard
    // is on gets a new element, and the focus is announced on that, so the
    // user hears the row with its new state.
    void presentAgainIfCurrent(const QModelIndex &index)
    {
        QAbstractItemView *itemView = view();
        // Expansion under a QuietExpansion guard is not announced, nor is any in a view that the
        // keys do not reach.
        if (!QAccessible::isActive() || !itemView->hasFocus() || quietViews().contains(itemView))
            return;
        const int column = primaryColumn(itemView);
        const QModelIndex row = index.siblingAtColumn(column);
        // The signal can concern any branch; only the one the keyboard is on is presented again.
        if (!row.isValid() || itemView->currentIndex().siblingAtColumn(column) != row)
            return;
        if (const auto found = m_rowIDs.constFind(QPersistentModelIndex(row)); found != m_rowIDs.constEnd()) {
            // The id is copied because erasing the entry invalidates the iterator. With the entry
            // gone, the next query for this row registers a fresh element.
            const QAccessible::Id id = found.value();
            m_rowIDs.erase(found);
            QAccessible::deleteAccessibleInterface(id);
        }
        // Any child number: the notification is turned into the current row's.
        QAccessibleEvent focus(itemView, QAccessible::Focus);
        focus.setChild(0);
        QAccessible::updateAccessibility(&focus);
    }

    // Queries reach the displayed rows through this method, so several changes in a row cost one
    // rebuild at the next query. A new model is looked for first, as the stale flag alone would
    // not reveal it.
    const QList<QModelIndex> &rows() const
    {
        // The accessibility queries are const, while the list is rebuilt lazily behind them.
        auto *self = const_cast<ItemRowsAccessible *>(this);
        self->followModel();
        if (!m_dirty)
            return m_rows;
        // Cleared before the walk, so a change signalled during it marks the list stale again
        // instead of being lost.
        self->m_dirty = false;
        self->m_rows.clear();
        self->m_positions.clear();
        self->sweepInvalidRows();
        QAbstractItemView *itemView = view();
        if (QAbstractItemModel *model = itemView->model())
            self->appendRows(model, itemView->rootIndex());
        return m_rows;
    }

    // Numbers a row before its expanded children. With A expanded over A1 and A2 and followed by
    // B, the positions are A 0, A1 1, A2 2 and B 3.
    void appendRows(QAbstractItemModel *model, const QModelIndex &parent)
    {
        QAbstractItemView *itemView = view();
        auto *tree = qobject_cast<QTreeView *>(itemView);
        const int column = primaryColumn(itemView);
        const int count = model->rowCount(parent);
        for (int row = 0; row < count; ++row) {
            // Skipping a hidden row also skips the recursion, so its whole branch stays out.
            if (isRowHidden(itemView, row, parent))
                continue;
            const QModelIndex index = model->index(row, column, parent);
            // The size before the append is the position the row is about to get.
            m_positions.insert(index, m_rows.size());
            m_rows.append(index);
            if (tree && tree->isExpanded(index))
                appendRows(model, index);
        }
    }

    QAccessibleInterface *rowInterface(const QModelIndex &index) const;

    // Rebinds to a model the view was given after the last look.
    void followModel()
    {
        QAbstractItemModel *model = view()->model();
        if (model == m_model)
            return;
        // Signals and elements of the former model go before the new one is stored, since its
        // indexes mean nothing there.
        disconnectModel();
        dropRowInterfaces();
        m_model = model;
        m_dirty = true;
        if (!model)
            return;
        // Changes are marked both before and after they happen. A query between the two signals
        // rebuilds from the old state and clears the flag, and the second signal sets it again.
        auto dirty = [this] { m_dirty = true; };
        // After a reset no old row can be matched to a new one, so the elements are dropped
        // altogether rather than kept for reuse.
        auto drop = [this] {
            m_dirty = true;
            dropRowInterfaces();
        };
        m_modelConnections
            << QObject::connect(model, &QAbstractItemModel::rowsAboutToBeInserted, dirty)
            << QObject::connect(model, &QAbstractItemModel::rowsInserted, dirty)
            << QObject::connect(model, &QAbstractItemModel::rowsAboutToBeRemoved,
                                [this](const QModelIndex &parent, int first, int last) {
                                    m_dirty = true;
                                    dropRowsUnder(parent, first, last);
                                })
            << QObject::connect(model, &QAbstractItemModel::rowsRemoved, dirty)
            << QObject::connect(model, &QAbstractItemModel::rowsMoved, dirty)
            << QObject::connect(model, &QAbstractItemModel::layoutAboutToBeChanged, dirty)
            << QObject::connect(model, &QAbstractItemModel::layoutChanged, dirty)
            << QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, drop)
            << QObject::connect(model, &QAbstractItemModel::modelReset, dirty)
            << QObject::connect(model, &QObject::destroyed, drop);
    }

    void disconnectModel()
    {
        for (const QMetaObject::Connection &connection : std::as_const(m_modelConnections))
            QObject::disconnect(connection);
        m_modelConnections.clear();
        // With the pointer cleared, the next query binds again, even to the same model.
        m_model = nullptr;
    }

    void dropRowInterfaces()
    {
        // The ids are copied and the hash emptied first, so a query arriving during a deletion
        // cannot find an element that is going away.
        const QList<QAccessible::Id> ids = m_rowIDs.values();
        m_rowIDs.clear();
        for (QAccessible::Id id : ids)
            QAccessible::deleteAccessibleInterface(id);
    }

    // Drops the elements of rows first to last of parent and of everything
    // below them, before the model forgets them.
    void dropRowsUnder(const QModelIndex &parent, int first, int last)
    {
        // Deletion waits until the loop is over, so nothing it triggers can change the hash under
        // the iterator.
        QList<QAccessible::Id> doomed;
        for (auto it = m_rowIDs.begin(); it != m_rowIDs.end();) {
            QModelIndex index = it.key();
            bool inside = false;
            // Climbs from the row towards the root. If top-level rows 2 to 3 are going, an element
            // for a child of row 2 does not match itself but is caught one step up, at its parent.
            while (index.isValid()) {
                if (index.parent() == parent && index.row() >= first && index.row() <= last) {
                    inside = true;
                    break;
                }
                index = index.parent();
            }
            if (inside) {
                doomed.append(it.value());
                it = m_rowIDs.erase(it);
            } else {
                ++it;
            }
        }
        for (QAccessible::Id id : std::as_const(doomed))
            QAccessible::deleteAccessibleInterface(id);
    }

    // A persistent index follows its row through moves and turns invalid once the row is gone, so
    // validity alone tells which elements have lost their row.
    void sweepInvalidRows()
    {
        QList<QAccessible::Id> doomed;
        for (auto it = m_rowIDs.begin(); it != m_rowIDs.end();) {
            if (it.key().isValid()) {
                ++it;
            } else {
                doomed.append(it.value());
                it = m_rowIDs.erase(it);
            }
        }
        for (QAccessible::Id id : std::as_const(doomed))
            QAccessible::deleteAccessibleInterface(id);
    }

    // Reads null once the model is deleted, so a new model that happens to get the same address is
    // still noticed as a change.
    QPointer<QAbstractItemModel> m_model;
    QList<QMetaObject::Connection> m_connections;
    QList<QMetaObject::Connection> m_modelConnections;
    // Starts out true so that the first query builds the list.
    bool m_dirty = true;
    // Plain indexes, good only until the model changes; the stale flag has them rebuilt before
    // their next use.
    QList<QModelIndex> m_rows;
    // The reverse of m_rows, from primary-column index to position.
    QHash<QModelIndex, int> m_positions;
    // Persistent keys let a row keep its element when other rows come, go or move. The elements
    // belong to QAccessible's cache and are reached by id. Mutable because rowInterface() is
    // const.
    mutable QHash<QPersistentModelIndex, QAccessible::Id> m_rowIDs;
};

// One displayed row: its whole text, its state and its own custom actions.
class RowAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    RowAccessible(QAbstractItemView *view, const QModelIndex &index) : m_view(view), m_index(index) {}

    QModelIndex index() const { return m_index; }

    int level() const
    {
        if (!isValid())
            return 0;
        // A top-level row gives 1 and its child 2. The climb stops at the view's root index, so a
        // view that shows only a subtree starts at 1 as well.
        int depth = 0;
        const QModelIndex root = m_view->rootIndex();
        for (QModelIndex index = m_index; index.isValid() && index != root; index = index.parent())
            ++depth;
        return depth;
    }

    // A client may hold the element longer than its row or view exists, so methods that read the
    // index check this first. The model comparison catches a view that was given another model.
    bool isValid() const override { return m_view && m_index.isValid() && m_index.model() == m_view->model(); }
    // A row has no object of its own, which is why notifications name the view and a child number.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override
    {
        return m_view && m_view->window() ? m_view->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface *parent() const override
    {
        // Looked up on each call instead of stored, so a replaced view element is picked up.
        return m_view ? QAccessible::queryAccessibleInterface(m_view.data()) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text type) const override
    {
        if (!isValid())
            return {};
        if (type == QAccessible::Name)
            return rowText();
        if (type == QAccessible::Description)
            return m_index.data(Qt::AccessibleDescriptionRole).toString();
        return {};
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        if (!isValid())
            return {};
        // Starts null, which united() ignores, so the first cell's rectangle is taken as it is.
        QRect area;
        const int columns = m_view->model()->columnCount(m_index.parent());
        for (int column = 0; column < columns; ++column) {
            if (isColumnHidden(m_view, column))
                continue;
            area = area.united(m_view->visualRect(QModelIndex(m_index).siblingAtColumn(column)));
        }
        // Without this, a row with no visible cell would be reported at the viewport's corner
        // instead of nowhere.
        if (area.isEmpty())
            return {};
        return QRect(m_view->viewport()->mapToGlobal(area.topLeft()), area.size());
    }

    QAccessible::Role role() const override
    {
        // Matches the Tree or List role that the view's element takes.
        return qobject_cast<QTreeView *>(m_view.data()) ? QAccessible::TreeItem : QAccessible::ListItem;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid())
            return state;
        const QRect area = rect();
        const QRect viewportArea(m_view->viewport()->mapToGlobal(QPoint(0, 0)), m_view->viewport()->size());
        // Rows scrolled out of view remain children, so that they can be counted and reached, and
        // are marked invisible.
        if (area.isEmpty() || !viewportArea.intersects(area))
            state.invisible = true;
        if (QItemSelectionModel *selection = m_view->selectionModel()) {
            // A selected cell in any column marks the whole row as selected.
            if (selection->rowIntersectsSelection(m_index.row(), m_index.parent()))
                state.selected = true;
        }
        const QModelIndex current = m_view->currentIndex();
        // The current cell can be in any column, so it is compared through its sibling in this
        // row's column. In a view without the focus the current row is active but not focused.
        if (current.isValid() && current.siblingAtColumn(m_index.column()) == m_index) {
            state.active = true;
            if (m_view->hasFocus())
                state.focused = true;
        }
        // The flags of the primary column's item speak for the whole row.
        if (m_index.flags() & Qt::ItemIsSelectable) {
            state.selectable = true;
            state.focusable = true;
            if (m_view->selectionMode() == QAbstractItemView::MultiSelection)
                state.multiSelectable = true;
            if (m_view->selectionMode() == QAbstractItemView::ExtendedSelection)
                state.extSelectable = true;
        }
        // An item without a check state yields an invalid variant, whose toInt() is 0, the same as
        // unchecked. A partly checked item is not reported as checked either.
        if (m_index.data(Qt::CheckStateRole).toInt() == Qt::Checked)
            state.checked = true;
        if (auto *tree = qobject_cast<QTreeView *>(m_view.data())) {
            // hasChildren() also covers models that load a branch on demand and report no rows for
            // it yet.
            if (m_view->model()->hasChildren(m_index)) {
                state.expandable = true;
                if (tree->isExpanded(m_index))
                    state.expanded = true;
                else
                    state.collapsed = true;
            }
        }
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast is needed because the second base class has its own address inside the object,
        // and the caller turns the void pointer straight into that type.
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface *>(this);
        return nullptr;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (!isValid())
            return names;
        // The provider is asked each time, so the names fit the row as it is now.
        const QList<AccessibleItemRows::Action> actions = AccessibleItemRows::actions(m_view, m_index);
        for (const AccessibleItemRows::Action &action : actions)
            names.append(action.name);
        return names;
    }

    void doAction(const QString &name) override
    {
        if (!isValid())
            return;
        // Asked again rather than remembered: an action that has disappeared since its name was
        // read is not found, and nothing happens. Among equal names the first one wins.
        const QList<AccessibleItemRows::Action> actions = AccessibleItemRows::actions(m_view, m_index);
        for (const AccessibleItemRows::Action &action : actions) {
            if (action.name == name) {
                // The trigger may change the model and so remove this very row; nothing of the
                // element is used after it.
                if (action.trigger)
                    action.trigger();
                return;
            }
        }
    }

    QStringList keyBindingsForAction(const QString &) const override { return {}; }
    // The provider's name serves both as the key for doAction() and as the text presented to the
    // user.
    QString localizedActionName(const QString &name) const override { return name; }
    QString localizedActionDescription(const QString &name) const override { return name; }

private:
    // Text the model supplies for accessibility wins. Otherwise a list uses its one column, and
    // other views join their visible, non-empty cells: "Pat", "" and "Lobby" become "Pat, Lobby".
    QString rowText() const
    {
        const QString accessible = m_index.data(Qt::AccessibleTextRole).toString();
        if (!accessible.isEmpty())
            return accessible;
        if (qobject_cast<QListView *>(m_view.data()))
            return m_index.data(Qt::DisplayRole).toString();
        QStringList parts;
        const int columns = m_view->model()->columnCount(m_index.parent());
        for (int column = 0; column < columns; ++column) {
            if (isColumnHidden(m_view, column))
                continue;
            const QString text = QModelIndex(m_index).siblingAtColumn(column).data(Qt::DisplayRole).toString();
            if (!text.isEmpty())
                parts.append(text);
        }
        return parts.join(QStringLiteral(", "));
    }

    QPointer<QAbstractItemView> m_view;
    QPersistentModelIndex m_index;
};

// Defined down here because it needs the complete RowAccessible.
int ItemRowsAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    const auto *row = dynamic_cast<const RowAccessible *>(child);
    // Elements of other views and rows that no longer exist are turned away before their index is
    // looked up.
    if (!row || !row->isValid() || row->parent() != this)
        return -1;
    return rowPosition(row->index());
}

// Hands out the registered element of a row while there is one, so the row keeps one identity
// across queries. A new element is owned by QAccessible's cache from its registration on.
QAccessibleInterface *ItemRowsAccessible::rowInterface(const QModelIndex &index) const
{
    const QPersistentModelIndex key(index);
    const auto found = m_rowIDs.constFind(key);
    if (found != m_rowIDs.constEnd()) {
        // The element can have left QAccessible's cache while its id is still noted here. The row
        // then gets a new element, and the insert below overwrites the old id.
        if (QAccessibleInterface *existing = QAccessible::accessibleInterface(found.value()))
            return existing;
    }
    auto *row = new RowAccessible(view(), index);
    const QAccessible::Id id = QAccessible::registerAccessibleInterface(row);
    m_rowIDs.insert(key, id);
    return row;
}

// Null tells Qt to try its other factories, so views that were not installed keep their usual
// element.
QAccessibleInterface *rowsFactory(const QString &, QObject *object)
{
    auto *view = qobject_cast<QAbstractItemView *>(object);
    if (!view || !providers().contains(view))
        return nullptr;
    return new ItemRowsAccessible(view);
}

// Qt's views number their focus and selection notifications by their stock
// cell layout; the row elements are numbered by row. Every notification of an
// installed view is renumbered before it goes on to the screen reader.
QAccessible::UpdateHandler previousUpdateHandler = nullptr;

// Notifications being sent by row already (AccessibleItemRows::notify…).
int rowNumberedNotifications = 0;

void rowsUpdateHandler(QAccessibleEvent *event)
{
    auto *view = qobject_cast<QAbstractItemView *>(event->object());
    // A count above zero means that notifyRow() is sending a number that already stands for a row;
    // converting it again would name a wrong one.
    if (view && providers().contains(view) && rowNumberedNotifications == 0) {
        if (event->type() == QAccessible::Focus) {
            // Qt's tables report their current cell as focused whether or not
            // they have the focus: the screen reader would move to a row of a
            // view the keys do not reach. While a menu is open the keys are in
            // the menu (rows arriving then would pull the screen reader out of
            // it); the row is said again once the menu closes.
            if (!view->hasFocus() || QApplication::activePopupWidget())
                return;
            // The view itself taking the focus lands on its current row, so the
            // user hears where the keys are, not only which list it is.
            event->setChild(AccessibleItemRows::rowForViewNotification(view, event->type(), event->child()));
        } else if (event->child() >= 0) {
            // A child of -1 concerns the view itself and is left alone; other numbers are cells of
            // the stock layout.
            event->setChild(AccessibleItemRows::rowForViewNotification(view, event->type(), event->child()));
        }
    }
    // updateAccessibility() calls whichever handler is installed, so sending the event on with
    // this one in place would recurse. The previous handler is put in for this one call, then this
    // one returns.
    const QAccessible::UpdateHandler current = QAccessible::installUpdateHandler(previousUpdateHandler);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(current);
}

// A pop-up menu closing gives the keys back to the view without moving the
// focus, so Qt tells the screen reader nothing, and Orca, which followed the
// menu, is left on the window: the row the keys are back on is said again.
class PopupReturnWatcher : public QObject
{
public:
    // Parented to the view, so the watcher goes away with it.
    explicit PopupReturnWatcher(QAbstractItemView *view) : QObject(view) { view->installEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn && static_cast<QFocusEvent *>(event)->reason() == Qt::PopupFocusReason) {
            auto *view = static_cast<QAbstractItemView *>(watched);
            if (view->hasFocus()) {
                // Carries no child number of its own: rowsUpdateHandler() fills in the current row
                // on the way out.
                QAccessibleEvent focus(view, QAccessible::Focus);
                QAccessible::updateAccessibility(&focus);
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

void installOnce()
{
    // The initialiser runs once per process, however many views are installed. A second run would
    // record rowsUpdateHandler() as its own predecessor, and passing an event on would never end.
    static const bool installed = [] {
        QAccessible::installFactory(rowsFactory);
        previousUpdateHandler = QAccessible::installUpdateHandler(rowsUpdateHandler);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

void AccessibleItemRows::install(QAbstractItemView *view, ActionsProvider provider)
{
    if (!view)
        return;
    installOnce();
    // Installing a view again only swaps its provider. A second watcher would say the row twice
    // when a menu closes.
    const bool known = providers().contains(view);
    providers().insert(view, std::move(provider));
    if (known)
        return;
    // The pointer serves only as a key here. An entry left behind would make a later view at the
    // same address look installed.
    QObject::connect(view, &QObject::destroyed, [view] { providers().remove(view); });
    new PopupReturnWatcher(view);
    // An element made before the install is Qt's stock one: replace it.
    QAccessibleInterface *existing = QAccessible::queryAccessibleInterface(view);
    // The view is in the registry by now, so the next query goes through the factory and gets the
    // row-based element. If the query above already produced one, it is kept.
    if (existing && !dynamic_cast<ItemRowsAccessible *>(existing))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
}

QList<AccessibleItemRows::Action> AccessibleItemRows::actions(QAbstractItemView *view, const QModelIndex &index)
{
    if (!view || !index.isValid())
        return {};
    const auto found = providers().constFind(view);
    // An empty provider means no actions; calling an empty std::function would throw.
    if (found == providers().constEnd() || !found.value())
        return {};
    // The provider is given the primary column's index whichever cell was asked about, so it needs
    // to handle only that one.
    return found.value()(index.siblingAtColumn(primaryColumn(view)));
}

QModelIndex AccessibleItemRows::indexOfRow(const QAccessibleInterface *row)
{
    const auto *element = dynamic_cast<const RowAccessible *>(row);
    // A null, foreign or outdated element gives an invalid index.
    return element && element->isValid() ? element->index() : QModelIndex();
}

int AccessibleItemRows::rowForViewNotification(QAbstractItemView *view, int eventType, int child)
{
    if (!view || !providers().contains(view))
        return -1;
    auto *rows = dynamic_cast<ItemRowsAccessible *>(QAccessible::queryAccessibleInterface(view));
    if (!rows)
        return -1;
    // For a focus notification the child number is ignored and the view's current row is used;
    // other kinds are converted from the cell number.
    if (eventType == QAccessible::Focus)
        return rows->rowPosition(view->currentIndex());
    return rows->positionForStockChild(child);
}

bool AccessibleItemRows::isInstalled(const QAbstractItemView *view)
{
    return view && providers().contains(view);
}

namespace {

void notifyRow(QAbstractItemView *view, QAccessible::Event type, const QModelIndex &index)
{
    auto *rows = dynamic_cast<ItemRowsAccessible *>(QAccessible::queryAccessibleInterface(view));
    const int position = rows ? rows->rowPosition(index) : -1;
    // A row that is not displayed goes unannounced, since a child of -1 would stand for the view
    // itself.
    if (position < 0)
        return;
    QAccessibleEvent event(view, type);
    event.setChild(position);
    // Raised just around this synchronous call, so notifications from Qt's own view code are still
    // renumbered.
    ++rowNumberedNotifications;
    QAccessible::updateAccessibility(&event);
    --rowNumberedNotifications;
}

} // namespace

void AccessibleItemRows::notifyCurrentChanged(QAbstractItemView *view, const QModelIndex &current)
{
    // A view without the focus has no row the screen reader should go to.
    if (!QAccessible::isActive() || !isInstalled(view) || !view->hasFocus())
        return;
    notifyRow(view, QAccessible::Focus, current);
}

void AccessibleItemRows::notifySelectionChanged(QAbstractItemView *view, const QItemSelection &selected,
                                                const QItemSelection &deselected)
{
    // Unlike a change of the current row, a change of selection is reported even when the view
    // does not have the focus.
    if (!QAccessible::isActive() || !isInstalled(view))
        return;
    // Sends at most one notification per direction, for the top row of the first range: selecting
    // rows 2 to 5 as one range reports row 2.
    if (!selected.isEmpty())
        notifyRow(view, QAccessible::SelectionAdd, selected.first().topLeft());
    if (!deselected.isEmpty())
        notifyRow(view, QAccessible::SelectionRemove, deselected.first().topLeft());
}

AccessibleItemRows::QuietExpansion::QuietExpansion(QAbstractItemView *view) : m_view(view)
{
    // A missing entry starts at 0, so the first guard makes it 1.
    ++quietViews()[m_view];
}

AccessibleItemRows::QuietExpansion::~QuietExpansion()
{
    // The entry has to go at zero, because presentAgainIfCurrent() tests whether the view is
    // present, not what its count is.
    if (--quietViews()[m_view] <= 0)
        quietViews().remove(m_view);
}

QAccessibleInterface *AccessibleItemRows::focusedRow(QWidget *widget)
{
    auto *view = qobject_cast<QAbstractItemView *>(widget);
    if (!view || !view->hasFocus() || !providers().contains(view))
        return nullptr;
    // Goes through the view's element, so the caller gets the same registered row element that the
    // screen reader is given.
    QAccessibleInterface *rows = QAccessible::queryAccessibleInterface(view);
    return rows ? rows->focusChild() : nullptr;
}

// An outdated row gives 0, as does an element that is no row; displayed rows start at 1.
int AccessibleItemRows::levelOfRow(const QAccessibleInterface *row)
{
    const auto *element = dynamic_cast<const RowAccessible *>(row);
    return element ? element->level() : 0;
}
