#include "ui/main/SavedServersWindowController.h"

#include "ui/common/MinimumHeightForWidth.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QTimer>

namespace {

// The window as the screen reader sees it. A retired element reports the
// window inactive, so that what the screen reader still has queued about it
// (an activation) is passed over.
class WindowElement : public QAccessibleWidget
{
public:
    explicit WindowElement(QWidget *window) : QAccessibleWidget(window, QAccessible::Window) {}

    void retire() { m_retired = true; }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (m_retired)
            state.active = false;
        return state;
    }

private:
    bool m_retired = false;
};

QAccessibleInterface *windowElementFactory(const QString &, QObject *object)
{
    if (auto *window = qobject_cast<SavedServersWindowController *>(object))
        return new WindowElement(window);
    return nullptr;
}

} // namespace

SavedServersWindowController::SavedServersWindowController(QWidget *parent) : QMainWindow(parent)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(windowElementFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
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
    // The window's own focus, which it keeps while another window (of this
    // program or another) is active: the focus it gets back when activated.
    const QWidget *focused = focusWidget();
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

void SavedServersWindowController::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowTitleChange && isVisible() && isActiveWindow())
        presentAsNewlyActive();
}

// The screen reader says a window's title when the window becomes active,
// and never when the title of the active window changes (Qt sends no such
// change), as it does when connecting or disconnecting swaps the content.
// Saying the title ourselves doubles it whenever the screen reader is still
// working through an earlier activation of this window: it reads the title
// as it is when it gets there, the new one. So the window's element is
// retired (reported inactive, so that a queued activation of it is passed
// over, and then let go) and a new element is activated: the screen reader
// says the new title once, whenever it gets there, and the first control
// of the new content as a control of a window just opened.
void SavedServersWindowController::presentAsNewlyActive()
{
    if (!QAccessible::isActive())
        return;
    QAccessible::State active;
    active.active = true;
    if (auto *old = dynamic_cast<WindowElement *>(QAccessible::queryAccessibleInterface(this))) {
        old->retire();
        QAccessibleStateChangeEvent deactivated(old, active);
        QAccessible::updateAccessibility(&deactivated);
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(old));
    }
    QAccessibleStateChangeEvent activated(this, active);
    QAccessible::updateAccessibility(&activated);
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
