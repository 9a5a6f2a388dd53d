#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// Keeps a top-level window at least as high as its content needs at the
// window's width. Qt takes a window's smallest size from its layout, which
// counts a wrapping label as one line: narrowed to that size, the window would
// squeeze the label's further lines over its neighbours.
class MinimumHeightForWidth : public QObject
{
    Q_OBJECT
public:
    // Watches the window (a main window through its central widget) for as
    // long as it lives.
    static void install(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit MinimumHeightForWidth(QWidget *window);
    void scheduleUpdate();
    void update();

    QPointer<QWidget> m_window;
    bool m_updateScheduled = false;
};
