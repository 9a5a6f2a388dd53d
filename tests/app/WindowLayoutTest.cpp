// Every window and dialog reads cleanly at its default size, at its smallest
// and at 1280×900: no two visible sibling widgets overlap, none is smaller than
// its minimum size hint, no row is lower than its text, no list shows a
// horizontal scroll bar where it has none, and no window can be made smaller
// than its layout needs. The connected view fits a 1366×768 screen.
// Every one is built the same way: the same margin round its content, a
// heading at its top, labels beside their fields and ending at them, a
// dialog's buttons in a button box in the platform's order, and a dialog as
// wide as the title the window manager shows.
// With QUILLMERE_LAYOUT_SHOTS naming a folder, each state is also saved there
// as a PNG, to be looked at. The connected view's room for its panes is in
// WindowRoomTest.cpp.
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

#include <iostream>

namespace {

// A table's columns that are narrower than their content: only the column
// that stretches may cut its text.
QStringList cutColumns(QWidget *window)
{
    QStringList faults;
    for (QTableView *view : window->findChildren<QTableView *>()) {
        QHeaderView *header = view->horizontalHeader();
        if (!shown(view, window) || !header->isVisible())
            continue;
        for (int column = 0; column < header->count(); ++column) {
            if (header->isSectionHidden(column) || header->sectionResizeMode(column) == QHeaderView::Stretch ||
                (header->stretchLastSection() && header->logicalIndex(header->count() - 1) == column))
                continue;
            const int content = static_cast<QAbstractItemView *>(view)->sizeHintForColumn(column);
            const int need = qMax(content, header->sectionSizeHint(column));
            if (header->sectionSize(column) < need)
                faults.append(describe(view) +
                              QStringLiteral(": column \"%1\" is %2 px wide, its content needs %3")
                                  .arg(view->model()->headerData(column, Qt::Horizontal).toString())
                                  .arg(header->sectionSize(column))
                                  .arg(need));
        }
    }
    return faults;
}

// The margin every window and dialog keeps round its content.
constexpr int windowMargin = 20;

QRect rectIn(const QWidget *widget, const QWidget *window)
{
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

// The controls the eye sees, as placed in the window: a scroll area counts
// as one, a plain container by what it holds.
void collectControls(QWidget *parent, const QWidget *window, QList<QWidget *> &controls)
{
    for (QObject *object : parent->children()) {
        auto *child = qobject_cast<QWidget *>(object);
        if (!child || !shown(child, window) || qobject_cast<QMenuBar *>(child) ||
            qobject_cast<QSplitterHandle *>(child))
            continue;
        bool holdsControls = false;
        for (QObject *grandchild : child->children())
            if (auto *widget = qobject_cast<QWidget *>(grandchild); widget && shown(widget, window))
                holdsControls = true;
        if (holdsControls && !qobject_cast<QAbstractScrollArea *>(child) && !qobject_cast<QComboBox *>(child) &&
            !qobject_cast<QDialogButtonBox *>(child))
            collectControls(child, window, controls);
        else
            controls.append(child);
    }
}

// Where the end of a label's text stands, in the window.
int textEnd(const QLabel *label, const QWidget *window)
{
    const QRect rect = rectIn(label, window);
    const QRect contents = rect.marginsRemoved(label->contentsMargins());
    const int width = label->fontMetrics().horizontalAdvance(label->text());
    const Qt::Alignment alignment = QStyle::visualAlignment(label->layoutDirection(), label->alignment());
    if (alignment & Qt::AlignRight)
        return contents.right();
    if (alignment & Qt::AlignHCenter)
        return contents.center().x() + width / 2;
    return contents.left() + width;
}

// What sets the window apart from the others: its margin, its heading, its
// labels and, in a dialog, its buttons and its width against its title.
QStringList builtAlikeFaults(QWidget *window, bool labelsBeside)
{
    QStringList faults;
    auto *dialog = qobject_cast<QDialog *>(window);
    QWidget *area = window;
    if (auto *main = qobject_cast<QMainWindow *>(window); main && main->centralWidget())
        area = main->centralWidget();

    QList<QWidget *> controls;
    collectControls(area, area, controls);
    // The heading opens the window at the margin's corner.
    HeadingLabel *heading = nullptr;
    for (HeadingLabel *candidate : area->findChildren<HeadingLabel *>()) {
        if (!shown(candidate, area))
            continue;
        const QRect rect = rectIn(candidate, area);
        if (!heading || rect.y() < rectIn(heading, area).y() ||
            (rect.y() == rectIn(heading, area).y() && rect.x() < rectIn(heading, area).x()))
            heading = candidate;
    }
    if (!heading) {
        faults.append(QStringLiteral("it has no heading like the other windows"));
    } else {
        const QRect rect = rectIn(heading, area).marginsRemoved(heading->contentsMargins());
        if (rect.topLeft() != QPoint(windowMargin, windowMargin))
            faults.append(QStringLiteral("its heading \"%1\" starts at %2,%3, not at the margin %4,%4")
                              .arg(heading->text())
                              .arg(rect.x())
                              .arg(rect.y())
                              .arg(windowMargin));
        if (dialog && heading->text() != dialog->windowTitle())
            faults.append(QStringLiteral("its heading \"%1\" is not its title \"%2\"")
                              .arg(heading->text(), dialog->windowTitle()));
    }
    // Nothing stands nearer an edge than the margin.
    for (const QWidget *control : std::as_const(controls)) {
        const QRect rect = rectIn(control, area);
        if (rect.left() < windowMargin || rect.top() < windowMargin || area->width() - rect.right() - 1 < windowMargin ||
            area->height() - rect.bottom() - 1 < windowMargin)
            faults.append(describe(control) + QStringLiteral(" stands nearer an edge than the margin of %1 px")
                                                  .arg(windowMargin));
    }

    // A label stands beside its field and ends where the field begins.
    for (QLabel *label : labelsBeside ? area->findChildren<QLabel *>() : QList<QLabel *>()) {
        QWidget *field = label->buddy();
        if (qobject_cast<HeadingLabel *>(label) || !field || !shown(label, area) || !shown(field, area))
            continue;
        const QRect labelRect = rectIn(label, area);
        const QRect fieldRect = rectIn(field, area);
        if (labelRect.center().y() < fieldRect.top() || labelRect.center().y() > fieldRect.bottom() ||
            labelRect.right() >= fieldRect.left())
            faults.append(QStringLiteral("the label \"%1\" is not beside its field but at %2,%3 against %4,%5")
                              .arg(label->text())
                              .arg(labelRect.x())
                              .arg(labelRect.y())
                              .arg(fieldRect.x())
                              .arg(fieldRect.y()));
        else if (fieldRect.left() - textEnd(label, area) > 16)
            faults.append(QStringLiteral("the label \"%1\" ends %2 px before its field: labels end at their fields")
                              .arg(label->text())
                              .arg(fieldRect.left() - textEnd(label, area)));
    }

    // A placeholder tells something the field's label does not.
    for (QLabel *label : area->findChildren<QLabel *>()) {
        auto *field = qobject_cast<QLineEdit *>(label->buddy());
        if (field && shown(field, area) && shown(label, area) &&
            field->placeholderText().compare(label->text(), Qt::CaseInsensitive) == 0)
            faults.append(describe(field) + QStringLiteral(" repeats its label in its placeholder"));
    }

    if (!dialog)
        return faults;
    // The buttons that end it stand in a button box, in the platform's order.
    QPushButton *accept = nullptr;
    for (QPushButton *button : dialog->findChildren<QPushButton *>())
        if (button->isDefault() && shown(button, dialog))
            accept = button;
    auto *box = accept ? qobject_cast<QDialogButtonBox *>(accept->parentWidget()) : nullptr;
    if (!box) {
        faults.append(QStringLiteral("its default button is not in a button box"));
    } else {
        QAbstractButton *cancel = nullptr;
        for (QAbstractButton *button : box->buttons())
            if (box->buttonRole(button) == QDialogButtonBox::RejectRole)
                cancel = button;
        const int layout = dialog->style()->styleHint(QStyle::SH_DialogButtonLayout, nullptr, dialog);
        const bool cancelFirst = layout == QDialogButtonBox::MacLayout || layout == QDialogButtonBox::GnomeLayout;
        if (!cancel)
            faults.append(QStringLiteral("its button box has no Cancel"));
        else if ((cancel->x() < accept->x()) != cancelFirst)
            faults.append(QStringLiteral("its buttons \"%1\" and \"%2\" are not in the platform's order")
                              .arg(accept->text(), cancel->text()));
    }
    // Pop-ups under one another are equally wide.
    QHash<int, int> popUpWidths;
    for (QComboBox *popUp : dialog->findChildren<QComboBox *>()) {
        if (!shown(popUp, dialog))
            continue;
        const int left = rectIn(popUp, dialog).left();
        if (popUpWidths.contains(left) && popUpWidths.value(left) != popUp->width())
            faults.append(describe(popUp) + QStringLiteral(" is not as wide as the pop-up above it (%1 px)")
                                                .arg(popUpWidths.value(left)));
        popUpWidths.insert(left, popUp->width());
    }
    return faults;
}

// The width the window manager needs to show the dialog's whole title, the
// program's name after it, and its buttons (openbox: a bold title font no
// larger than the program's, an icon and three buttons).
int titleBarNeed(const QWidget *window)
{
    QFont bold = window->font();
    bold.setBold(true);
    const QString title = window->windowTitle() + QStringLiteral(" \u2014 ") + qtTrId("app.name");
    return QFontMetrics(bold).horizontalAdvance(title) + 100;
}

struct Check
{
    QString name;
    // Views that may scroll sideways.
    QList<const QAbstractScrollArea *> mayScrollSideways = {};
    // States of the window to check one after the other (tabs, panes); none: the window as it opens.
    QList<std::pair<QString, std::function<void()>>> states = {};
    // More checks of the open window.
    std::function<void(QWidget *)> also = {};
    // Built as every other window is: margin, heading, labels, buttons.
    bool builtAlike = true;
    // Its labels stand beside their fields (not a list of titles over values).
    bool labelsBeside = true;
};

class WindowLayoutTest : public WindowLayoutFixture
{
protected:
    void SetUp() override
    {
        WindowLayoutFixture::SetUp();
        launch();
    }

    void checkState(QWidget *window, const Check &check, const QString &state)
    {
        settleLayouts(window);
        save(window, check.name + QLatin1Char(' ') + state);
        const QString where = check.name + QStringLiteral(" at its ") + state + QStringLiteral(" size");
        for (const QString &fault : layoutFaults(window, check.mayScrollSideways))
            ADD_FAILURE() << where.toStdString() << ": " << fault.toStdString();
        if (state == QStringLiteral("default")) {
            for (const QString &fault : cutColumns(window))
                ADD_FAILURE() << where.toStdString() << ": " << fault.toStdString();
            if (check.builtAlike)
                for (const QString &fault : builtAlikeFaults(window, check.labelsBeside))
                    ADD_FAILURE() << where.toStdString() << ": " << fault.toStdString();
        }
        if (qobject_cast<QDialog *>(window) && window->width() < titleBarNeed(window))
            ADD_FAILURE() << where.toStdString() << ": " << window->width() << " px cut the title \""
                          << window->windowTitle().toStdString() << "\", which needs " << titleBarNeed(window);
    }

    // Checks the window at its default size, at its smallest and, when it
    // can grow, at 1280×900; then gives it back its default size.
    void checkWindow(QWidget *window, const Check &check)
    {
        ASSERT_NE(window, nullptr) << check.name.toStdString();
        window->show();
        settleLayouts(window);
        const QSize defaultSize = window->size();
        const QList<std::pair<QString, std::function<void()>>> states =
            check.states.isEmpty() ? QList<std::pair<QString, std::function<void()>>>{{QString(), [] {}}}
                                   : check.states;
        for (const auto &[stateName, enter] : states) {
            enter();
            Check named = check;
            if (!stateName.isEmpty())
                named.name += QLatin1Char(' ') + stateName;
            window->resize(defaultSize);
            checkState(window, named, QStringLiteral("default"));
            window->resize(1, 1);
            checkState(window, named, QStringLiteral("minimum"));
            if (window->maximumWidth() >= 1280 && window->maximumHeight() >= 900) {
                window->resize(1280, 900);
                checkState(window, named, QStringLiteral("large"));
            }
        }
        window->resize(1, 1);
        settleLayouts(window);
        m_minimumSizes.append(
            QStringLiteral("%1: default %2×%3, minimum %4×%5")
                .arg(check.name)
                .arg(defaultSize.width())
                .arg(defaultSize.height())
                .arg(window->width())
                .arg(window->height()));
        window->resize(defaultSize);
        settleLayouts(window);
    }

    // Runs trigger, which opens a dialog (with open() or with exec()), and
    // checks the dialog while it is open; then cancels it.
    void checkDialog(const std::function<void()> &trigger, const Check &check)
    {
        const QList<QWidget *> before = QApplication::topLevelWidgets();
        bool checked = false;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<QDialog *>(widget);
                if (!dialog || !dialog->isVisible() || before.contains(dialog))
                    continue;
                poll.stop();
                checkWindow(dialog, check);
                if (check.also)
                    check.also(dialog);
                checked = true;
                dialog->reject();
                return;
            }
        });
        poll.start();
        trigger();
        EXPECT_TRUE(waitUntil([&] { return checked; })) << check.name.toStdString() << " did not open";
        poll.stop();
    }

    QStringList m_minimumSizes;
};

TEST_F(WindowLayoutTest, EveryWindowAndDialogReadsCleanlyAtEverySizeItAllows)
{
    QWidget *mainWindow = delegate().savedServersWindowController();
    checkWindow(mainWindow, {QStringLiteral("saved servers, none yet")});
    for (const QString &user : {QStringLiteral("admin"), QStringLiteral("ann"), QStringLiteral("bob")})
        saveServer(user, user + QStringLiteral("pw"));
    SavedServerRecord longName = saveServer(QStringLiteral("carol"), QStringLiteral("carolpw"));
    longName.name = QStringLiteral("The community server of the blind musicians' society");
    longName.encrypted = true;
    delegate().store().update(longName);
    // A choice of order shows what the store holds now.
    delegate().savedServersViewController()->sortFieldChanged(0);
    checkWindow(mainWindow, {QStringLiteral("saved servers")});

    {
        SavedServerDraft draft;
        draft.tcpPort = draft.udpPort = QStringLiteral("10333");
        SavedServerEditorWindowController editor(SavedServerEditorMode::add, draft, mainWindow);
        checkWindow(&editor, {QStringLiteral("saved-server editor")});
        editor.hide();
    }

    // Connected as an administrator in the lobby with two peers, a chat line,
    // a private message, a file and a ban.
    const SavedServerRecord admin =
        saveServer(QStringLiteral("admin"), QStringLiteral("adminpw"), QStringLiteral("/Lobby/"));
    ASSERT_TRUE(connectAs(admin, QStringLiteral("adminpw")));
    auto bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bobby"));
    auto ann = peer(QStringLiteral("ann"), QStringLiteral("annpw"), QStringLiteral("Ann"));
    ASSERT_TRUE(bob->joinPath(QStringLiteral("/Lobby/")));
    ASSERT_TRUE(ann->joinPath(QStringLiteral("/Lobby/")));
    ASSERT_TRUE(waitForHandledSession([](const ConnectedServerSession &s) {
        return AppDelegate::flattenedUsers(s.rootChannels).size() == 3;
    }));
    const qint32 lobbyID = delegate().connectionController().sessionSnapshot()->currentChannelID;
    ASSERT_TRUE(bob->sendText(MSGTYPE_CHANNEL, 0, lobbyID, QStringLiteral("Hello everybody, good to hear you all.")));
    ASSERT_TRUE(
        bob->sendText(MSGTYPE_USER, bob->userIDByName(QStringLiteral("admin")), 0, QStringLiteral("A word in private")));
    ASSERT_TRUE(ann->sendText(MSGTYPE_USER, ann->userIDByName(QStringLiteral("admin")), 0,
                              QStringLiteral("Are you coming to the meeting?")));
    const QString upload = m_dir.filePath(QStringLiteral("Minutes of the meeting.txt"));
    {
        QFile file(upload);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(3000, 'x'));
    }
    delegate().connectionController().sendFile(lobbyID, upload, [](const std::optional<TeamTalkConnectionError> &) {});
    BannedUserProperties ban;
    ban.ipAddress = QStringLiteral("192.168.100.200");
    ban.banTypes = 0x2;
    delegate().connectionController().addBan(ban, [](const std::optional<TeamTalkConnectionError> &) {});
    ASSERT_TRUE(waitForHandledSession([](const ConnectedServerSession &s) {
        return !s.channelChatHistory.isEmpty() && s.privateConversations.size() == 2 && !s.channelFiles.isEmpty();
    }));

    ConnectedServerViewController *view = delegate().connectedServerViewController();
    ASSERT_NE(view, nullptr);
    checkWindow(mainWindow, {QStringLiteral("connected view")});
    // It fits a 1366×768 screen beside a panel and the window's frame, with
    // room to spare, and can be made smaller still.
    const QRect screenWithPanel(0, 32, 1366, 768 - 32);
    const int fits = screenWithPanel.height() - 40;
    EXPECT_LE(SavedServersWindowController::defaultContentSizeOn(screenWithPanel).height(), fits);
    mainWindow->resize(1, 1);
    settleLayouts(mainWindow);
    // Three rows in each of the tree, the chat and the history take more than 600.
    EXPECT_LE(mainWindow->height(), fits - 40);
    EXPECT_LE(mainWindow->width(), 1000);
    mainWindow->resize(SavedServersWindowController::defaultContentSize);
    settleLayouts(mainWindow);

    // The connected view's dialogs.
    selectTreeRow(QStringLiteral("Lobby"));
    checkDialog([&] { view->promptCreateChannel(); }, {QStringLiteral("create channel")});
    checkDialog([&] { view->promptUpdateChannel(); }, {QStringLiteral("edit channel")});
    checkDialog([&] { view->promptChangeNickname(); }, {QStringLiteral("change nickname")});
    checkDialog([&] { view->promptChangeStatus(); }, {QStringLiteral("change status")});
    checkDialog([&] { view->promptBroadcastMessage(); }, {QStringLiteral("broadcast message")});
    const std::optional<ServerTreeNode> secret =
        view->treeModel()->node(treeRow(QStringLiteral("Secret")));
    ASSERT_TRUE(secret && secret->channel());
    checkDialog([&] { view->promptAndJoinProtectedChannel(*secret->channel(), QString(), QString()); },
                {QStringLiteral("channel password")});
    selectTreeRow(QStringLiteral("Bobby"));
    checkDialog([&] { view->moveUserAction(); }, {QStringLiteral("move user")});
    checkDialog([&] { view->adjustUserVolume(); }, {QStringLiteral("user volume")});
    checkDialog([&] { delegate().openServerProperties(); }, {QStringLiteral("server properties")});

    // The secondary windows and their dialogs.
    delegate().openSelectedUserInfo();
    // A list of values that wrap, each under its title.
    Check userInformation{QStringLiteral("user information")};
    userInformation.labelsBeside = false;
    checkWindow(delegate().userInfoWindowController(), userInformation);
    delegate().openMessages();
    checkWindow(delegate().privateMessagesWindowController(), {QStringLiteral("private messages")});
    delegate().openStats();
    checkWindow(delegate().statsWindowController(), {QStringLiteral("statistics")});
    delegate().openChannelFiles();
    ChannelFilesViewController *files = delegate().channelFilesViewController();
    ASSERT_NE(files, nullptr);
    FileTransferProgress transfer;
    transfer.transferID = 77;
    transfer.fileName = QStringLiteral("Recording of the last meeting.ogg");
    transfer.transferred = 1200000;
    transfer.total = 5400000;
    transfer.isDownload = true;
    files->updateActiveTransfers({transfer}, lobbyID);
    checkWindow(delegate().channelFilesWindowController(), {QStringLiteral("channel files")});

    delegate().openUserAccounts();
    UserAccountsViewController *accounts = delegate().userAccountsViewController();
    ASSERT_NE(accounts, nullptr);
    ASSERT_TRUE(waitUntil([&] { return accounts->model()->rowCount() == 4; }));
    checkWindow(delegate().userAccountsWindowController(), {QStringLiteral("user accounts")});
    accounts->tableView()->selectRow(0);
    const auto accountForm = [&](const QString &name) {
        Check check{name};
        for (int tab = 0; tab < 3; ++tab)
            check.states.append({QStringLiteral("tab %1").arg(tab + 1), [accounts, tab] {
                                     if (UserAccountFormViewController *form = accounts->openForm())
                                         form->findChild<QTabWidget *>()->setCurrentIndex(tab);
                                 }});
        return check;
    };
    checkDialog([&] { accounts->addAccount(); }, accountForm(QStringLiteral("new account")));
    checkDialog([&] { accounts->editSelected(); }, accountForm(QStringLiteral("edit account")));

    delegate().openBannedUsers();
    BannedUsersViewController *bans = delegate().bannedUsersViewController();
    ASSERT_NE(bans, nullptr);
    ASSERT_TRUE(waitUntil([&] { return bans->model()->rowCount() == 1; }));
    checkWindow(delegate().bannedUsersWindowController(),
                {QStringLiteral("bans"), {bans->tableView()}});
    Check addBan{QStringLiteral("add a ban")};
    addBan.also = [](QWidget *dialog) {
        // The longest IPv6 address, an IPv4 one at its end, fits the field.
        auto *field = dialog->findChild<QLineEdit *>();
        ASSERT_NE(field, nullptr);
        const QString address = QStringLiteral("ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255");
        EXPECT_GE(field->width(), field->fontMetrics().horizontalAdvance(address) + 8)
            << "a full IPv6 address does not fit the ban's field";
    };
    checkDialog([&] { bans->addBan(); }, addBan);

    delegate().openPreferences();
    PreferencesWindowController *preferences = delegate().preferencesWindowController();
    ASSERT_NE(preferences, nullptr);
    // A sidebar beside scrolling panes, each pane its own column of
    // sections with their headings.
    Check panes{QStringLiteral("preferences")};
    panes.builtAlike = false;
    for (PreferencesPane pane : allPreferencesPanes())
        panes.states.append({preferencesPaneTitle(pane), [preferences, pane] {
                                 preferences->container()->selectPane(pane, true);
                             }});
    checkWindow(preferences->window(), panes);

    std::cout << "Default and minimum sizes:\n" << m_minimumSizes.join(QLatin1Char('\n')).toStdString() << '\n';
}

// The bans window at its default size shows all seven columns whole, and the
// date column's indicator tells the list's order.
TEST_F(WindowLayoutTest, TheBansWindowShowsEveryColumnAtItsDefaultSize)
{
    const SavedServerRecord admin =
        saveServer(QStringLiteral("admin"), QStringLiteral("adminpw"), QStringLiteral("/Lobby/"));
    ASSERT_TRUE(connectAs(admin, QStringLiteral("adminpw")));
    BannedUserProperties ban;
    ban.ipAddress = QStringLiteral("192.168.100.200");
    ban.banTypes = 0x2;
    delegate().connectionController().addBan(ban, [](const std::optional<TeamTalkConnectionError> &) {});
    delegate().openBannedUsers();
    BannedUsersViewController *bans = delegate().bannedUsersViewController();
    ASSERT_NE(bans, nullptr);
    // The server's list has come: no other is asked for, the one below stays.
    ASSERT_TRUE(waitUntil([&] { return bans->model()->rowCount() == 1; }));
    // Every column with a text of its own.
    ban.nickname = QStringLiteral("Bobby");
    ban.username = QStringLiteral("bob");
    ban.banTypes = 0x6;
    ban.banTime = QStringLiteral("2026/12/15 14:05");
    ban.owner = QStringLiteral("admin");
    ban.channelPath = QStringLiteral("/Lobby/");
    ban.ipAddress = QStringLiteral("192.168.100.200");
    bans->update({ban});
    QWidget *window = delegate().bannedUsersWindowController();
    window->show();
    settleLayouts(window);
    // Back at its default size after being made small and large.
    const QSize defaultSize = window->size();
    for (const QSize size : {QSize(1, 1), QSize(1280, 900), defaultSize}) {
        window->resize(size);
        settleLayouts(window);
    }
    save(window, QStringLiteral("bans columns"));

    WindowTableView *table = bans->tableView();
    const QHeaderView *header = table->horizontalHeader();
    ASSERT_EQ(header->count(), BansTableModel::columnCount_);
    EXPECT_FALSE(table->horizontalScrollBar()->isVisible());
    for (int column = 0; column < header->count(); ++column) {
        const QString title = header->model()->headerData(column, Qt::Horizontal).toString();
        EXPECT_FALSE(header->isSectionHidden(column)) << title.toStdString();
        EXPECT_GE(header->sectionViewportPosition(column), 0) << title.toStdString();
        EXPECT_LE(header->sectionViewportPosition(column) + header->sectionSize(column), table->viewport()->width())
            << title.toStdString();
    }
    for (const QString &fault : cutColumns(window))
        ADD_FAILURE() << fault.toStdString();
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), int(BansTableModel::date));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
}

// The bans an administrator adds by hand, an address of each kind with and
// without a user name or a channel, show whole at the window's default size;
// at its smallest it shows all four of them and every column with its title.
TEST_F(WindowLayoutTest, TheBansWindowShowsAnAdministratorsBansWholeAndFourAtItsSmallest)
{
    const SavedServerRecord admin =
        saveServer(QStringLiteral("admin"), QStringLiteral("adminpw"), QStringLiteral("/Lobby/"));
    ASSERT_TRUE(connectAs(admin, QStringLiteral("adminpw")));
    const auto addBan = [this](quint32 types, const QString &ip, const QString &username, const QString &channel) {
        BannedUserProperties ban;
        ban.banTypes = types;
        ban.ipAddress = ip;
        ban.username = username;
        ban.channelPath = channel;
        std::optional<std::optional<TeamTalkConnectionError>> result;
        delegate().connectionController().addBan(ban, [&](const std::optional<TeamTalkConnectionError> &error) {
            result = error;
        });
        return waitUntil([&] { return result.has_value(); }) && !*result;
    };
    ASSERT_TRUE(addBan(0x3, QStringLiteral("2001:db8:85a3::8a2e:370:7334"), QString(), QStringLiteral("/Lobby/")));
    ASSERT_TRUE(addBan(0x6, QStringLiteral("192.168.100.200"), QStringLiteral("troublemaker"), QString()));
    ASSERT_TRUE(addBan(0x4, QString(), QStringLiteral("spammer42"), QString()));
    ASSERT_TRUE(addBan(0x2, QStringLiteral("10.9.8.7"), QString(), QString()));
    delegate().openBannedUsers();
    BannedUsersViewController *bans = delegate().bannedUsersViewController();
    ASSERT_NE(bans, nullptr);
    ASSERT_TRUE(waitUntil([&] { return bans->model()->rowCount() == 4; }));
    QWidget *window = delegate().bannedUsersWindowController();
    window->show();
    settleLayouts(window);
    WindowTableView *table = bans->tableView();

    save(window, QStringLiteral("bans by hand default"));
    for (const QString &fault : cutOrHiddenColumns(table))
        ADD_FAILURE() << "default " << window->width() << "x" << window->height() << ": " << fault.toStdString();
    EXPECT_FALSE(table->horizontalScrollBar()->isVisible());

    window->resize(1, 1);
    settleLayouts(window);
    save(window, QStringLiteral("bans by hand smallest"));
    int wholeRows = 0;
    for (int row = 0; row < bans->model()->rowCount(); ++row) {
        const QRect rect = table->visualRect(bans->model()->index(row, 0));
        if (rect.top() >= 0 && rect.bottom() < table->viewport()->height())
            ++wholeRows;
    }
    EXPECT_EQ(wholeRows, 4) << window->width() << "x" << window->height();
    EXPECT_FALSE(table->horizontalScrollBar()->isVisible());
    for (const ColumnFit &fit : columnFits(table)) {
        EXPECT_TRUE(fit.inView) << fit.title.toStdString();
        EXPECT_FALSE(fit.cutsTitle) << fit.title.toStdString();
    }
}

} // namespace
