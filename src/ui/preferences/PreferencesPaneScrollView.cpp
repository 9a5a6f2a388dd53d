#include "ui/preferences/PreferencesPaneScrollView.h"

#include <QVBoxLayout>

PreferencesPaneScrollView::PreferencesPaneScrollView(int spacing, QWidget *parent)
    : QScrollArea(parent)
    , m_content(new QWidget)
    , m_column(new QVBoxLayout)
{
    setWidgetResizable(true);
    // Not a Tab stop: it has no name and nothing to do from the keyboard; it
    // still scrolls each control that takes the focus into view.
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The column takes the pane's whole width, so texts wrap at the same
    // width and dividers are as long in every pane; what is left of the height
    // stays below it.
    auto *outer = new QVBoxLayout(m_content);
    outer->setContentsMargins(inset, inset, inset, inset);
    outer->setSpacing(0);
    outer->addLayout(m_column);
    outer->addStretch(1);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(spacing);
    setWidget(m_content);
}

PreferencesPaneScrollView *PreferencesPaneScrollView::install(QWidget *pane, int spacing)
{
    auto *scroll = new PreferencesPaneScrollView(spacing, pane);
    auto *outer = new QVBoxLayout(pane);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    return scroll;
}
