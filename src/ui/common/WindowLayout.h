#pragma once

#include <QList>
#include <QMargins>
#include <QRect>
#include <QString>

#include <optional>

class HeadingLabel;
class QByteArray;
class QFormLayout;
class QLabel;
class QLayout;
class QVBoxLayout;
class QWidget;
struct DialogButtons;

// The one way every window and dialog is laid out: its content in a column
// with the same margin on every side, opened by a heading; form labels beside
// their fields, ending at the fields' edge; a dialog's buttons at its foot in
// the platform's order, and the dialog never narrower than its title.
class WindowLayout
{
public:
    // Between a window's edges and its content.
    static constexpr int margin = 20;

    // The window's column, with the margin on every side.
    static QVBoxLayout *column(QWidget *window);
    // The margin on every side of a layout that holds a window's content.
    static void setMargin(QLayout *layout);
    // The heading that opens the column. It is the title said again for the
    // eye: the screen reader does not read a heading as the dialog's text,
    // so the title is heard once.
    static HeadingLabel *addHeading(QVBoxLayout *column, const QString &text, QWidget *window);

    // A form of labelled fields, each label beside its field and ending at
    // the fields' edge; the fields take the width.
    static QFormLayout *form();
    // A label for the field, tied to it as its buddy (Alt+letter, and the
    // screen reader's label-for relation).
    static QLabel *addRow(QFormLayout *form, const QString &labelText, QWidget *field);

    // The dialog's buttons at the foot of its column; the dialog is made at
    // least as wide as the title the window manager shows for it.
    static void addButtons(QVBoxLayout *column, QWidget *dialog, const DialogButtons &buttons);
    // Tab takes the controls in this order.
    static void setTabOrder(const QList<QWidget *> &order);

    // The width a window needs for the manager to show its whole title,
    // with the program's name after it and the title bar's buttons.
    static int titleWidth(const QWidget *window);

    // What the window manager puts round a window (title bar, borders). Until
    // the manager has told it, and where no manager draws one, a frame as
    // large as common title bars' is assumed, so a window placed before it
    // shows is still whole on the screen.
    static constexpr QMargins frameAllowance{4, 40, 4, 4};
    static QMargins frameMargins(const QWidget *window);
    // The frame the window manager has told it put round the shown window, as
    // the window system knows it now; none before it has told one. (The
    // widget's own frame geometry is refreshed only when the window moves or
    // is resized, and a manager may tell the frame after both.)
    static std::optional<QMargins> toldFrame(const QWidget *window);
    // Whether a native event of a window may tell a new frame: on X11 the
    // manager tells it in a property of the window. Elsewhere (or built
    // without xcb) none is known to: a frame is looked at as the window moves.
    static bool mayTellFrame(const QByteArray &eventType, const void *message);
    // The free area (without panels) of the screen the window is on.
    static QRect availableArea(const QWidget *window);
    // Makes the window, with its frame, wholly on `area`: no larger than the
    // area leaves room for (never below its least size), and moved onto it
    // where it stands out. Where even its least size is larger, its top left
    // corner, where the title bar is grabbed, stays on the area.
    static void placeWithin(QWidget *window, const QRect &area);
};
