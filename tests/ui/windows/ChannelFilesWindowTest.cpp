// The channel-files window: sorting, pending uploads, the transfer footer and
// its speed, the buttons' rules, and uploads, downloads and deletions against
// the real server.
#include "WindowTestSupport.h"
#include "ui/windows/ChannelFilesTableModel.h"
#include "ui/windows/ChannelFilesViewController.h"
#include "ui/windows/ChannelFilesWindowController.h"
#include "ui/windows/TransferFooterText.h"
#include "ui/windows/WindowTableView.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QContextMenuEvent>
#include <QApplication>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// Channel 7 is fixed because the tests give the same number to updateActiveTransfers when they
// mean the channel on show; a call with 8 stands for another channel.
ChannelFile file(qint32 id, const QString &name, qint64 size, const QString &uploader = QStringLiteral("bob"))
{
    ChannelFile f;
    f.id = id;
    f.channelID = 7;
    f.name = name;
    f.size = size;
    f.uploader = uploader;
    return f;
}

// A transfer is an upload unless told otherwise, and an upload whose name is not among the listed
// files gets a pending row. The channel is not part of the value: updateActiveTransfers takes it
// as a separate argument.
FileTransferProgress transfer(qint32 id, const QString &name, qint64 done, qint64 total, bool isDownload = false)
{
    FileTransferProgress t;
    t.transferID = id;
    t.fileName = name;
    t.transferred = done;
    t.total = total;
    t.isDownload = isDownload;
    return t;
}

// Reads the cells through the model in row order, so the result shows the current sort and
// includes pending uploads after the listed files.
QStringList names(const ChannelFilesTableModel &model)
{
    QStringList list;
    for (int row = 0; row < model.rowCount(); ++row)
        list.append(model.index(row, ChannelFilesTableModel::name).data().toString());
    return list;
}

// A view with a null controller, so these tests need no server. The announcer is declared before
// the view because members are built in declaration order and destroyed in reverse: the view is
// handed the announcer in its constructor and must not outlive it.
struct View
{
    explicit View(const ConnectedServerSession &session) : view(session, nullptr, announcer)
    {
        // The view reads the time from the member, in milliseconds, so a test moves the clock by
        // adding to it instead of waiting.
        view.setClock([this] { return now; });
        view.show();
    }
    void select(int row) { view.tableView()->selectRow(row); }

    AccessibilityAnnouncer announcer;
    qint64 now = 1000;
    ChannelFilesViewController view;
};

} // namespace

TEST(ChannelFilesViewTest, SortsStablyByTheClickedColumnsInTurn)
{
    View v(sessionInChannelWithFiles(
        {file(1, "b.txt", 20, "Zed"), file(2, "A.txt", 10, "amy"), file(3, "c.txt", 10, "bob")}, {}));
    // Checks the model's signals and indexes at every change and aborts on the first
    // inconsistency, so a sort that moves rows without telling the table stops the test here.
    QAbstractItemModelTester tester(v.view.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(names(*v.view.model()), (QStringList{"b.txt", "A.txt", "c.txt"}));

    // The first click sorts ascending: the sizes 20, 10, 10 put the two ten-byte files first.
    v.view.sortByColumn(ChannelFilesTableModel::size);
    // Equal sizes keep the snapshot's order.
    EXPECT_EQ(names(*v.view.model()), (QStringList{"A.txt", "c.txt", "b.txt"}));
    // Three clicks build a two-level order. Name comes to the front, then size goes before it,
    // ascending, and the second click on size turns it to descending. Name stays behind as the
    // ascending tie-breaker, giving b.txt with 20, then A.txt and c.txt with 10 each.
    v.view.sortByColumn(ChannelFilesTableModel::name);
    v.view.sortByColumn(ChannelFilesTableModel::size);
    v.view.sortByColumn(ChannelFilesTableModel::size);
    // Descending size, equal sizes by the name chosen before, case ignored.
    EXPECT_EQ(names(*v.view.model()), (QStringList{"b.txt", "A.txt", "c.txt"}));
    using D = ChannelFilesViewController::SortDescriptor;
    EXPECT_EQ(v.view.sortDescriptors(), (QList<D>{{D::Key::size, false}, {D::Key::name, true}}));
    // The uploaders sort as amy, bob, Zed. Comparing case would put Zed first, since capitals come
    // before small letters in code order.
    v.view.sortByColumn(ChannelFilesTableModel::uploader);
    EXPECT_EQ(names(*v.view.model()), (QStringList{"A.txt", "c.txt", "b.txt"}));
}

// The header takes no keyboard focus: the table's context menu sorts, from
// Shift+F10 or the Menu key, and the new order is said.
TEST(ChannelFilesViewTest, TheTablesMenuSortsByEachColumnAndSaysTheNewOrder)
{
    View v(sessionInChannelWithFiles(
        {file(1, "b.txt", 20, "Zed"), file(2, "A.txt", 10, "amy"), file(3, "c.txt", 30, "bob")}, {}));
    QSignalSpy spoken(&v.announcer, &AccessibilityAnnouncer::announced);
    WindowTableView *table = v.view.tableView();
    table->setFocus();
    // Row 1 is A.txt in the unsorted list. It is made current here so that the last check can find
    // it again after all the sorts.
    table->setCurrentIndex(v.view.model()->index(1, 0));
    // Sends the event the keyboard would cause. sendEvent returns once the event is handled, so
    // the menu has to open without blocking for activePopupWidget to find it; with no popup the
    // cast gives null.
    const auto openMenu = [&]() -> QMenu * {
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(), table->mapToGlobal(QPoint()));
        QApplication::sendEvent(table, &event);
        return qobject_cast<QMenu *>(QApplication::activePopupWidget());
    };
    // Returns the item texts as they stood before the choice was made, so a check mark in the
    // result tells of the previous sort. The checks are EXPECT with an early return because ASSERT
    // needs a function returning void, and this one returns a list.
    const auto choose = [&](const char *key) {
        QMenu *menu = openMenu();
        EXPECT_NE(menu, nullptr);
        if (!menu)
            return QStringList();
        QStringList items;
        QAction *chosen = nullptr;
        for (QAction *item : menu->actions()) {
            items.append(item->text() + (item->isChecked() ? QStringLiteral(" (checked)") : QString()));
            if (item->text() == qtTrId(key))
                chosen = item;
        }
        EXPECT_NE(chosen, nullptr) << key;
        if (chosen)
            chosen->trigger();
        // Triggering an action from code leaves the menu open. It is closed so that the next call
        // meets a fresh popup with up-to-date check marks.
        menu->close();
        return items;
    };

    struct SortCase
    {
        const char *item;
        QStringList order;
        const char *spoken;
    };
    // The cases run in this order on one view and depend on each other: the first choice of a
    // column sorts ascending, the second reverses it. For sizes 20, 10 and 30 that is A, b, c and
    // then c, b, a. Moving or removing a case changes what the following ones should expect.
    const QList<SortCase> cases = {
        {"files.sort.size", {"A.txt", "b.txt", "c.txt"}, "files.sorted.size.ascending"},
        {"files.sort.size", {"c.txt", "b.txt", "A.txt"}, "files.sorted.size.descending"},
        {"files.sort.name", {"A.txt", "b.txt", "c.txt"}, "files.sorted.name.ascending"},
        {"files.sort.name", {"c.txt", "b.txt", "A.txt"}, "files.sorted.name.descending"},
        {"files.sort.uploader", {"A.txt", "c.txt", "b.txt"}, "files.sorted.uploader.ascending"},
        {"files.sort.uploader", {"b.txt", "c.txt", "A.txt"}, "files.sorted.uploader.descending"},
    };
    for (const SortCase &c : cases) {
        // Cleared before each choice, so the count below shows that one choice is announced
        // exactly once.
        spoken.clear();
        choose(c.item);
        EXPECT_EQ(names(*v.view.model()), c.order) << c.item;
        ASSERT_EQ(spoken.count(), 1) << c.item;
        EXPECT_EQ(spoken.first().first().toString(), qtTrId(c.spoken));
    }
    // The deciding column is the checked one; the menu has the three columns only.
    EXPECT_EQ(choose("files.sort.size"), (QStringList{qtTrId("files.sort.name"), qtTrId("files.sort.size"),
                                                      qtTrId("files.sort.uploader") + QStringLiteral(" (checked)")}));
    // The file under the keyboard stays the current one wherever it goes.
    EXPECT_EQ(v.view.model()->index(table->currentIndex().row(), 0).data().toString(), QStringLiteral("A.txt"));
}

TEST(ChannelFilesViewTest, SelectionFollowsItsFileAcrossSortsAndSnapshots)
{
    const QList<ChannelFile> files{file(1, "b", 1), file(2, "a", 2), file(3, "c", 3)};
    View v(sessionInChannelWithFiles(files, {}));
    // Row 0 is the file with id 1, named "b", as nothing is sorted yet.
    v.select(0);
    ASSERT_EQ(v.view.selectedFile()->id, 1);
    // By name the order is a, b, c, so id 1 moves from row 0 to row 1, and both the selection and
    // the current index have to go with it.
    v.view.sortByColumn(ChannelFilesTableModel::name);
    EXPECT_EQ(v.view.selectedFile()->id, 1);
    EXPECT_EQ(v.view.tableView()->currentIndex().row(), 1);
    // The snapshot drops "a", adds "0" and comes in another order than the rows, so the selected
    // file has to be found again by its id in the rebuilt list.
    v.view.update(sessionInChannelWithFiles({file(4, "0", 0), files.at(0), files.at(2)}, {}));
    EXPECT_EQ(v.view.selectedFile()->id, 1);
}

TEST(ChannelFilesViewTest, PendingUploadsComeLastAndBringTheTableBack)
{
    View v(sessionInChannelWithFiles({}, {}));
    // isHidden asks whether the widget itself was hidden, whereas isVisible would also depend on
    // its parents being shown.
    EXPECT_FALSE(v.view.emptyLabel()->isHidden());
    EXPECT_TRUE(v.view.tableView()->isHidden());

    // The upload alone is enough to bring the table back, although the channel has no file yet.
    v.view.update(sessionInChannelWithFiles({}, {transfer(5, "new.ogg", 0, 100)}));
    EXPECT_TRUE(v.view.emptyLabel()->isHidden());
    EXPECT_FALSE(v.view.tableView()->isHidden());
    EXPECT_EQ(names(*v.view.model()), QStringList{"new.ogg"});
    EXPECT_EQ(v.view.model()->index(0, 0).data(Qt::AccessibleTextRole).toString(),
              qtTrId("files.row.pendingUpload").arg(QStringLiteral("new.ogg")));

    // A file of the same name already listed: no pending row, but the footer shows it.
    v.view.update(sessionInChannelWithFiles({file(1, "z.ogg", 5)},
                                            {transfer(6, "z.ogg", 0, 100), transfer(5, "new.ogg", 0, 100)}));
    // Transfer 6 shares its name with a listed file and so adds no row; transfer 5 has no such
    // file and comes after the listed ones.
    EXPECT_EQ(names(*v.view.model()), (QStringList{"z.ogg", "new.ogg"}));
    // The footer shows the first transfer of the list, 6, whether or not it has a pending row.
    EXPECT_FALSE(v.view.transferFooterView()->isHidden());
    EXPECT_TRUE(v.view.transferNameLabel()->text().endsWith(QStringLiteral("z.ogg")));

    // The pending row: no download, no delete, Return does nothing.
    v.select(1);
    EXPECT_FALSE(v.view.downloadButton()->isEnabled());
    EXPECT_FALSE(v.view.deleteButton()->isEnabled());
    QTest::keyClick(v.view.tableView(), Qt::Key_Return);
    EXPECT_EQ(openDialog<QFileDialog>(&v.view), nullptr);
}

// Progress reloads only the rows it changes; a new file reloads the table.
TEST(ChannelFilesViewTest, ProgressChangesRowsWithoutResettingTheTable)
{
    // Row 0 is the listed file and row 1 the pending upload, which is the row the change signal
    // has to name below.
    View v(sessionInChannelWithFiles({file(1, "a", 1)}, {transfer(5, "up.ogg", 0, 100)}));
    QSignalSpy resets(v.view.model(), &QAbstractItemModel::modelReset);
    QSignalSpy changes(v.view.model(), &QAbstractItemModel::dataChanged);
    // The channel number must match the session's for the progress to be taken in.
    v.view.updateActiveTransfers({transfer(5, "up.ogg", 50, 100)}, 7);
    EXPECT_EQ(resets.size(), 0);
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.first().at(0).toModelIndex().row(), 1);
    // Same rows, same content: nothing.
    v.view.update(v.view.session());
    EXPECT_EQ(changes.size(), 1);
    // A second file goes in before the pending row, so the set of rows differs and one reset is
    // expected in place of a row change.
    v.view.update(sessionInChannelWithFiles({file(1, "a", 1), file(2, "b", 1)}, {transfer(5, "up.ogg", 50, 100)}));
    EXPECT_EQ(resets.size(), 1);
    // Another channel's transfers change nothing.
    v.view.updateActiveTransfers({}, 8);
    // The empty list came with channel 8. Had the number not been compared, it would have cleared
    // channel 7's transfer.
    EXPECT_EQ(v.view.session().activeTransfers.size(), 1);
}

TEST(ChannelFilesViewTest, DeleteNeedsAdministratorOperatorOrTheExactUploader)
{
    // Both flags are off in the first three cases, where the uploader's name decides and "Ann" is
    // not "ann". In the last two, either flag alone allows deleting bob's file.
    const struct
    {
        const char *me;
        bool admin;
        bool op;
        const char *uploader;
        bool canDelete;
    } cases[] = {{"ann", false, false, "ann", true}, {"ann", false, false, "Ann", false},
                 {"ann", false, false, "bob", false}, {"ann", true, false, "bob", true},
                 {"ann", false, true, "bob", true}};
    for (const auto &c : cases) {
        View v(sessionInChannelWithFiles({file(1, "a", 1, QString::fromLatin1(c.uploader))}, {},
                                         QString::fromLatin1(c.me), c.admin, c.op));
        // No row is selected yet, so there is nothing to download.
        EXPECT_FALSE(v.view.downloadButton()->isEnabled());
        v.select(0);
        EXPECT_TRUE(v.view.downloadButton()->isEnabled());
        EXPECT_EQ(v.view.deleteButton()->isEnabled(), c.canDelete) << c.uploader;
    }
    ConnectedServerSession outside = sessionInChannelWithFiles({}, {});
    // Channel 0 means being in no channel, which leaves an upload without a destination.
    outside.currentChannelID = 0;
    View v(outside);
    EXPECT_FALSE(v.view.uploadButton()->isEnabled());
}

// The window opens with its table focused: the row the keys are on is the
// selected one, so Download and Return take the file just heard.
TEST(ChannelFilesViewTest, TheRowTheKeysAreOnIsTheSelectedFile)
{
    View v(sessionInChannelWithFiles({file(1, "b", 1), file(2, "a", 2), file(3, "c", 3)}, {}));
    // A widget has keyboard focus only while its window is active, so the focus check below must
    // wait for the activation.
    QApplication::setActiveWindow(&v.view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&v.view));
    ASSERT_TRUE(v.view.tableView()->hasFocus());
    EXPECT_EQ(v.view.tableView()->currentIndex().row(), 0);
    ASSERT_TRUE(v.view.selectedFile());
    EXPECT_EQ(v.view.selectedFile()->id, v.view.model()->fileAt(0)->id);
    EXPECT_TRUE(v.view.downloadButton()->isEnabled());

    // In a plain QTableView, End goes to the last column of the current row. Here it must reach
    // the last row and Home the first, each taking the selection along.
    QTest::keyClick(v.view.tableView(), Qt::Key_End);
    EXPECT_EQ(v.view.selectedFile()->id, v.view.model()->fileAt(2)->id);
    QTest::keyClick(v.view.tableView(), Qt::Key_Home);
    EXPECT_EQ(v.view.selectedFile()->id, v.view.model()->fileAt(0)->id);
}

TEST(ChannelFilesViewTest, FooterMeasuresSpeedOverThreeQuarterSecondSpans)
{
    // 1000 of 11000 bytes is 9.09 percent, which the bar shows as 9.
    View v(sessionInChannelWithFiles({}, {transfer(5, "up.ogg", 1000, 11000)}));
    QPushButton *cancel = v.view.transferCancelButton();
    // A new transfer starts at zero speed and no remaining time.
    EXPECT_EQ(v.view.transferProgressBar()->value(), 9);
    EXPECT_TRUE(v.view.transferStatsLabel()->text().contains(TransferFooterText::bytes(0) + QStringLiteral("/s")));
    EXPECT_FALSE(cancel->accessibleDescription().contains(QStringLiteral("restantes")));

    // Half a second is less than the 750 ms span, so the speed stays at zero although 2000 more
    // bytes have come.
    v.now += 500;
    v.view.updateActiveTransfers({transfer(5, "up.ogg", 3000, 11000)}, 7);
    EXPECT_TRUE(v.view.transferStatsLabel()->text().contains(TransferFooterText::bytes(0) + QStringLiteral("/s")));
    v.now += 500; // one second after the first sample: 5000 bytes in 1 s
    // The span still counts from the first sample, since the update at 500 ms was too early to
    // replace it: 6000 - 1000 bytes in one second. Measured from that middle update it would be
    // 3000 bytes in half a second, or 6000 per second. The 5000 bytes left then take one second.
    v.view.updateActiveTransfers({transfer(5, "up.ogg", 6000, 11000)}, 7);
    EXPECT_TRUE(v.view.transferStatsLabel()->text().contains(TransferFooterText::bytes(5000) + QStringLiteral("/s")));
    const QString spoken = cancel->accessibleDescription();
    EXPECT_EQ(spoken, TransferFooterText::accessibleLine(transfer(5, "up.ogg", 6000, 11000), 5000));
    EXPECT_TRUE(spoken.endsWith(QStringLiteral("1s restantes"))) << spoken.toStdString();
    EXPECT_TRUE(spoken.contains(QStringLiteral(" sur ")));
    EXPECT_TRUE(spoken.contains(QStringLiteral(" par seconde")));
    // The changing progress is in the button's description; its name stays the plain action.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(cancel)->text(QAccessible::Name),
              qtTrId("files.transfer.cancel"));
}

TEST(ChannelFilesViewTest, PercentAndRemainingTime)
{
    // An unknown or zero total gives 0 instead of a division by zero.
    EXPECT_EQ(TransferFooterText::percent(transfer(1, "x", 10, 0)), 0);
    // More bytes than the total are held at 100, while 999 of 1000, or 99.9 percent, is cut down
    // to 99 so that 100 is not shown too early.
    EXPECT_EQ(TransferFooterText::percent(transfer(1, "x", 150, 100)), 100);
    EXPECT_EQ(TransferFooterText::percent(transfer(1, "x", 999, 1000)), 99);
    // No estimate when nothing is left to transfer, nor at zero speed, where the division would
    // have no answer.
    EXPECT_FALSE(TransferFooterText::remainingSeconds(transfer(1, "x", 100, 100), 10));
    EXPECT_FALSE(TransferFooterText::remainingSeconds(transfer(1, "x", 10, 100), 0));
    // Units that are zero are left out: 3600 gives "1h", while 3900 is one hour and 300 seconds,
    // hence "1h 5m".
    const struct
    {
        double seconds;
        const char *text;
    } times[] = {{45, "45s"}, {60, "1m"}, {200, "3m 20s"}, {3600, "1h"}, {3900, "1h 5m"}};
    for (const auto &t : times)
        EXPECT_EQ(TransferFooterText::formatRemaining(t.seconds), QString::fromLatin1(t.text)) << t.seconds;
}

TEST(ChannelFilesViewTest, CancelShowsTheNextTransferAtOnce)
{
    // The footer starts with the first of the two. Each cancel must move it on at once, without
    // waiting for the transfer to leave the list, so the view has to remember the cancelled ids:
    // the later update still brings both, with progress.
    View v(sessionInChannelWithFiles({}, {transfer(5, "one", 1, 10, true), transfer(6, "two", 1, 10)}));
    EXPECT_TRUE(v.view.transferNameLabel()->text().endsWith(QStringLiteral(" : one")));
    v.view.cancelActiveTransfer();
    EXPECT_TRUE(v.view.transferNameLabel()->text().endsWith(QStringLiteral(" : two")));
    v.view.cancelActiveTransfer();
    EXPECT_TRUE(v.view.transferFooterView()->isHidden());
    // Still listed: still out of the footer.
    v.view.updateActiveTransfers({transfer(5, "one", 2, 10, true), transfer(6, "two", 2, 10)}, 7);
    EXPECT_TRUE(v.view.transferFooterView()->isHidden());
}

TEST(ChannelFilesViewTest, DownloadNamesAreSafeBaseNames)
{
    // The name is what follows the last slash or backslash, without control characters and without
    // leading dots and spaces, even alternating ones as in ". .profile". If nothing remains, it is
    // "file". The literal with control characters is split in two because "\x1fb" would read the b
    // as another hexadecimal digit.
    const struct
    {
        const char *server;
        const char *suggested;
    } cases[] = {{"song.ogg", "song.ogg"},       {"../../etc/passwd", "passwd"}, {"dir\\sub\\x.txt", "x.txt"},
                 {".bashrc", "bashrc"},          {"...", "file"},            {"a\x01\x1f" "b.txt", "ab.txt"},
                 {"/", "file"},                  {" .hidden ", "hidden"},    {". .profile", "profile"}};
    for (const auto &c : cases)
        EXPECT_EQ(ChannelFilesViewController::suggestedDownloadName(QString::fromLatin1(c.server)),
                  QString::fromLatin1(c.suggested))
            << c.server;
}

// The screen reader meets one element per row, named by the whole row.
TEST(ChannelFilesViewTest, EveryRowIsOneNamedAccessibleElement)
{
    // The listed file is named by its name, then each further column with its title; 2048 bytes
    // read as 2.0 Ko. The pending upload has a sentence of its own.
    View v(sessionInChannelWithFiles({file(1, "song.ogg", 2048, "bob")}, {transfer(5, "new.ogg", 0, 100)}));
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(v.view.tableView());
    ASSERT_NE(table, nullptr);
    // Two rows make two children: neither the cells nor the header count as elements.
    ASSERT_EQ(table->childCount(), 2);
    EXPECT_EQ(table->child(0)->text(QAccessible::Name),
              QStringLiteral("song.ogg, %1: 2.0 Ko, %2: bob").arg(qtTrId("files.column.size"),
                                                                qtTrId("files.column.uploader")));
    EXPECT_EQ(table->child(1)->text(QAccessible::Name), qtTrId("files.row.pendingUpload").arg("new.ogg"));
}

TEST(ChannelFilesViewTest, TabReachesEveryControlAndTheFooterCancel)
{
    // Tab skips disabled and hidden controls, so everything has to be available: the administrator
    // flag and the selected row enable Download and Delete, and the transfer brings up the footer.
    // It bears the listed file's name and so adds no row.
    View v(sessionInChannelWithFiles({file(1, "a", 1)}, {transfer(5, "a", 0, 1)}, QStringLiteral("ann"), true));
    v.select(0);
    EXPECT_EQ(nextTabStop(v.view.tableView()), v.view.uploadButton());
    EXPECT_EQ(nextTabStop(v.view.uploadButton()), v.view.downloadButton());
    EXPECT_EQ(nextTabStop(v.view.downloadButton()), v.view.deleteButton());
    EXPECT_EQ(nextTabStop(v.view.deleteButton()), v.view.transferCancelButton());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(v.view.tableView())->text(QAccessible::Name),
              qtTrId("files.table.accessibilityLabel"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(v.view.uploadButton())->text(QAccessible::Name),
              qtTrId("files.action.upload.accessibilityLabel"));
}

// Runs the window against a real connection. The fixture's routing passes sessions, transfer
// progress and results on to the view, as long as the view exists: the QPointer becomes null when
// it is destroyed, and each hook checks it.
class ChannelFilesServerTest : public WindowFixture
{
protected:
    // Call this after a session has arrived, since the view starts from the last one received. The
    // hooks are set before the window is presented, so later updates reach it.
    void open()
    {
        m_view = new ChannelFilesViewController(m_routing->last(), m_controller.get(), m_announcer);
        m_window = std::make_unique<ChannelFilesWindowController>(m_view);
        routing().onSession = [this](const ConnectedServerSession &session) {
            if (m_view)
                m_view->update(session);
        };
        routing().onTransfers = [this](const QList<FileTransferProgress> &transfers, qint32 channelID) {
            if (m_view) {
                m_view->updateActiveTransfers(transfers, channelID);
                m_sawFooter = m_sawFooter || !m_view->transferFooterView()->isHidden();
            }
        };
        routing().onTransferFinished = [this](const QString &name, bool isDownload, bool success) {
            if (m_view)
                m_view->announceTransferResult(name, isDownload, success);
        };
        m_window->present(true);
    }

    void TearDown() override
    {
        // The hooks capture this fixture and go first, then the window, and the base class last,
        // so that nothing arriving during the shutdown is passed to a view being destroyed.
        routing().onSession = nullptr;
        routing().onTransfers = nullptr;
        routing().onTransferFinished = nullptr;
        m_window.reset();
        WindowFixture::TearDown();
    }

    QString writeFile(const QString &name, qsizetype size)
    {
        QByteArray content(size, '\0');
        // The bytes run 0, 13, 26 and so on, wrapping at 251 (i = 20 gives 260 % 251 = 9). The
        // pattern repeats every 251 bytes, which does not line up with blocks of a power of two,
        // so a lost or swapped block shows in the comparison.
        for (qsizetype i = 0; i < content.size(); ++i)
            content[i] = char(i * 13 % 251);
        const QString path = m_dir.filePath(name);
        // The file is flushed and closed when this object goes out of scope on return, so the
        // caller gets the path of a complete file.
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content);
        return path;
    }

    QFileDialog *fileDialog() { return waitForDialog<QFileDialog>(m_view); }

    QPointer<ChannelFilesViewController> m_view;
    std::unique_ptr<ChannelFilesWindowController> m_window;
    bool m_sawFooter = false;
};

TEST_F(ChannelFilesServerTest, UploadsDownloadsByteIdenticalAndDeletes)
{
    connectAs(QStringLiteral("admin"), QStringLiteral("adminpw"), QStringLiteral("/Lobby/"));
    // Logging in and joining are separate steps; until the channel number is above 0 the window
    // would open on no channel.
    ASSERT_TRUE(waitForSession([](const ConnectedServerSession &s) { return s.currentChannelID > 0; }));
    open();
    EXPECT_EQ(m_window->windowTitle(), qtTrId("files.window.title") + QStringLiteral(" — Lobby"));
    SpeechLog log;

    const QString local = writeFile(QStringLiteral("upload.bin"), 16 * 1024 * 1024);
    m_view->promptUpload();
    QFileDialog *open = fileDialog();
    ASSERT_NE(open, nullptr);
    open->selectFile(local);
    // QFileDialog makes accept protected, while QDialog has it public. The call is virtual, so the
    // file dialog's own version still runs.
    static_cast<QDialog *>(open)->accept();
    EXPECT_TRUE(heard(log, qtTrId("files.transfer.uploadStarted").arg(QStringLiteral("upload.bin"))));
    ASSERT_TRUE(waitUntil([&] { return m_view->model()->files().size() == 1; }, 60000));
    EXPECT_TRUE(heard(log, qtTrId("files.transfer.uploaded").arg(QStringLiteral("upload.bin")), 60000));
    ASSERT_TRUE(waitUntil([&] { return m_view->transferFooterView()->isHidden(); }));
    EXPECT_EQ(m_view->model()->files().first().size, 16 * 1024 * 1024);

    // The same name again: the server refuses, and no start is spoken.
    log.mark();
    // Forgets the first upload's announcements, or the check that no start was spoken would find
    // the earlier one.
    m_announced.clear();
    m_view->promptUpload();
    open = fileDialog();
    ASSERT_NE(open, nullptr);
    open->selectFile(local);
    static_cast<QDialog *>(open)->accept();
    QMessageBox *refused = waitForDialog<QMessageBox>(m_view, 10000);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->text(), qtTrId("connectedServer.action.error.title"));
    EXPECT_FALSE(m_announced.contains(qtTrId("files.transfer.uploadStarted").arg(QStringLiteral("upload.bin"))));
    // Closed so that the wait for the delete question further down does not meet this box.
    refused->accept();

    // Download: Return on the row, the dialog suggests the file's name.
    m_view->tableView()->selectRow(0);
    m_view->tableView()->setFocus();
    QTest::keyClick(m_view->tableView(), Qt::Key_Return);
    QFileDialog *save = fileDialog();
    ASSERT_NE(save, nullptr);
    ASSERT_FALSE(save->selectedFiles().isEmpty());
    EXPECT_EQ(QFileInfo(save->selectedFiles().first()).fileName(), QStringLiteral("upload.bin"));
    // Saved under another name in the same folder, so the original stays there to compare with.
    const QString target = m_dir.filePath(QStringLiteral("copy.bin"));
    save->selectFile(target);
    static_cast<QDialog *>(save)->accept();
    EXPECT_TRUE(heard(log, qtTrId("files.transfer.downloadStarted").arg(QStringLiteral("upload.bin"))));
    EXPECT_TRUE(heard(log, qtTrId("files.transfer.downloaded").arg(QStringLiteral("upload.bin")), 60000));
    QFile original(local);
    QFile copy(target);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    // Waits for the full size before reading, as a copy still being written would compare as
    // different.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(target).size() == original.size(); }));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    // Compared inside EXPECT_TRUE so that a failure does not print 16 MiB of bytes twice.
    EXPECT_TRUE(copy.readAll() == original.readAll());

    // Delete, from the Delete key, after the question.
    QTest::keyClick(m_view->tableView(), Qt::Key_Delete);
    QMessageBox *question = waitForDialog<QMessageBox>(m_view);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(), qtTrId("files.delete.title").arg(QStringLiteral("upload.bin")));
    buttonTitled(question, qtTrId("files.delete.confirm"))->click();
    // The row goes when the server's new list arrives, and the table then gives way to the empty
    // label.
    ASSERT_TRUE(waitUntil([&] { return m_view->model()->rowCount() == 0; }));
    EXPECT_FALSE(m_view->emptyLabel()->isHidden());
}

// A plain user may delete only their own files; a transfer the user cancels
// ends as failed and leaves the footer.
TEST_F(ChannelFilesServerTest, PlainUserUploadsAndCancelsADownload)
{
    connectAs(QStringLiteral("ann"), QStringLiteral("annpw"), QStringLiteral("/Lobby/"));
    ASSERT_TRUE(waitForSession([](const ConnectedServerSession &s) { return s.currentChannelID > 0; }));
    open();
    const QString local = writeFile(QStringLiteral("big.bin"), 48 * 1024 * 1024);
    // The completion brings an error if there is one, so false means the upload was accepted. Its
    // end is reported separately, through finishedTransfers.
    ASSERT_FALSE(runAndWait([&](TeamTalkConnectionController::Completion c) {
        m_controller->sendFile(m_routing->last().currentChannelID, local, std::move(c));
    }));
    ASSERT_TRUE(waitUntil([&] { return m_view->model()->files().size() == 1; }, 60000));
    m_view->tableView()->selectRow(0);
    // Ann is neither administrator nor operator here; Delete is on because she uploaded the file.
    EXPECT_TRUE(m_view->deleteButton()->isEnabled());
    // The upload has to be over before the download starts: one finished transfer now means that a
    // count of two later marks the end of the download.
    ASSERT_TRUE(waitUntil([&] { return m_routing->finishedTransfers.size() == 1; }, 60000));

    const ChannelFile remote = m_view->model()->files().first();
    ASSERT_FALSE(runAndWait([&](TeamTalkConnectionController::Completion c) {
        m_controller->receiveFile(remote.channelID, remote.id, m_dir.filePath(QStringLiteral("part.bin")),
                                  std::move(c));
    }));
    // Cancel from the footer as soon as it shows, unless the copy was quicker.
    waitUntil([&] { return !m_view->transferFooterView()->isHidden() || m_routing->finishedTransfers.size() == 2; });
    if (!m_view->transferFooterView()->isHidden()) {
        // The footer must disappear with the click itself, before the server side reports the end
        // of the transfer.
        m_view->transferCancelButton()->click();
        EXPECT_TRUE(m_view->transferFooterView()->isHidden());
    }
    // A cancelled transfer is counted as finished too, so the count reaches two whether the cancel
    // or the copy came first.
    ASSERT_TRUE(waitUntil([&] { return m_routing->finishedTransfers.size() == 2; }, 60000));
    EXPECT_TRUE(m_view->transferFooterView()->isHidden());
}
