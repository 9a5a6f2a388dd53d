#include "ui/common/WindowLayout.h"

#include "ui/common/DialogButtons.h"
#include "ui/common/HeadingLabel.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#ifdef QUILLMERE_HAVE_XCB
#include <xcb/xcb.h>
#endif

#include <algorithm>

namespace {
// The title bar's own parts beside the title: icon, buttons and padding.
constexpr int titleBarControls = 110;
// A title that names a long channel or user may be cut rather than make the
// dialog wider than half a small screen.
constexpr int widestForTitle = 640;
} // namespace

QVBoxLayout *WindowLayout::column(QWidget *window)
{
    auto *layout = new QVBoxLayout(window);
    setMargin(layout);
    return layout;
}

void WindowLayout::setMargin(QLayout *layout)
{
    layout->setContentsMargins(margin, margin, margin, margin);
}

HeadingLabel *WindowLayout::addHeading(QVBoxLayout *column, const QString &text, QWidget *window)
{
    auto *heading = new HeadingLabel(text, window);
    heading->setWordWrap(true);
    column->addWidget(heading);
    return heading;
}

QFormLayout *WindowLayout::form()
{
    auto *form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setFormAlignment(Qt::AlignLeft | Qt::AlignTop);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    return form;
}

QLabel *WindowLayout::addRow(QFormLayout *form, const QString &labelText, QWidget *field)
{
    auto *label = new QLabel(labelText, field->parentWidget());
    label->setTextFormat(Qt::PlainText);
    label->setBuddy(field);
    form->addRow(label, field);
    return label;
}

void WindowLayout::addButtons(QVBoxLayout *column, QWidget *dialog, const DialogButtons &buttons)
{
    column->addWidget(buttons.box);
    const QMargins margins = column->contentsMargins();
    const int width = std::min(titleWidth(dialog), widestForTitle);
    buttons.box->setMinimumWidth(width - margins.left() - margins.right());
}

void WindowLayout::setTabOrder(const QList<QWidget *> &order)
{
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

int WindowLayout::titleWidth(const QWidget *window)
{
    // The window manager's title is the window's with the program's name
    // after it; its font is bold in most themes.
    QString title = window->windowTitle();
    const QString program = QGuiApplication::applicationDisplayName();
    if (!program.isEmpty() && !title.endsWith(program))
        title += QStringLiteral(" \u2014 ") + program;
    QFont font = window->font();
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(title) + titleBarControls;
}

QMargins WindowLayout::frameMargins(const QWidget *window)
{
    return toldFrame(window).value_or(frameAllowance);
}

std::optional<QMargins> WindowLayout::toldFrame(const QWidget *window)
{
    const QWindow *handle = window->windowHandle();
    if (!handle || !window->isVisible())
        return std::nullopt;
    // Where the manager has not told it, X11 works the frame out from the
    // window's parents, which while it is being framed gives nothing or
    // negative sides.
    const QMargins frame = handle->frameMargins();
    if (frame.isNull() || frame.left() < 0 || frame.top() < 0 || frame.right() < 0 || frame.bottom() < 0)
        return std::nullopt;
    return frame;
}

bool WindowLayout::mayTellFrame(const QByteArray &eventType, const void *message)
{
#ifdef QUILLMERE_HAVE_XCB
    if (eventType != "xcb_generic_event_t" || !message)
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    return (event->response_type & ~0x80) == XCB_PROPERTY_NOTIFY;
#else
    Q_UNUSED(eventType);
    Q_UNUSED(message);
    return false;
#endif
}

QRect WindowLayout::availableArea(const QWidget *window)
{
    const QScreen *screen = window ? window->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void WindowLayout::placeWithin(QWidget *window, const QRect &area)
{
    if (area.isEmpty())
        return;
    // In the window's own coordinates, the frame round them: the widget's
    // frame geometry and position may lag the frame the manager told.
    const QMargins frame = frameMargins(window);
    const QSize size = window->size().boundedTo(area.size().shrunkBy(frame)).expandedTo(window->minimumSize());
    const QRect outer = QRect(window->geometry().topLeft(), size).marginsAdded(frame);
    const int x = std::max(area.left(), std::min(outer.left(), area.left() + area.width() - outer.width()));
    const int y = std::max(area.top(), std::min(outer.top(), area.top() + area.height() - outer.height()));
    const QRect placed(window->geometry().topLeft() + QPoint(x - outer.left(), y - outer.top()), size);
    if (placed != window->geometry())
        window->setGeometry(placed);
}
