#include "ui/common/AccessibleItemRows.h"
#include "ui/main/ConnectedServerOutlineView.h"

#include "support/AccessibleEventLog.h"

#include <QAccessible>
#include <QApplication>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

// What the screen reader is told by the channel tree as the keys walk it:
// the notifications as the AT-SPI bridge gets them.

namespace {

QStringList &childWarnings()
{
    static QStringList warnings;
    return warnings;
}

QtMessageHandler previousHandler = nullptr;

void recordChildWarning(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QStringLiteral("accessible child")) || message.contains(QStringLiteral("Invalid child")))
        childWarnings().append(message);
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

// Qt's tree numbers its notifications by its stock cells (the header first,
// one per column of each row) and resolves that number among the tree's
// children before any handler can renumber it; the channel tree sends its
// own by rows, so each names a row element that exists.
TEST(OutlineAccessibleTest, EveryNotificationNamesARowElementThatExists)
{
    if (!AccessibleEventLog::available())
        GTEST_SKIP() << "no display with accessibility";
    // Lobby (ann, bob, Music (carol)), Secret; two columns, as a stock tree
    // counts them, though the tree shows one.
    QStandardItemModel model(0, 2);
    auto row = [](const char *name) {
        return QList<QStandardItem *>{new QStandardItem(QString::fromLatin1(name)), new QStandardItem};
    };
    QList<QStandardItem *> lobby = row("Lobby");
    lobby.first()->appendRow(row("ann"));
    lobby.first()->appendRow(row("bob"));
    QList<QStandardItem *> music = row("Music");
    music.first()->appendRow(row("carol"));
    lobby.first()->appendRow(music);
    model.appendRow(lobby);
    model.appendRow(row("Secret"));

    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *tree = new ConnectedServerOutlineView(&window);
    tree->setModel(&model);
    tree->setHeaderHidden(true);
    tree->setColumnHidden(1, true);
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    AccessibleItemRows::install(tree);
    layout->addWidget(tree);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    tree->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();

    AccessibleEventLog::clear();
    previousHandler = qInstallMessageHandler(recordChildWarning);
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Right, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down,
                        Qt::Key_Right, Qt::Key_Down, Qt::Key_End, Qt::Key_Home})
        QTest::keyClick(tree, key);
    QTest::keyClick(tree, Qt::Key_Down, Qt::ShiftModifier);
    qInstallMessageHandler(previousHandler);

    QAccessibleInterface *element = QAccessible::queryAccessibleInterface(tree);
    const int rows = element->childCount();
    ASSERT_EQ(rows, 6); // everything open
    for (int i = 0; i < rows; ++i) {
        QAccessibleInterface *child = element->child(i);
        ASSERT_NE(child, nullptr) << i;
        EXPECT_EQ(element->indexOfChild(child), i);
    }
    EXPECT_EQ(element->child(rows), nullptr);
    int notifications = 0;
    for (const AccessibleEventLog::Event &event : AccessibleEventLog::events()) {
        if (event.object != tree || event.child < 0)
            continue;
        ++notifications;
        EXPECT_LT(event.child, rows) << event.type;
    }
    EXPECT_GT(notifications, 8);
    EXPECT_TRUE(childWarnings().isEmpty()) << childWarnings().join(QStringLiteral("\n")).toStdString();
}
