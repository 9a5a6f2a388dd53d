#include "ui/preferences/PreferencesPaneScrollView.h"

#include <QVBoxLayout>

PreferencesPaneScrollView::PreferencesPaneScrollView(int spacing, QWidget *parent)
    : QScrollArea(parent)
    , m_content(new QWidget)
    , m_column(new QVBoxLayout(m_content))
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_column->setContentsMargins(24, 24, 24, 24);
    m_column->setSpacing(spacing);
    m_column->setAlignment(Qt::AlignTop | Qt::AlignLeft);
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
