/*
 * Builds a list with one row per pane and reports the pane of a newly current row through a
 * callback. Rows are added in the order of m_panes, so a row number is also an index into it, and
 * both directions of the lookup depend on that. selectPane and the row handler share a flag that
 * keeps changes made in code from being reported.
 */
#include "ui/preferences/PreferencesSidebarViewController.h"

#include "ui/common/AccessibleItemRows.h"
#include "ui/common/PaddedRowDelegate.h"

#include <QIcon>
#include <QListWidget>
#include <QVBoxLayout>

PreferencesSidebarViewController::PreferencesSidebarViewController(QWidget *parent)
    : QWidget(parent)
    , m_panes(allPreferencesPanes())
    , m_tableView(new QListWidget(this))
{
    m_tableView->setAccessibleName(qtTrId("preferences.sidebar.accessibilityLabel"));
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableView->setIconSize(QSize(18, 18));
    m_tableView->setFrameShape(QFrame::NoFrame);
    m_tableView->setItemDelegate(new PaddedRowDelegate(m_tableView, 10, 12));
    for (const PreferencesPane pane : m_panes) {
        auto *item = new QListWidgetItem(QIcon::fromTheme(preferencesPaneIconName(pane)), preferencesPaneTitle(pane));
        item->setData(Qt::AccessibleTextRole, preferencesPaneTitle(pane));
        m_tableView->addItem(item);
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tableView);
    // Focus given to this widget goes to the list, so callers need not reach for the inner view.
    setFocusProxy(m_tableView);
    // One element per pane, named by its title, that follows the keyboard.
    AccessibleItemRows::install(m_tableView);
    connect(m_tableView, &QListWidget::currentRowChanged, this,
            &PreferencesSidebarViewController::handleCurrentRowChanged);
}

void PreferencesSidebarViewController::setOnSelectionChanged(std::function<void(PreferencesPane)> handler)
{
    m_onSelectionChanged = std::move(handler);
}

void PreferencesSidebarViewController::handleCurrentRowChanged(int row)
{
    // The row is -1 when the list has no current row.
    if (m_isProgrammaticSelectionChange || row < 0 || row >= m_panes.size())
        return;
    if (m_onSelectionChanged)
        m_onSelectionChanged(m_panes.at(row));
}

void PreferencesSidebarViewController::selectPane(PreferencesPane pane)
{
    const int row = static_cast<int>(m_panes.indexOf(pane));
    if (row < 0)
        return;
    // setCurrentRow sends currentRowChanged before it returns, so the flag must be set before the
    // call and cleared only after it.
    m_isProgrammaticSelectionChange = true;
    m_tableView->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    m_tableView->scrollToItem(m_tableView->item(row));
    m_isProgrammaticSelectionChange = false;
}
