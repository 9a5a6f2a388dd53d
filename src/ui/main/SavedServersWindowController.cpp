#include "ui/main/SavedServersWindowController.h"

#include "ui/common/MinimumHeightForWidth.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QTimer>

SavedServersWindowController::SavedServersWindowController(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("SavedServersWindow"));
    // The window stays for the whole run: closing only hides it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    MinimumHeightForWidth::install(this);
    resize(defaultContentSize);
}

QSize SavedServersWindowController::defaultContentSizeOn(const QRect &availableGeometry)
{
    if (availableGeometry.isEmpty())
        return defaultContentSize;
    // The window manager's title bar and borders, which the window does not count.
    constexpr int frame = 48;
    constexpr int tallest = 720;
    return {qMin(defaultContentSize.width(), availableGeometry.width() - frame / 2),
            qMin(tallest, availableGeometry.height() - frame)};
}

void SavedServersWindowController::setContentView(QWidget *content)
{
    QWidget *old = centralWidget();
    if (content == old)
        return;
    const QWidget *focused = QApplication::focusWidget();
    const bool focusWasInside = !focused || !old || focused == old || old->isAncestorOf(focused);
    if (old) {
        takeCentralWidget();
        old->hide();
        // Kept as a hidden child until it goes, so it never outlives the window
        // (and the announcer and controller it refers to) when no event loop
        // comes round to delete it.
        old->setParent(this);
        old->deleteLater();
    }
    setCentralWidget(content);
    if (content && focusWasInside) {
        // After the new content is laid out and shown, so the first control can take focus.
        QPointer<QWidget> guard(content);
        QTimer::singleShot(0, this, [this, guard] {
            // The window's own focus widget, which is kept while the window is
            // not active: the content may already have put it where it wants.
            if (guard && centralWidget() == guard && !guard->isAncestorOf(focusWidget()))
                focusFirstControl(guard);
        });
    }
}

QWidget *SavedServersWindowController::contentView() const
{
    return centralWidget();
}

void SavedServersWindowController::setShouldCloseHandler(std::function<bool()> handler)
{
    m_shouldClose = std::move(handler);
}

void SavedServersWindowController::center()
{
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

void SavedServersWindowController::closeEvent(QCloseEvent *event)
{
    if (m_shouldClose && !m_shouldClose()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

qint64 SavedServersWindowController::activeForMs() const
{
    return isActiveWindow() && m_activeSince.isValid() ? m_activeSince.elapsed() : -1;
}

void SavedServersWindowController::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow())
            m_activeSince.start();
        else
            m_activeSince.invalidate();
    }
    QMainWindow::changeEvent(event);
}

void SavedServersWindowController::focusFirstControl(QWidget *content)
{
    if ((content->focusPolicy() & Qt::TabFocus) || content->focusProxy()) {
        content->setFocus(Qt::OtherFocusReason);
        return;
    }
    for (QWidget *next = content->nextInFocusChain(); next && next != content; next = next->nextInFocusChain()) {
        if (!content->isAncestorOf(next))
            continue;
        if ((next->focusPolicy() & Qt::TabFocus) && next->isVisibleTo(this) && next->isEnabled()) {
            next->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}
