#include "ui/common/WindowLayout.h"

#include "ui/common/DialogButtons.h"
#include "ui/common/HeadingLabel.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QVBoxLayout>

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
