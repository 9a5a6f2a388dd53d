#pragma once

#include "ui/common/SecondaryWindow.h"

#include <QPointer>
#include <QSize>
#include <functional>

// A top-level window around one content view. Closing it only hides it, so
// its owner decides when it goes; onUserClose tells the owner that the window
// was closed (by the user, by Escape or by close()).
class SecondaryWindowController : public SecondaryWindow
{
    Q_OBJECT
public:
    SecondaryWindowController(QWidget *content, const QSize &contentSize, const QString &title,
                              QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }
    // The previous content is handed back to the caller's ownership (parentless).
    void setContent(QWidget *content);

    // Shows the window. With activate it comes to the front and takes the
    // keyboard; without, a window already shown stays where it is (a new
    // snapshot never raises it) and a hidden one is shown without taking the
    // keyboard from the active window.
    void present(bool activate);
    // On screen for the user: Qt keeps a minimized window visible.
    bool isShownToUser() const { return isVisible() && !isMinimized(); }

    std::function<void()> onUserClose;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QPointer<QWidget> m_content;
};
