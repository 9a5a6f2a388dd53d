#pragma once

#include <QList>
#include <QModelIndex>
#include <QString>
#include <QStringList>

class QAbstractItemView;
class QAbstractScrollArea;
class QWidget;

// What the window-layout suites check of a window as it stands.

// The widget as a fault names it: class, name, place and size.
QString describe(const QWidget *widget);
// Shown inside the window, and of some size.
bool shown(const QWidget *widget, const QWidget *window);
// The row after this one, in a tree or a table.
QModelIndex rowBelow(const QAbstractItemView *view, const QModelIndex &index);
// What is wrong with the window as it stands now, one line a fault: widgets
// that overlap, or that are smaller than they need; a placeholder cut; a
// list that scrolls sideways (unless it may); a row lower than its text; a
// window smaller than its layout needs.
QStringList layoutFaults(QWidget *window, const QList<const QAbstractScrollArea *> &mayScrollSideways);
// How many rows the list shows from its top.
int rowsShown(const QAbstractItemView *view);
