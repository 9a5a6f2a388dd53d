#pragma once

// Whether the rows of a table hold their text whole: each row at least as
// high as a line of the table's font and as its delegate asks for the cells
// in view.
#include <QAbstractItemView>
#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QList>
#include <QStringList>
#include <QTableView>
#include <QWidget>

// Each line one row too low for its text.
inline QStringList rowsCutByTheirHeight(const QTableView *view)
{
    QStringList faults;
    const int line = QFontMetrics(view->font()).height();
    // QTableView asks its delegate for the cells in view, as when it sizes a row to its contents.
    const auto *rows = static_cast<const QAbstractItemView *>(view);
    for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
        const int need = qMax(line, rows->sizeHintForRow(row));
        if (view->rowHeight(row) < need)
            faults.append(QStringLiteral("row %1 is %2 px high, its text needs %3 px")
                              .arg(QString::number(row), QString::number(view->rowHeight(row)), QString::number(need)));
    }
    return faults;
}

inline QList<int> rowHeights(const QTableView *view)
{
    QList<int> heights;
    for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
        heights.append(view->rowHeight(row));
    return heights;
}

// The ways a user changes the font of a window left open: the application's
// font (the desktop's text scaling) or the window's own.
enum class FontChangeBy { application, window };

struct FontChangeWay
{
    const char *name;
    FontChangeBy by;
};
inline constexpr FontChangeWay fontChangeWays[] = {{"the application's font", FontChangeBy::application},
                                                   {"the window's font", FontChangeBy::window}};

// The font at the scale of the given base, set the given way.
inline void setFontScale(QWidget *window, const QFont &base, qreal scale, FontChangeBy by)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * scale);
    if (by == FontChangeBy::application)
        QApplication::setFont(font);
    else
        window->setFont(font);
}
