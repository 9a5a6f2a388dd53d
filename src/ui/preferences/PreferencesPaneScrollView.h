#pragma once

#include <QScrollArea>

class QVBoxLayout;

// The outermost view of every pane: a vertical scroll area around one
// leading-aligned column, inset 24 points on every edge.
class PreferencesPaneScrollView : public QScrollArea
{
    Q_OBJECT

public:
    // The column's distance from every edge of the pane.
    static constexpr int inset = 24;

    explicit PreferencesPaneScrollView(int spacing, QWidget *parent = nullptr);
    // Fills the pane with a new scroll view, its whole content.
    static PreferencesPaneScrollView *install(QWidget *pane, int spacing);

    // The pane's column; items are added top to bottom.
    QVBoxLayout *column() const { return m_column; }
    QWidget *content() const { return m_content; }

private:
    QWidget *m_content;
    QVBoxLayout *m_column;
};
