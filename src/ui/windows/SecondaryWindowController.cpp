#include "ui/windows/SecondaryWindowController.h"

#include "ui/common/MinimumHeightForWidth.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

SecondaryWindowController::SecondaryWindowController(QWidget *content, const QSize &contentSize,
                                                     const QString &title, QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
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
    if (m_content) {
        layout()->removeWidget(m_content);
        m_content->setParent(nullptr);
    }
    m_content = content;
    if (content) {
        layout()->addWidget(content);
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
