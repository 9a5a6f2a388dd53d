#include "ui/main/SavedServersWindowController.h"

#include "ui/common/MinimumHeightForWidth.h"
#include "ui/common/WindowLayout.h"
#include "ui/main/ConnectedServerViewController.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QResizeEvent>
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
    const QSize room = availableGeometry.size().shrunkBy(WindowLayout::frameAllowance);
    constexpr int tallest = 720;
    return {qMin(defaultContentSize.width(), room.width()), qMin(tallest, room.height())};
}

QRect SavedServersWindowController::availableArea() const
{
    return m_availableArea ? m_availableArea() : WindowLayout::availableArea(this);
}

void SavedServersWindowController::setAvailableAreaProvider(std::function<QRect()> provider)
{
    m_availableArea = std::move(provider);
    fitContentToScreen();
}

void SavedServersWindowController::placeOnScreen()
{
    m_followedFrame = WindowLayout::toldFrame(this);
    WindowLayout::placeWithin(this, availableArea());
}

void SavedServersWindowController::scheduleContentFit()
{
    if (m_contentFitScheduled)
        return;
    m_contentFitScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_contentFitScheduled = false;
        fitContentToScreen();
    });
}

void SavedServersWindowController::fitContentToScreen(QWidget *content)
{
    auto *view = qobject_cast<ConnectedServerViewController *>(content ? content : centralWidget());
    const QRect area = availableArea();
    if (!view || area.isEmpty())
        return;
    // The menu bar stands above the content; narrow, it takes more lines.
    int menu = 0;
    if (const QWidget *bar = menuWidget(); bar && bar->isVisibleTo(this))
        menu = bar->hasHeightForWidth() ? bar->heightForWidth(width()) : bar->sizeHint().height();
    const QMargins frame = WindowLayout::frameMargins(this);
    view->setHeightAvailable(area.height() - frame.top() - frame.bottom() - menu);
}

void SavedServersWindowController::followScreen()
{
    // A panel that comes or goes changes the room, as another screen does.
    disconnect(m_screenArea);
    if (const QScreen *screen = this->screen())
        m_screenArea = connect(screen, &QScreen::availableGeometryChanged, this,
                               &SavedServersWindowController::scheduleContentFit);
    scheduleContentFit();
}

bool SavedServersWindowController::event(QEvent *event)
{
    if (event->type() == QEvent::ScreenChangeInternal)
        followScreen();
    const QEvent::Type type = event->type();
    if (type == QEvent::Move || type == QEvent::Resize)
        scheduleFrameCheck();
    const bool handled = QMainWindow::event(event);
    // A least size that grew for a moment (a content being laid out) may
    // have left the window taller than the screen; it is let down again.
    if (type == QEvent::LayoutRequest && isVisible() && minimumHeight() < height() &&
        height() > availableArea().height() - WindowLayout::frameMargins(this).top() -
                       WindowLayout::frameMargins(this).bottom())
        QTimer::singleShot(0, this, &SavedServersWindowController::placeOnScreen);
    return handled;
}

bool SavedServersWindowController::nativeEvent(const QByteArray &eventType, void *message, qintptr *result)
{
    // Told before the window system has taken it in: looked at afterwards.
    if (WindowLayout::mayTellFrame(eventType, message))
        scheduleFrameCheck();
    return QMainWindow::nativeEvent(eventType, message, result);
}

void SavedServersWindowController::scheduleFrameCheck()
{
    if (m_frameCheckScheduled)
        return;
    m_frameCheckScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_frameCheckScheduled = false;
            followToldFrame();
        },
        Qt::QueuedConnection);
}

void SavedServersWindowController::followToldFrame()
{
    // Placed with a frame assumed, or one the manager has since changed: the
    // manager frames a window in its own time, before or after it last moved
    // or resized the window, and may change the frame while it is open.
    const std::optional<QMargins> told = WindowLayout::toldFrame(this);
    if (told == m_followedFrame)
        return;
    // A frame taken away (or not yet told) leaves the window where it is:
    // placed by an assumed frame it would move for nothing.
    m_followedFrame = told;
    if (!told)
        return;
    fitContentToScreen();
    placeOnScreen();
}

void SavedServersWindowController::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (event->spontaneous())
        return;
    // Each opening: the size and place it had may have been on another
    // screen, or at another scale.
    followScreen();
    fitContentToScreen();
    placeOnScreen();
}

void SavedServersWindowController::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    if (event->size().width() != event->oldSize().width())
        scheduleContentFit();
    // Made taller by its least size (a new content, a larger font), never by
    // the user: it stays on the screen, once its layout has settled.
    if (isVisible() && event->size().height() > event->oldSize().height() && height() == minimumHeight())
        QTimer::singleShot(0, this, [this] {
            placeOnScreen();
        });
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
    // Fitted before the window measures it: the window's least size and
    // place then follow the new content at once.
    fitContentToScreen(content);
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
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        scheduleContentFit();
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
