// What the screen reader is told while dialogs are built, the saved-servers
// list is sorted and snapshots reach the connected view: the notifications as
// the AT-SPI bridge gets them. Orca works
// through each before it speaks the next key's focus, and says a description
// sent again for the control it is on.
#include "ConnectedViewFixture.h"
#include "SavedServersViewFixture.h"

#include "session/ChannelProperties.h"
#include "ui/main/ChannelDialog.h"
#include "ui/main/SavedServerFormView.h"
#include "ui/main/SavedServersTableView.h"
#include "ui/main/UserVolumeDialog.h"

#include "support/AccessibleEventLog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <functional>
#include <memory>

namespace {

class RepeatedNotificationsTest : public SavedServersViewFixture
{
protected:
    void SetUp() override
    {
        SavedServersViewFixture::SetUp();
        if (!AccessibleEventLog::available())
            GTEST_SKIP() << "no display with accessibility";
    }
};

TEST_F(RepeatedNotificationsTest, ADialogsSwitchIsNamedOnceByItsOwnText)
{
    const struct
    {
        const char *dialog;
        std::function<QWidget *()> make;
    } cases[] = {
        {"server form",
         [] { return new SavedServerFormView(SavedServerDraft(), SavedServerEditorMode::add, {}, {}); }},
        {"channel dialog", [] { return new ChannelDialog(QStringLiteral("Create"), ChannelProperties(), true); }},
        {"user volume",
         [&] { return new UserVolumeDialog(QStringLiteral("Ann"), 2, 50, true, true, *m_controller); }},
    };
    for (const auto &[dialog, make] : cases) {
        AccessibleEventLog::clear();
        const std::unique_ptr<QWidget> widget(make());
        const QList<QCheckBox *> boxes = widget->findChildren<QCheckBox *>();
        EXPECT_FALSE(boxes.isEmpty()) << dialog;
        for (QCheckBox *box : boxes) {
            EXPECT_EQ(QAccessible::queryAccessibleInterface(box)->text(QAccessible::Name), box->text()) << dialog;
            EXPECT_EQ(AccessibleEventLog::events(QAccessible::NameChanged, box).size(), 1)
                << dialog << ": " << box->text().toStdString();
        }
    }
}

TEST_F(RepeatedNotificationsTest, ASortLeavesTheListsHelpUnsaid)
{
    addServer(QStringLiteral("Alpha"));
    addServer(QStringLiteral("Beta"));
    view().tableView()->setFocus();
    QComboBox *direction = view().sortDirectionPopUp();
    for (int turn = 0; turn < 2; ++turn) {
        AccessibleEventLog::clear();
        direction->setCurrentIndex(1 - direction->currentIndex());
        emit direction->activated(direction->currentIndex());
        EXPECT_TRUE(AccessibleEventLog::events(QAccessible::DescriptionChanged, view().tableView()).isEmpty());
    }
}

class ConnectedNotificationsTest : public ConnectedViewFixture
{
protected:
    void SetUp() override
    {
        ConnectedViewFixture::SetUp();
        if (!AccessibleEventLog::available())
            GTEST_SKIP() << "no display with accessibility";
    }
};

// Every snapshot sets the audio controls anew; one that leaves them as they
// were tells the screen reader nothing of the microphone button and the
// audio status; a new status still reaches it.
TEST_F(ConnectedNotificationsTest, ASnapshotLeavingTheAudioAsItWasLeavesTheAudioControlsUnsaid)
{
    connectAndShow(QStringLiteral("admin"), QStringLiteral("adminpw"));
    QPushButton *microphone = view()->microphoneButton();
    QLabel *status = view()->audioStatusLabel();
    ConnectedServerSession session = view()->session();
    const auto told = [](QAccessible::Event type, const QObject *object) {
        return AccessibleEventLog::events(type, object).size();
    };

    AccessibleEventLog::clear();
    view()->applySession(session, true);
    for (const QObject *control : {static_cast<QObject *>(microphone), static_cast<QObject *>(status)}) {
        EXPECT_EQ(told(QAccessible::NameChanged, control), 0);
        EXPECT_EQ(told(QAccessible::DescriptionChanged, control), 0);
    }

    session.audioStatusText = session.audioStatusText + QStringLiteral(" (changed)");
    AccessibleEventLog::clear();
    view()->applySession(session, true);
    EXPECT_EQ(told(QAccessible::DescriptionChanged, microphone), 1);
    EXPECT_EQ(told(QAccessible::DescriptionChanged, status), 1);
    EXPECT_EQ(told(QAccessible::NameChanged, microphone), 0);
}

} // namespace
