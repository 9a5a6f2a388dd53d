// What the screen reader is told while a file transfer moves on in the
// channel-files window: the notifications as the AT-SPI bridge gets them.
#include "ui/windows/ChannelFilesViewController.h"
#include "ui/windows/TransferFooterText.h"

#include "platform/AccessibilityAnnouncer.h"
#include "support/AccessibleEventLog.h"

#include <QProgressBar>
#include <QPushButton>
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

} // namespace
