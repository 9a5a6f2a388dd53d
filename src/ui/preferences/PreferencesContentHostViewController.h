#pragma once

#include "ui/preferences/PreferencesPane.h"

#include <QMap>
#include <QStackedWidget>

// Keeps every pane made so far and shows one at a time; panes are never
// removed, so each keeps its state between visits.
class PreferencesContentHostViewController : public QStackedWidget
{
    Q_OBJECT

public:
    explicit PreferencesContentHostViewController(QWidget *parent = nullptr);

    // Does nothing for a pane already added.
    void addPaneViewController(QWidget *paneView, PreferencesPane pane);
    void showPane(PreferencesPane pane);
    QWidget *paneView(PreferencesPane pane) const { return m_contentViewControllers.value(pane); }

private:
    QMap<PreferencesPane, QWidget *> m_contentViewControllers;
};
