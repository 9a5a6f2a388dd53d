#pragma once

#include <QMainWindow>

class QMenuBar;

// A top-level window other than the main one (private messages, channel
// files, preferences, the administration windows). It is a main window to
// Qt, so the screen reader meets it as a window named by its title (a plain
// widget with the window flag reads as a "filler"), it carries its own menu
// bar over the application's commands, and Escape closes it as Ctrl+W does.
class SecondaryWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit SecondaryWindow(QWidget *parent = nullptr);

    // Puts the application's menu bar on top; the window grows by the bar's
    // height so the content keeps the size it was given (a fixed-size window
    // stays fixed). The window takes the bar.
    void installMenuBar(QMenuBar *menuBar);

protected:
    // Reached only by an Escape that no control of the window took: an open
    // menu, a completion list, a combo box's list and a dialog each take
    // their own Escape first. The application's keyboard keeps a window
    // holding typed text (TypedText) open before the key comes here.
    void keyPressEvent(QKeyEvent *event) override;
};
