// The connected view gives its room to its panes as a user needs it: the
// tree first, three rows in each pane at its smallest in any font, the
// divisions the user moved kept; and the other windows spend spare width on
// the text that is cut and show a few rows or fields at their smallest.
#include "WindowLayoutChecks.h"
#include "WindowLayoutFixture.h"

#include "settings/SavedServerStore.h"
#include "support/SettleLayouts.h"
#include "ui/common/HeadingLabel.h"
#include "ui/common/MeasuredRowsTableView.h"
#include "ui/main/ConnectedServerOutlineView.h"
#include "ui/main/ConnectedServerViewController.h"
#include "ui/main/SavedServerEditorWindowController.h"
#include "ui/main/SavedServersWindowController.h"
#include "ui/main/ServerTreeModel.h"
#include "ui/preferences/PreferencesContainerViewController.h"
#include "ui/preferences/PreferencesWindowController.h"
#include "ui/windows/AccountsTableModel.h"
#include "ui/windows/BannedUsersWindowController.h"
#include "ui/windows/BansTableModel.h"
#include "ui/windows/ChannelFilesWindowController.h"
#include "ui/windows/PrivateConversationsModel.h"
#include "ui/windows/PrivateMessagesViewController.h"
#include "ui/windows/PrivateMessagesWindowController.h"
#include "ui/windows/SecondaryWindowController.h"
#include "ui/windows/StatsViewController.h"
#include "ui/windows/TableTextFit.h"
#include "ui/windows/UserAccountFormViewController.h"
#include "ui/windows/UserAccountsWindowController.h"
#include "ui/windows/UserInfoWindowController.h"
#include "ui/windows/WindowTableView.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QHeaderView>
#include <QImage>
#include <QLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSplitter>
#include <QSplitterHandle>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QTreeView>

namespace {

// A field's text stands whole within it (a field keeps 2 px either side of its text).
bool textFits(const QLineEdit *field)
{
    const QRect area = field->contentsRect().marginsRemoved(field->textMargins());
    return field->fontMetrics().horizontalAdvance(field->text()) <= area.width() - 4;
}

// Spare width goes where text is cut: while one column of a table cuts its
// content, no other column is wider than its own content.
QStringList misspentColumns(QWidget *window)
{
    QStringList faults;
    for (QTableView *view : window->findChildren<QTableView *>()) {
        QHeaderView *header = view->horizontalHeader();
        if (!shown(view, window) || !header->isVisible() || !view->model())
            continue;
        QStringList cut, roomy;
        for (int column = 0; column < header->count(); ++column) {
            if (header->isSectionHidden(column))
                continue;
            const int need =
                qMax(static_cast<QAbstractItemView *>(view)->sizeHintForColumn(column), header->sectionSizeHint(column));
            const QString name = view->model()->headerData(column, Qt::Horizontal).toString();
            const QString width = QStringLiteral("\"%1\" %2 px for %3").arg(name).arg(header->sectionSize(column)).arg(need);
            if (header->sectionSize(column) < need)
                cut.append(width);
            else if (header->sectionSize(column) > need + 2)
                roomy.append(width);
        }
        if (!cut.isEmpty() && !roomy.isEmpty())
            faults.append(describe(view) + QStringLiteral(": cuts ") + cut.join(QStringLiteral(", ")) +
                          QStringLiteral(" while ") + roomy.join(QStringLiteral(", ")) + QStringLiteral(" has room"));
    }
    return faults;
}

// Connected as an administrator in the lobby with two peers, a chat line and
// two private messages.
class WindowRoomTest : public WindowLayoutFixture
{
protected:
    void SetUp() override
    {
        WindowLayoutFixture::SetUp();
        launch();
    }

    void connectWithPeers()
    {
        const SavedServerRecord admin =
            saveServer(QStringLiteral("admin"), QStringLiteral("adminpw"), QStringLiteral("/Lobby/"));
        ASSERT_TRUE(connectAs(admin, QStringLiteral("adminpw")));
        m_bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bobby"));
        m_ann = peer(QStringLiteral("ann"), QStringLiteral("annpw"), QStringLiteral("Ann"));
        ASSERT_TRUE(m_bob->joinPath(QStringLiteral("/Lobby/")));
        ASSERT_TRUE(m_ann->joinPath(QStringLiteral("/Lobby/")));
        ASSERT_TRUE(waitForHandledSession([](const ConnectedServerSession &s) {
            return AppDelegate::flattenedUsers(s.rootChannels).size() == 3;
        }));
        m_lobbyID = delegate().connectionController().sessionSnapshot()->currentChannelID;
        ASSERT_TRUE(m_bob->sendText(MSGTYPE_CHANNEL, 0, m_lobbyID, QStringLiteral("Hello everybody.")));
        ASSERT_TRUE(m_bob->sendText(MSGTYPE_USER, m_bob->userIDByName(QStringLiteral("admin")), 0,
                                    QStringLiteral("A word in private")));
        ASSERT_TRUE(m_ann->sendText(MSGTYPE_USER, m_ann->userIDByName(QStringLiteral("admin")), 0,
                                    QStringLiteral("Are you coming to the meeting?")));
        ASSERT_TRUE(waitForHandledSession([](const ConnectedServerSession &s) {
            return !s.channelChatHistory.isEmpty() && s.privateConversations.size() == 2;
        }));
    }

    // A screen tall enough for three rows in each pane at every font these
    // tests set: the panes give up rows only on a screen without room.
    void onATallScreen()
    {
        delegate().savedServersWindowController()->setAvailableAreaProvider([] { return QRect(0, 0, 1280, 1600); });
    }

    // How many rows the connected view's tree, chat and history show from their top.
    struct Shown
    {
        int tree, chat, history;
    };
    Shown shownAt(const QSize &size)
    {
        QWidget *window = delegate().savedServersWindowController();
        ConnectedServerViewController *view = delegate().connectedServerViewController();
        const QList<QAbstractItemView *> lists{view->outlineView(), view->chatTableView(), view->historyTableView()};
        window->resize(size);
        settleLayouts(window);
        for (QAbstractItemView *list : lists)
            list->scrollToTop();
        settleLayouts(window);
        return Shown{rowsShown(lists[0]), rowsShown(lists[1]), rowsShown(lists[2])};
    }

    std::unique_ptr<PeerClient> m_bob;
    std::unique_ptr<PeerClient> m_ann;
    qint32 m_lobbyID = 0;
};

TEST_F(WindowRoomTest, ConnectedViewGivesItsHeightToTheTreeFirstAndKeepsThreeRowsInEachPane)
{
    connectWithPeers();
    onATallScreen();
    QWidget *window = delegate().savedServersWindowController();
    ConnectedServerViewController *view = delegate().connectedServerViewController();
    ASSERT_NE(view, nullptr);
    QAbstractItemView *tree = view->outlineView();
    window->show();

    // A 1366×768 screen, and one with a panel: the window takes most of the
    // height and still fits with its frame.
    for (const QRect &screen : {QRect(0, 0, 1366, 768), QRect(0, 32, 1366, 736)}) {
        const QSize size = SavedServersWindowController::defaultContentSizeOn(screen);
        EXPECT_LE(size.height(), screen.height() - 40) << screen.height();
        EXPECT_GE(size.height(), qMin(700, screen.height() - 60)) << screen.height();
    }

    const Shown smallest = shownAt(QSize(1, 1));
    save(window, QStringLiteral("room connected smallest"));
    EXPECT_GE(smallest.tree, 3);
    EXPECT_GE(smallest.chat, 3);
    EXPECT_GE(smallest.history, 3);

    const Shown standard = shownAt(SavedServersWindowController::defaultContentSizeOn(QRect(0, 32, 1366, 736)));
    save(window, QStringLiteral("room connected default"));
    int treeRows = 0;
    for (QModelIndex index = tree->model()->index(0, 0); index.isValid(); index = rowBelow(tree, index))
        ++treeRows;
    // The tree first: it shows every row it has before the chat and the
    // history get more than at the smallest.
    EXPECT_GE(standard.tree, treeRows);
    EXPECT_GT(standard.tree, smallest.tree);
    EXPECT_GE(standard.chat, smallest.chat);
    EXPECT_GE(standard.history, smallest.history);

    // Maximised, the tree shows all its rows, the chat and the history have
    // more than at the smallest, and the sliders keep a readable length.
    const Shown large = shownAt(QSize(1366, 740));
    save(window, QStringLiteral("room connected large"));
    EXPECT_GE(large.tree, treeRows);
    EXPECT_GT(large.chat + large.history, smallest.chat + smallest.history);
    const QList<QSlider *> sliders = view->findChildren<QSlider *>();
    ASSERT_EQ(sliders.size(), 2);
    for (const QSlider *slider : sliders) {
        EXPECT_LE(slider->width(), 400);
        EXPECT_GE(slider->width(), 120);
    }
}

// At its smallest the tree shows three rows whatever they are: with the
// server's own channel and the Lobby both showing a topic, the two tallest
// rows the tree has, and a user below them. The chat and the history keep
// their three rows, and nothing overlaps.
TEST_F(WindowRoomTest, ConnectedViewAtItsSmallestShowsThreeTreeRowsOfAnyHeight)
{
    connectWithPeers();
    onATallScreen();
    TeamTalkConnectionController &controller = delegate().connectionController();
    const qint32 rootID = controller.sessionSnapshot()->rootChannels.first().id;
    const std::optional<ChannelInfo> root = controller.channelInfo(rootID);
    ASSERT_TRUE(root.has_value());
    ChannelProperties properties;
    properties.name = root->name;
    properties.topic = QStringLiteral("Welcome to the server");
    properties.isPermanent = root->isPermanent;
    bool updated = false;
    controller.updateChannel(rootID, properties, [&](const std::optional<TeamTalkConnectionError> &error) {
        EXPECT_FALSE(error.has_value());
        updated = true;
    });
    ASSERT_TRUE(waitUntil([&] { return updated; }));
    ASSERT_TRUE(waitForHandledSession([](const ConnectedServerSession &s) {
        return s.rootChannels.first().topic == QStringLiteral("Welcome to the server");
    }));
    QWidget *window = delegate().savedServersWindowController();
    window->show();

    const Shown smallest = shownAt(QSize(1, 1));
    save(window, QStringLiteral("room connected smallest with topics"));
    EXPECT_GE(smallest.tree, 3);
    EXPECT_GE(smallest.chat, 3);
    EXPECT_GE(smallest.history, 3);
    for (const QString &fault : layoutFaults(window, {}))
        ADD_FAILURE() << fault.toStdString();
}

// Rows of the list whose text is drawn beyond the row: cut at its edges, or
// set over the rows beside it. Each row is drawn alone, as the list draws it,
// with a row's height of room above and below it; a channel's row with its
// topic shows both lines.
QStringList rowsDrawnBeyondThemselves(QAbstractItemView *view)
{
    QStringList faults;
    for (QModelIndex index = view->model()->index(0, 0, view->rootIndex()); index.isValid();
         index = rowBelow(view, index)) {
        const QRect row = view->visualRect(index);
        if (row.isEmpty())
            continue;
        QImage image(row.width(), 3 * row.height(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QStyleOptionViewItem option;
        // As the list sets up each row it draws.
        option.initFrom(view);
        option.widget = view;
        option.font = view->font();
        const int icon = view->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view);
        option.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(icon, icon);
        option.decorationPosition = QStyleOptionViewItem::Left;
        option.decorationAlignment = Qt::AlignCenter;
        option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        option.textElideMode = view->textElideMode();
        // A list that selects whole rows gives the text the row's whole width.
        option.showDecorationSelected = view->selectionBehavior() == QAbstractItemView::SelectRows ||
                                        view->style()->styleHint(QStyle::SH_ItemView_ShowDecorationSelected,
                                                                 nullptr, view);
        option.rect = QRect(0, row.height(), row.width(), row.height());
        option.state &= ~(QStyle::State_HasFocus | QStyle::State_Selected | QStyle::State_MouseOver);
        {
            QPainter painter(&image);
            view->itemDelegateForIndex(index)->paint(&painter, option, index);
        }
        // The lines of the image that the row has drawn on.
        int top = -1;
        int bottom = -1;
        for (int y = 0; y < image.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            if (std::any_of(line, line + image.width(), [](QRgb pixel) { return qAlpha(pixel) > 0; })) {
                top = top < 0 ? y : top;
                bottom = y;
            }
        }
        const QString name = describe(view) + QStringLiteral(": the row \"%1\"").arg(index.data().toString());
        const bool withTopic = !index.data(ServerTreeModel::TopicRole).toString().isEmpty();
        if (top < 0)
            faults.append(name + QStringLiteral(" shows nothing"));
        else if (top < row.height() || bottom >= 2 * row.height())
            faults.append(name + QStringLiteral(" of %1 px is drawn %2 px beyond its edges")
                                     .arg(row.height())
                                     .arg(std::max(row.height() - top, bottom + 1 - 2 * row.height())));
        else if (withTopic && bottom - top + 1 <= QFontMetrics(option.font).height())
            faults.append(name + QStringLiteral(" shows one line, not its topic below its name"));
    }
    return faults;
}

// In a larger application font, as a low-vision user sets the desktop's text
// scaling, the connected view at its smallest still shows three whole rows in
// each pane (the history's first entry, the connection's, fills a line at the
// default font and takes two where the width does not grow with the font),
// squeezes no label, shows the message field's placeholder whole, overlaps
// nothing and starts both gain sliders level. So it does when built in that
// font, as a new connection builds it, and when the font then grows or
// shrinks while it is shown.
TEST_F(WindowRoomTest, ConnectedViewAtItsSmallestStaysWholeInALargerFont)
{
    connectWithPeers();
    onATallScreen();
    QWidget *window = delegate().savedServersWindowController();
    window->show();
    const QFont original = QApplication::font();
    const auto restore = qScopeGuard([original] { QApplication::setFont(original); });
    const auto setScale = [&original, window](double scale) {
        QFont font = original;
        font.setPointSizeF(original.pointSizeF() * scale);
        QApplication::setFont(font);
        // The window's least size follows once its layout has.
        settleLayouts(window);
    };
    const auto checkSmallest = [&](const std::string &where) {
        const Shown smallest = shownAt(QSize(1, 1));
        save(window, QString::fromStdString("room connected smallest " + where));
        const std::string at = where + ", " + std::to_string(window->width()) + "x" +
                               std::to_string(window->height()) + " px";
        EXPECT_GE(smallest.tree, 3) << at;
        EXPECT_GE(smallest.chat, 3) << at;
        EXPECT_GE(smallest.history, 3) << at;
        for (const QString &fault : layoutFaults(window, {}))
            ADD_FAILURE() << at << ": " << fault.toStdString();
        // A channel's name and topic stand whole in its row, in every font.
        for (const QString &fault : rowsDrawnBeyondThemselves(delegate().connectedServerViewController()->outlineView()))
            ADD_FAILURE() << at << ": " << fault.toStdString();
        const QList<QSlider *> sliders = delegate().connectedServerViewController()->findChildren<QSlider *>();
        ASSERT_EQ(sliders.size(), 2) << at;
        EXPECT_EQ(sliders[0]->mapTo(window, QPoint()).x(), sliders[1]->mapTo(window, QPoint()).x())
            << at << ": the gain sliders do not start level";
    };

    // Each scale, and after it, while shown, another: from the smallest to
    // the largest, and back down from each of the others.
    const double scales[] = {1.0, 1.2, 1.5};
    for (size_t i = 0; i < std::size(scales); ++i) {
        setScale(scales[i]);
        delegate().showSavedServersWindow();
        ASSERT_TRUE(waitUntil([&] { return delegate().connectedServerViewController() == nullptr; }));
        delegate().showConnectedServerWindow(*delegate().connectionController().sessionSnapshot());
        ASSERT_NE(delegate().connectedServerViewController(), nullptr);
        checkSmallest("built at " + QString::number(scales[i]).toStdString() + "x the font");
        const double next = scales[(i + 2) % std::size(scales)];
        setScale(next);
        checkSmallest("built at " + QString::number(scales[i]).toStdString() + "x, then at " +
                      QString::number(next).toStdString() + "x");
    }
}

// A division the user moved stays where it was put: new rows in the chat and
// the history, and a change of the window's size by a pixel, leave the panes
// as they were dragged.
TEST_F(WindowRoomTest, ConnectedViewKeepsTheDivisionsTheUserMoved)
{
    connectWithPeers();
    onATallScreen();
    QWidget *window = delegate().savedServersWindowController();
    window->show();
    window->resize(760, 900);
    settleLayouts(window);
    auto *panes = delegate().connectedServerViewController()->findChild<QSplitter *>();
    ASSERT_NE(panes, nullptr);
    ASSERT_EQ(panes->count(), 3);
    const QList<int> before = panes->sizes();

    // The division between the tree and the chat, dragged 60 px down with the mouse.
    QSplitterHandle *handle = panes->handle(1);
    const QPoint grip = handle->rect().center();
    // Press, two moves with the button held (which QTest's own move does not
    // say on every platform) and release, each where the pointer is.
    const struct
    {
        QEvent::Type type;
        int down;
        Qt::MouseButton button;
        Qt::MouseButtons held;
    } steps[] = {{QEvent::MouseButtonPress, 0, Qt::LeftButton, Qt::LeftButton},
                 {QEvent::MouseMove, 30, Qt::NoButton, Qt::LeftButton},
                 {QEvent::MouseMove, 60, Qt::NoButton, Qt::LeftButton},
                 {QEvent::MouseButtonRelease, 60, Qt::LeftButton, Qt::NoButton}};
    // The pointer moves on the screen; the handle follows it.
    const QPoint start = handle->mapToGlobal(grip);
    for (const auto &step : steps) {
        const QPoint global = start + QPoint(0, step.down);
        QMouseEvent event(step.type, handle->mapFromGlobal(global), global, step.button, step.held, Qt::NoModifier);
        QApplication::sendEvent(handle, &event);
    }
    settleLayouts(window);
    const QList<int> dragged = panes->sizes();
    // The panes below give up what the tree took.
    ASSERT_EQ(dragged.at(0), before.at(0) + 60) << "the drag did not move the division";

    // New messages and history entries.
    const int rows = delegate().connectedServerViewController()->chatTableView()->model()->rowCount();
    for (const QString &text : {QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")})
        ASSERT_TRUE(m_bob->sendText(MSGTYPE_CHANNEL, 0, m_lobbyID, text));
    ASSERT_TRUE(waitUntil([&] {
        return delegate().connectedServerViewController()->chatTableView()->model()->rowCount() == rows + 3;
    }));
    m_ann.reset();
    ASSERT_TRUE(waitForHandledSession([](const ConnectedServerSession &s) {
        return AppDelegate::flattenedUsers(s.rootChannels).size() == 2;
    }));
    settleLayouts(window);
    EXPECT_EQ(panes->sizes(), dragged) << "after new rows";

    // A pixel taller: that pixel goes to one pane, the others stay.
    window->resize(window->width(), window->height() + 1);
    settleLayouts(window);
    const QList<int> taller = panes->sizes();
    for (int pane = 0; pane < 3; ++pane)
        EXPECT_LE(std::abs(taller.at(pane) - dragged.at(pane)), 1) << "pane " << pane << " after a pixel more";
}

TEST_F(WindowRoomTest, StatisticsNeverCutsAValue)
{
    connectWithPeers();
    delegate().openStats();
    QWidget *window = delegate().statsWindowController();
    StatsViewController *stats = delegate().statsViewController();
    ASSERT_NE(stats, nullptr);
    ServerStatisticsData figures;
    figures.nUptimeMSec = 23LL * 86'400'000 + 13 * 3'600'000 + 47 * 60'000;
    figures.nUsersServed = 123456;
    figures.nUsersPeak = 4321;
    figures.nTotalBytesTX = 987LL * 1024 * 1024 * 1024;
    figures.nTotalBytesRX = 1023LL * 1024 * 1024 + 900 * 1024;
    figures.nVoiceBytesTX = 36LL * 1024 + 800;
    figures.nVoiceBytesRX = 4LL * 1024 * 1024 + 500 * 1024;
    stats->update(figures);
    for (const QSize &size : {QSize(1, 1), QSize(400, 279)}) {
        window->resize(size);
        settleLayouts(window);
        save(window, QStringLiteral("room statistics %1").arg(size.width()));
        // A later answer of the server may have changed the figures: whatever they are, they fit.
        for (const QLineEdit *field : window->findChildren<QLineEdit *>())
            EXPECT_TRUE(textFits(field)) << size.width() << ": \"" << field->text().toStdString() << "\" in "
                                         << field->width() << " px";
    }
}

TEST_F(WindowRoomTest, SpareWidthGoesToTheColumnsThatCutTheirText)
{
    QWidget *mainWindow = delegate().savedServersWindowController();
    SavedServerRecord longHost = saveServer(QStringLiteral("ann"), QStringLiteral("annpw"));
    longHost.name = QStringLiteral("Ann");
    longHost.host = QStringLiteral("voice.conference-server-of-the-blind-musicians.example.org");
    delegate().store().update(longHost);
    saveServer(QStringLiteral("bob"), QStringLiteral("bobpw"));
    delegate().savedServersViewController()->sortFieldChanged(0);
    mainWindow->show();
    for (const QSize &size : {QSize(1, 1), QSize(1366, 740)}) {
        mainWindow->resize(size);
        settleLayouts(mainWindow);
        save(mainWindow, QStringLiteral("room saved servers %1").arg(size.width()));
        for (const QString &fault : misspentColumns(mainWindow))
            ADD_FAILURE() << "saved servers " << size.width() << ": " << fault.toStdString();
    }

    connectWithPeers();
    const QString upload = m_dir.filePath(
        QStringLiteral("Recording of the annual general meeting of the society, second half, with questions.ogg"));
    {
        QFile file(upload);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(2000, 'x'));
    }
    delegate().connectionController().sendFile(m_lobbyID, upload, [](const std::optional<TeamTalkConnectionError> &) {});
    ASSERT_TRUE(waitForHandledSession([](const ConnectedServerSession &s) { return !s.channelFiles.isEmpty(); }));
    delegate().openChannelFiles();
    QWidget *files = delegate().channelFilesWindowController();
    ASSERT_NE(files, nullptr);
    files->show();
    for (const QSize &size : {QSize(1, 1), QSize(720, 506)}) {
        files->resize(size);
        settleLayouts(files);
        save(files, QStringLiteral("room channel files %1").arg(size.width()));
        for (const QString &fault : misspentColumns(files))
            ADD_FAILURE() << "channel files " << size.width() << ": " << fault.toStdString();
    }
}

TEST_F(WindowRoomTest, EachWindowAtItsSmallestShowsAFewRowsOrFields)
{
    connectWithPeers();

    delegate().openUserAccounts();
    UserAccountsViewController *accounts = delegate().userAccountsViewController();
    ASSERT_NE(accounts, nullptr);
    ASSERT_TRUE(waitUntil([&] { return accounts->model()->rowCount() == 4; }));
    QWidget *accountsWindow = delegate().userAccountsWindowController();
    accountsWindow->resize(1, 1);
    settleLayouts(accountsWindow);
    save(accountsWindow, QStringLiteral("room user accounts smallest"));
    EXPECT_GE(rowsShown(accounts->tableView()), 3);
    for (const QString &fault : misspentColumns(accountsWindow))
        ADD_FAILURE() << "user accounts: " << fault.toStdString();

    selectTreeRow(QStringLiteral("Bobby"));
    delegate().openSelectedUserInfo();
    QWidget *info = delegate().userInfoWindowController();
    ASSERT_NE(info, nullptr);
    info->resize(1, 1);
    settleLayouts(info);
    save(info, QStringLiteral("room user information smallest"));
    auto *area = info->findChild<QScrollArea *>();
    ASSERT_NE(area, nullptr);
    int fieldsShown = 0;
    for (const QLineEdit *field : area->widget()->findChildren<QLineEdit *>()) {
        if (!field->isVisibleTo(info))
            continue;
        // Its title above it, so the whole row.
        const int top = field->parentWidget()->mapTo(area->viewport(), QPoint()).y();
        if (top >= 0 && top + field->parentWidget()->height() <= area->viewport()->height())
            ++fieldsShown;
    }
    EXPECT_GE(fieldsShown, 3);

    delegate().openMessages();
    PrivateMessagesViewController *messages = delegate().privateMessagesViewController();
    ASSERT_NE(messages, nullptr);
    QWidget *messagesWindow = delegate().privateMessagesWindowController();
    messagesWindow->resize(1, 1);
    settleLayouts(messagesWindow);
    save(messagesWindow, QStringLiteral("room private messages smallest"));
    EXPECT_GE(messages->messageField()->width(), 2 * messages->sendButton()->width());
}

TEST_F(WindowRoomTest, PrivateMessagesNameTheConversationAboveItsMessagesLevelWithTheList)
{
    connectWithPeers();
    delegate().openMessages();
    PrivateMessagesViewController *messages = delegate().privateMessagesViewController();
    ASSERT_NE(messages, nullptr);
    QWidget *window = delegate().privateMessagesWindowController();
    for (const QSize &size : {QSize(860, 579), QSize(1, 1), QSize(1280, 900)}) {
        window->resize(size);
        settleLayouts(window);
        for (int row = 0; row < messages->conversationsModel()->rowCount(); ++row) {
            messages->conversationsTableView()->setCurrentIndex(messages->conversationsModel()->index(row));
            settleLayouts(window);
            const QString peer = messages->session().privateConversations.at(row).peerDisplayName;
            save(window, QStringLiteral("room private messages %1 %2").arg(size.width()).arg(peer));
            // A heading over the messages names the person.
            int named = 0;
            for (const HeadingLabel *label : window->findChildren<HeadingLabel *>())
                if (label->isVisibleTo(window) && label->text() == peer &&
                    label->mapTo(window, QPoint()).y() < messages->messagesTableView()->mapTo(window, QPoint()).y())
                    ++named;
            EXPECT_EQ(named, 1) << peer.toStdString();
            // The screen reader hears it with the list, once.
            QAccessibleInterface *list = QAccessible::queryAccessibleInterface(messages->messagesTableView());
            ASSERT_NE(list, nullptr);
            EXPECT_FALSE(list->text(QAccessible::Name).contains(peer));
            EXPECT_EQ(list->text(QAccessible::Description), peer);
            // The messages start level with the conversation list.
            EXPECT_NEAR(messages->messagesTableView()->mapTo(window, QPoint()).y(),
                        messages->conversationsTableView()->mapTo(window, QPoint()).y(), 2)
                << size.width() << " " << peer.toStdString();
        }
    }
}

} // namespace
