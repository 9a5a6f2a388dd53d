#include "ui/common/MeasuredRowsTableView.h"
#include "ui/common/NewestRowFocus.h"

#include "audio/QtTestPrinters.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>

namespace {

// A log of five rows in a window, with a line edit to come from.
struct LogFixture
{
    QStandardItemModel model;
    QWidget window;
    QLineEdit *edit = new QLineEdit(&window);
    QAbstractItemView *log;

    explicit LogFixture(QAbstractItemView *view) : log(view)
    {
        for (int row = 0; row < 5; ++row)
            append();
        log->setParent(&window);
        log->setModel(&model);
        NewestRowFocus::install(log);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(edit);
        layout->addWidget(log);
        window.resize(400, 400);
        window.show();
        QApplication::setActiveWindow(&window);
        edit->setFocus();
    }

    void append() { model.appendRow(new QStandardItem(QStringLiteral("line %1").arg(model.rowCount()))); }
    int currentRow() const { return log->currentIndex().row(); }
    void enter(Qt::FocusReason reason = Qt::TabFocusReason)
    {
        edit->setFocus();
        log->setFocus(reason);
    }
};

const QList<std::pair<const char *, std::function<QAbstractItemView *()>>> logKinds = {
    {"chat or history table", [] { return new MeasuredRowsTableView; }},
    {"conversation list", [] { return new QListView; }},
};

} // namespace

TEST(NewestRowFocusTest, TheKeysLandOnTheNewestRowUnlessTheUserMovedUp)
{
    for (const auto &[kind, make] : logKinds) {
        SCOPED_TRACE(kind);
        LogFixture fixture(make());
        ASSERT_TRUE(QTest::qWaitForWindowActive(&fixture.window));

        // The first time: the newest row, selected with it.
        fixture.enter();
        EXPECT_EQ(fixture.currentRow(), 4);
        EXPECT_TRUE(fixture.log->selectionModel()->isRowSelected(4, {}));

        // Left on the newest row, back after two more came: on the new newest.
        fixture.append();
        fixture.append();
        fixture.enter(Qt::ShortcutFocusReason);
        EXPECT_EQ(fixture.currentRow(), 6);
        // A new row while the keys are in the list moves nothing under them.
        fixture.append();
        EXPECT_EQ(fixture.currentRow(), 6);

        // Moved up to read: that row stays, whatever comes meanwhile.
        QTest::keyClick(fixture.log, Qt::Key_Up);
        ASSERT_EQ(fixture.currentRow(), 5);
        fixture.append();
        fixture.enter(Qt::ActiveWindowFocusReason);
        EXPECT_EQ(fixture.currentRow(), 5);

        // End goes back to the newest, which the list then follows again.
        QTest::keyClick(fixture.log, Qt::Key_End);
        ASSERT_EQ(fixture.currentRow(), 8);
        fixture.append();
        fixture.enter();
        EXPECT_EQ(fixture.currentRow(), 9);

        // A log started over (another conversation): its newest row.
        QTest::keyClick(fixture.log, Qt::Key_Home);
        fixture.model.clear();
        for (int row = 0; row < 3; ++row)
            fixture.append();
        fixture.enter();
        EXPECT_EQ(fixture.currentRow(), 2);
    }
}

TEST(NewestRowFocusTest, AClickAndAClosedMenuLeaveTheRowAlone)
{
    LogFixture fixture(new MeasuredRowsTableView);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&fixture.window));
    fixture.enter();
    fixture.append();
    // A menu opened and closed over the list gives the keys back to the row they were on.
    QMenu menu;
    menu.addAction(QStringLiteral("Copy"));
    menu.popup(fixture.log->mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == &menu; }));
    menu.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.log->hasFocus(); }));
    EXPECT_EQ(fixture.currentRow(), 4);

    // A click on a row makes that row current, not the newest.
    fixture.edit->setFocus();
    const QRect second = fixture.log->visualRect(fixture.model.index(1, 0));
    QTest::mouseClick(fixture.log->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_TRUE(fixture.log->hasFocus());
    EXPECT_EQ(fixture.currentRow(), 1);
}
