#pragma once

#include "ui/preferences/PreferencesPane.h"

#include <QWidget>
#include <functional>

class QListWidget;

// The list of the six panes. Moving through it with the arrow keys reports
// each row's pane at once; the keyboard focus stays in the list.
class PreferencesSidebarViewController : public QWidget
{
    Q_OBJECT

public:
    explicit PreferencesSidebarViewController(QWidget *parent = nullptr);

    // Receives the pane of each row the user selects.
    void setOnSelectionChanged(std::function<void(PreferencesPane)> handler);
    // Selects the pane's row without reporting it.
    void selectPane(PreferencesPane pane);

    QListWidget *tableView() const { return m_tableView; }
    const QList<PreferencesPane> &panes() const { return m_panes; }

private:
    void handleCurrentRowChanged(int row);

    QList<PreferencesPane> m_panes;
    QListWidget *m_tableView;
    std::function<void(PreferencesPane)> m_onSelectionChanged;
    bool m_isProgrammaticSelectionChange = false;
};
