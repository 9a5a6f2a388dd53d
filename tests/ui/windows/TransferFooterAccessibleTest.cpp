// What the screen reader is told while a file transfer moves on in the
// channel-files window, and as snapshots come to the private messages: the
// notifications as the AT-SPI bridge gets them.
#include "ui/windows/ChannelFilesViewController.h"
#include "ui/windows/PrivateMessagesViewController.h"
#include "ui/windows/PrivateMessagesWindowController.h"
#include "ui/windows/TransferFooterText.h"

#include "platform/UserDefaults.h"
#include "settings/AppPreferencesStore.h"

#include "platform/AccessibilityAnnouncer.h"
#include "support/AccessibleEventLog.h"

#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

FileTransferProgress upload(qint64 done)
{
    FileTransferProgress transfer;
    transfer.transferID = 5;
    transfer.fileName = QStringLiteral("up.ogg");
    transfer.transferred = done;
    transfer.total = 10000;
    return transfer;
}

// Each progress update sets the footer's names anew; what did not change is
// not sent again, so the screen reader is not kept busy with every update.
TEST(TransferFooterAccessibleTest, AProgressUpdateSendsOnlyWhatChanged)
{
    if (!AccessibleEventLog::available())
        GTEST_SKIP() << "no display with accessibility";
    ConnectedServerSession session;
    session.currentChannelID = 7;
    session.activeTransfers = {upload(1000)};
    AccessibilityAnnouncer announcer;
    ChannelFilesViewController view(session, nullptr, announcer);
    view.setClock([] { return qint64(1000); });
    view.show();
    QWidget *footer = view.transferFooterView();
    QPushButton *cancel = view.transferCancelButton();
    QProgressBar *bar = view.transferProgressBar();

    const struct
    {
        qint64 done;
        bool spokenLineChanges;
    } updates[] = {{1000, false}, {4000, true}, {4000, false}};
    for (const auto &[done, spokenLineChanges] : updates) {
        AccessibleEventLog::clear();
        view.updateActiveTransfers({upload(done)}, 7);
        const qsizetype expected = spokenLineChanges ? 1 : 0;
        EXPECT_EQ(AccessibleEventLog::events(QAccessible::NameChanged, footer).size(), expected) << done;
        EXPECT_EQ(AccessibleEventLog::events(QAccessible::DescriptionChanged, cancel).size(), expected) << done;
        EXPECT_TRUE(AccessibleEventLog::events(QAccessible::NameChanged, bar).isEmpty()) << done;
        EXPECT_EQ(cancel->accessibleDescription(), TransferFooterText::accessibleLine(upload(done), 0));
    }
}

// Snapshots come whenever anything in the session changes; one that leaves
// the conversation shown as it was tells the screen reader nothing of the
// messages list, whose description names the peer.
TEST(PrivateMessagesAccessibleTest, ASnapshotLeavingTheConversationAsItWasLeavesItsNameUnsaid)
{
    if (!AccessibleEventLog::available())
        GTEST_SKIP() << "no display with accessibility";
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
    AppPreferencesStore preferences(defaults);
    AccessibilityAnnouncer announcer;
    ConnectedServerSession session;
    PrivateConversation bob;
    bob.peerUserID = 2;
    bob.peerDisplayName = QStringLiteral("Bob");
    session.privateConversations = {bob};
    auto *view = new PrivateMessagesViewController(session, nullptr, preferences, announcer);
    PrivateMessagesWindowController window(view);
    window.present(true);
    QListView *messages = view->messagesTableView();
    ASSERT_EQ(messages->accessibleDescription(), QStringLiteral("Bob"));

    AccessibleEventLog::clear();
    ConnectedServerSession next = session;
    next.isAdministrator = !session.isAdministrator;
    view->applySession(next, true, false);
    EXPECT_TRUE(AccessibleEventLog::events(QAccessible::DescriptionChanged, messages).isEmpty());

    next.privateConversations.first().peerDisplayName = QStringLiteral("Bobby");
    view->applySession(next, true, false);
    EXPECT_EQ(AccessibleEventLog::events(QAccessible::DescriptionChanged, messages).size(), 1);
}

} // namespace
