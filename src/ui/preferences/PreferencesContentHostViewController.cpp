#include "ui/preferences/PreferencesContentHostViewController.h"

#include "ui/common/AccessibleText.h"

PreferencesContentHostViewController::PreferencesContentHostViewController(QWidget *parent)
    : QStackedWidget(parent)
{
}

void PreferencesContentHostViewController::addPaneViewController(QWidget *paneView, PreferencesPane pane)
{
    if (m_contentViewControllers.contains(pane) || !paneView)
        return;
    m_contentViewControllers.insert(pane, paneView);
    addWidget(paneView);
}

void PreferencesContentHostViewController::showPane(PreferencesPane pane)
{
    if (QWidget *view = m_contentViewControllers.value(pane)) {
        setCurrentWidget(view);
        // The screen reader names the pane the focus enters; unnamed, it says
        // "layered pane" before every pane's first control. The same name set
        // again would still be sent to it.
        AccessibleText::setName(this, preferencesPaneTitle(pane));
    }
}
