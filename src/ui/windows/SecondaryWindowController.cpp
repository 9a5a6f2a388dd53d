/*
 * Wraps a caller's view in a top-level window that can be shown with or without taking the
 * keyboard. The view is held through a QPointer, so one deleted elsewhere reads as null here
 * instead of dangling. The constructor sets the size and position first and then hands the view to
 * setContent, the same path a later swap takes.
 */
#include "ui/windows/SecondaryWindowController.h"

#include "ui/common/MinimumHeightForWidth.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

SecondaryWindowController::SecondaryWindowController(QWidget *content, const QSize &contentSize,
                                                     const QString &title, QWidget *parent)
    : SecondaryWindow(parent)
{
    setWindowTitle(title);
    MinimumHeightForWidth::install(this);
    resize(contentSize);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), contentSize);
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    setContent(content);
}

void SecondaryWindowController::setContent(QWidget *content)
{
    if (m_content == content)
        return;
    // Taken out first because setCentralWidget deletes the central widget it replaces, while the
    // old view has to survive for the caller.
    if (m_content && centralWidget() == m_content)
        takeCentralWidget();
    if (m_content)
        m_content->setParent(nullptr);
    m_content = content;
    if (content) {
        setCentralWidget(content);
        content->show();
    }
}

void SecondaryWindowController::present(bool activate)
{
    if (activate) {
        show();
        raise();
        activateWindow();
        return;
    }
    if (isVisible())
        return;
    const QPointer<QWidget> previous = QApplication::activeWindow();
    // The attribute counts while the window is being shown, so it is set around this one call;
    // left on, it would also hold back a later present(true).
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    show();
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    // Some platforms activate every window they show: the keyboard goes back
    // to where the user was.
    if (previous && previous != this)
        previous->activateWindow();
}

void SecondaryWindowController::closeEvent(QCloseEvent *event)
{
    event->accept();
    if (onUserClose) {
        // The owner may drop this window from inside the callback.
        const std::function<void()> callback = onUserClose;
        callback();
    }
}
