#include "WindowLayoutChecks.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTreeView>

QString describe(const QWidget *widget)
{
    QString name = widget->objectName();
    if (name.isEmpty())
        name = widget->accessibleName();
    if (name.isEmpty())
        name = widget->property("text").toString();
    return QStringLiteral("%1 \"%2\" at %3,%4 %5×%6")
        .arg(QString::fromLatin1(widget->metaObject()->className()), name)
        .arg(widget->x())
        .arg(widget->y())
        .arg(widget->width())
        .arg(widget->height());
}

bool shown(const QWidget *widget, const QWidget *window)
{
    return !widget->isWindow() && widget->isVisibleTo(window) && !widget->size().isEmpty();
}

namespace {

bool layoutHolds(QLayout *layout, const QWidget *widget)
{
    for (int i = 0; layout && i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (item->widget() == widget || layoutHolds(item->layout(), widget))
            return true;
    }
    return false;
}

// Whether a layout, a splitter or a scroll area gives the widget its size (and
// so should honour its minimum); Qt's own parts, like a view's header, are placed by hand.
bool placedByLayout(const QWidget *widget)
{
    QWidget *parent = widget->parentWidget();
    if (!parent)
        return false;
    const auto *mainWindow = qobject_cast<QMainWindow *>(parent);
    if (mainWindow && mainWindow->centralWidget() == widget)
        return true;
    if (qobject_cast<QSplitter *>(parent) || layoutHolds(parent->layout(), widget))
        return true;
    auto *area = parent->parentWidget() ? qobject_cast<QScrollArea *>(parent->parentWidget()) : nullptr;
    return area && area->widget() == widget;
}

// The least height the widget's text or layout needs at its width (wrapped
// text takes more lines when narrower); 0 when that does not depend on width.
int minimumHeightForWidth(const QWidget *widget)
{
    if (QLayout *layout = widget->layout())
        return layout->hasHeightForWidth() ? layout->totalMinimumHeightForWidth(widget->width()) : 0;
    return widget->hasHeightForWidth() ? widget->heightForWidth(widget->width()) : 0;
}

} // namespace

QModelIndex rowBelow(const QAbstractItemView *view, const QModelIndex &index)
{
    if (const auto *tree = qobject_cast<const QTreeView *>(view))
        return tree->indexBelow(index);
    return index.sibling(index.row() + 1, index.column());
}

// What is wrong with the window as it stands now, one line a fault.
QStringList layoutFaults(QWidget *window, const QList<const QAbstractScrollArea *> &mayScrollSideways)
{
    QStringList faults;
    QList<QWidget *> widgets = window->findChildren<QWidget *>();
    widgets.prepend(window);
    for (QWidget *widget : std::as_const(widgets)) {
        if (widget != window && !shown(widget, window))
            continue;
        QList<QWidget *> children;
        for (QObject *object : widget->children())
            if (auto *child = qobject_cast<QWidget *>(object); child && shown(child, window))
                children.append(child);
        for (qsizetype i = 0; i < children.size(); ++i)
            for (qsizetype j = i + 1; j < children.size(); ++j)
                if (children[i]->geometry().intersects(children[j]->geometry()))
                    faults.append(describe(children[i]) + QStringLiteral(" overlaps ") + describe(children[j]));
        if (widget != window && placedByLayout(widget)) {
            QSize hint = widget->minimumSizeHint();
            // Qt keeps a combo box's minimum from the first items it measured
            // (a device another suite had added to the shared sound server, say);
            // its size hint follows its items, and is all that they need.
            if (auto *picker = qobject_cast<QComboBox *>(widget);
                picker && picker->sizeAdjustPolicy() == QComboBox::AdjustToContents)
                hint.setWidth(qMin(hint.width(), picker->sizeHint().width()));
            const QSizePolicy policy = widget->sizePolicy();
            const int needWidth = policy.horizontalPolicy() == QSizePolicy::Ignored ? 0 : hint.width();
            int needHeight = policy.verticalPolicy() == QSizePolicy::Ignored ? 0 : hint.height();
            if (needHeight > 0)
                needHeight = qMax(needHeight, minimumHeightForWidth(widget));
            if (widget->width() < needWidth || widget->height() < needHeight)
                faults.append(describe(widget) + QStringLiteral(" is smaller than its minimum %1×%2")
                                                     .arg(needWidth)
                                                     .arg(needHeight));
        }
        if (auto *field = qobject_cast<QLineEdit *>(widget); field && field->text().isEmpty()) {
            // An empty field shows its whole placeholder: it tells what goes in.
            const int need = field->fontMetrics().horizontalAdvance(field->placeholderText()) + 12;
            if (!field->placeholderText().isEmpty() && field->width() < need)
                faults.append(describe(field) +
                              QStringLiteral(" cuts its placeholder \"%1\"").arg(field->placeholderText()));
        }
        if (auto *label = qobject_cast<QLabel *>(widget); label && QFontInfo(label->font()).fixedPitch())
            faults.append(describe(label) + QStringLiteral(" is in a monospace font, unlike the window's other text"));
        if (auto *area = qobject_cast<QAbstractScrollArea *>(widget)) {
            if (area->horizontalScrollBar()->isVisibleTo(window) && !mayScrollSideways.contains(area))
                faults.append(describe(area) + QStringLiteral(" shows a horizontal scroll bar"));
        }
        if (auto *view = qobject_cast<QAbstractItemView *>(widget); view && view->model()) {
            // A row lower than its text cuts it or sets it against the next row.
            const int lineHeight = view->fontMetrics().height();
            for (QModelIndex index = view->indexAt(QPoint(1, 1)); index.isValid(); index = rowBelow(view, index)) {
                const QRect rect = view->visualRect(index);
                if (rect.top() > view->viewport()->height())
                    break;
                if (rect.height() < lineHeight + 4) {
                    faults.append(describe(view) + QStringLiteral(" has a row %1 px high: ").arg(rect.height()) +
                                  index.data().toString());
                    break;
                }
            }
        }
    }
    // What the layout needs: the window cannot be made smaller than that.
    if (QLayout *layout = window->layout()) {
        QSize need = layout->totalMinimumSize();
        need.setHeight(qMax(need.height(), minimumHeightForWidth(window)));
        if (window->width() < need.width() || window->height() < need.height())
            faults.append(QStringLiteral("the window is %1×%2, its layout needs %3×%4")
                              .arg(window->width())
                              .arg(window->height())
                              .arg(need.width())
                              .arg(need.height()));
    }
    return faults;
}

// How many rows the list shows from its top: its rows as they stand, and
// below the last as many more of the last one's height as there is room for.
int rowsShown(const QAbstractItemView *view)
{
    int room = view->viewport()->height();
    int rows = 0;
    int last = 0;
    for (QModelIndex index = view->model()->index(0, 0, view->rootIndex()); index.isValid();
         index = rowBelow(view, index)) {
        const int height = view->visualRect(index).height();
        if (height > room)
            return rows;
        room -= height;
        last = height;
        ++rows;
    }
    return last > 0 ? rows + room / last : rows;
}
