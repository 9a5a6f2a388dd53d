/*
 * Drives the connection, sounds and recording preference panes through their own widgets and
 * checks what reaches the preferences store. The pane tests build one pane over the fixture's
 * m_root, click a widget or emit its signal, and read m_root->preferences() back; changes made
 * straight in the store check the other direction, from store to widget. One connection test goes
 * through the whole preferences window over a live session instead, and follows a switch until the
 * session's user tree shows its effect. The recording tests share a fixture that keeps store and
 * pane together and answers the folder panel.
 */
#include "audio/AdvancedMicrophoneSettingsStore.h"
#include "platform/SecurityScopedBookmark.h"
#include "settings/ConnectionPreferencesStore.h"
#include "settings/NotificationsPreferencesStore.h"
#include "settings/RecordingPreferencesStore.h"
#include "ui/preferences/ConnectionControllerAudioDeviceControl.h"
#include "ui/preferences/PreferencesConnectionView.h"
#include "ui/preferences/PreferencesContainerViewController.h"
#include "ui/preferences/PreferencesRecordingView.h"
#include "ui/preferences/PreferencesSoundsView.h"
#include "ui/preferences/PreferencesWindowController.h"

#include "PreferencesTestSupport.h"
#include "session/ControllerTestSupport.h"
#include "ui/common/FilePanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

namespace {

// Connection pane.

TEST_F(PreferencesPaneTest, ConnectionSwitchesStoreAtOnceAndSubscriptionFlipsAlwaysReachTheServer)
{
    // Counts the calls of the callback given to the store. The lambda holds it by reference, so it
    // is declared first and outlives the store.
    int applications = 0;
    ConnectionPreferencesStore store(*m_root, [&applications] { ++applications; });
    PreferencesConnectionView pane(store);

    // Pairs each box with the preference it has to flip, read through a function so that one loop
    // can check differently named fields.
    const struct
    {
        QCheckBox *box;
        std::function<bool(const AppPreferences &)> field;
    } switches[] = {
        {pane.autoJoinRootChannelSwitch(), [](const AppPreferences &p) { return p.autoJoinRootChannel; }},
        {pane.autoReconnectSwitch(), [](const AppPreferences &p) { return p.autoReconnect; }},
        {pane.rejoinLastChannelSwitch(), [](const AppPreferences &p) { return p.rejoinLastChannelOnReconnect; }},
        {pane.skipKickConfirmationSwitch(), [](const AppPreferences &p) { return p.skipKickConfirmation; }},
        {pane.adaptiveJitterBufferSwitch(), [](const AppPreferences &p) { return p.adaptiveJitterBuffer; }},
    };
    for (const auto &entry : switches) {
        // The starting value is read, not assumed, so the loop holds for either default: a field
        // that starts true must be false after the click, and the other way round.
        const bool before = entry.field(m_root->preferences());
        EXPECT_EQ(entry.box->isChecked(), before) << entry.box->text().toStdString();
        entry.box->click();
        EXPECT_EQ(entry.field(m_root->preferences()), !before) << entry.box->text().toStdString();
    }
    // None of these five may call the callback. The count is still 0 here, which lets the
    // subscription checks below expect exact numbers.
    EXPECT_EQ(applications, 0);

    for (const UserSubscriptionOption option : allUserSubscriptionOptions()) {
        QCheckBox *box = pane.subscriptionSwitch(option);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text(), qtTrId(preferencesKey(option).toUtf8().constData()));
    }
    // The click turns voice from on to off, stores that and calls the callback once: 0 becomes 1.
    pane.subscriptionSwitch(UserSubscriptionOption::voice)->click();
    EXPECT_FALSE(m_root->preferences().subscribeVoice);
    EXPECT_EQ(applications, 1);
    // A flip that stores nothing new is re-applied all the same.
    QSignalSpy published(m_root, &AppPreferencesStore::preferencesChanged);
    // Emitting the signal by hand leaves the box alone and repeats the stored false. Nothing is
    // published, yet the callback runs again: 1 becomes 2.
    emit pane.subscriptionSwitch(UserSubscriptionOption::voice)->clicked(false);
    EXPECT_EQ(published.count(), 0);
    EXPECT_EQ(applications, 2);

    // The other direction: a change made in the store has to show in a pane that is already open.
    m_root->updateSubscriptionEnabledByDefault(true, UserSubscriptionOption::interceptDesktop);
    EXPECT_TRUE(pane.subscriptionSwitch(UserSubscriptionOption::interceptDesktop)->isChecked());
}

class ConnectedConnectionPaneTest : public ControllerFixture
{
};

// Whether the session holds Bob subscribed to for voice; none while he is not in the tree.
std::optional<bool> voiceOfBob(const QList<ConnectedServerChannel> &channels)
{
    // Depth first: a channel's own users are looked at before its child channels.
    for (const ConnectedServerChannel &channel : channels) {
        for (const ConnectedServerUser &user : channel.users) {
            if (user.username == QStringLiteral("bob"))
                return user.subscriptionStates.value(UserSubscriptionOption::voice, false);
        }
        // Tests whether a value was found, not what it is. A false from a nested channel therefore
        // ends the search too, and is not taken for "not here".
        if (const auto found = voiceOfBob(channel.children))
            return found;
    }
    return std::nullopt;
}

// The connection pane of the preferences window as the application makes it,
// over the connected controller.
TEST_F(ConnectedConnectionPaneTest, SwitchingADefaultOffAppliesItToTheOtherUsersAtOnce)
{
    // A result that tests true means that connecting failed. This session is ann's; bob is a
    // second client in the same channel, whose subscription she can then watch.
    ASSERT_FALSE(connectAndWait(record(QStringLiteral("ann"), QStringLiteral("/Lobby/")), QStringLiteral("annpw")));
    auto bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    ASSERT_TRUE(bob && bob->joinPath(QStringLiteral("/Lobby/")));
    // These objects are passed by reference to the ones declared after them, so the reverse order
    // of destruction takes the window down first.
    ConnectionControllerAudioDeviceControl devices(*m_controller);
    AdvancedMicrophoneSettingsStore microphone(*m_preferences, devices);
    PreferencesWindowController window(*m_preferences, *m_controller, microphone);
    window.container()->loadViewIfNeeded();
    window.container()->selectPane(PreferencesPane::connection, true);
    auto *pane = qobject_cast<PreferencesConnectionView *>(window.container()->paneView(PreferencesPane::connection));
    ASSERT_NE(pane, nullptr);
    // Bob must first be seen with voice on, or the false awaited below could be the starting
    // state. An empty optional equals neither true nor false, so both waits go on while he is not
    // in the tree.
    ASSERT_TRUE(waitForSession([](const ConnectedServerSession &s) { return voiceOfBob(s.rootChannels) == true; }));

    pane->subscriptionSwitch(UserSubscriptionOption::voice)->click();
    EXPECT_FALSE(m_preferences->preferences().subscribeVoice);
    EXPECT_TRUE(waitForSession([](const ConnectedServerSession &s) { return voiceOfBob(s.rootChannels) == false; }));
}

// Sounds pane.

TEST_F(PreferencesPaneTest, SoundSwitchesAndThePackStoreAtOnceAndStayUsableWhileSoundsAreOff)
{
    // The callback does nothing: this test reads the stored preferences and the player's pack
    // instead.
    NotificationsPreferencesStore store(*m_root, [](QObject *, auto) {});
    PreferencesSoundsView pane(store);

    QStringList packs;
    for (int i = 0; i < pane.packPicker()->count(); ++i)
        packs.append(pane.packPicker()->itemText(i));
    EXPECT_EQ(packs, (QStringList{QStringLiteral("Default"), QStringLiteral("Dravenly"), QStringLiteral("Old")}));
    EXPECT_EQ(pane.packPicker()->currentText(), QStringLiteral("Default"));

    QList<QWidget *> order;
    for (const NotificationSound sound : allNotificationSounds()) {
        QCheckBox *box = pane.eventSwitch(sound);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text(), qtTrId(PreferencesSoundsView::eventTitleKey(sound)));
        // qtTrId returns the id itself when it finds no translation, so the comparison above would
        // also pass with a raw key on the screen.
        EXPECT_NE(box->text(), QString::fromLatin1(PreferencesSoundsView::eventTitleKey(sound))) << "translated";
        EXPECT_TRUE(box->isChecked());
        order.append(box);
    }
    // Guards the walk below: starting at the pack picker, the next 26 tab stops must be the event
    // switches, in the order in which the sounds are listed.
    EXPECT_EQ(order.size(), 26);
    EXPECT_EQ(tabChain(pane.packPicker(), &pane, 26), order);

    // The store keeps the events that are off, so unchecking one box gives a set of just that
    // event, and checking it again further down empties the set.
    pane.eventSwitch(NotificationSound::serverLost)->click();
    EXPECT_EQ(m_root->preferences().disabledSoundEvents, QSet<NotificationSound>{NotificationSound::serverLost});
    pane.masterSwitch()->click();
    EXPECT_FALSE(m_root->preferences().soundNotificationsEnabled);
    // With the master switch off, the pack and the events can still be changed; the pack is
    // changed in exactly that state below.
    EXPECT_TRUE(pane.packPicker()->isEnabled());
    EXPECT_TRUE(pane.eventSwitch(NotificationSound::newUser)->isEnabled());
    // Setting the index from code does not emit activated, which Qt keeps for a choice by the
    // user, so the signal is sent by hand. Index 2 is "Old" in the list checked above.
    pane.packPicker()->setCurrentIndex(2);
    emit pane.packPicker()->activated(2);
    pane.masterSwitch()->click();
    EXPECT_TRUE(m_root->preferences().soundNotificationsEnabled);
    EXPECT_EQ(m_root->preferences().soundPack, QStringLiteral("Old"));
    // Turning the master switch off and on again must not touch the events disabled one by one.
    EXPECT_EQ(m_root->preferences().disabledSoundEvents, QSet<NotificationSound>{NotificationSound::serverLost});
    EXPECT_EQ(m_player->currentPack(), QStringLiteral("Old"));
    pane.eventSwitch(NotificationSound::serverLost)->click();
    EXPECT_TRUE(m_root->preferences().disabledSoundEvents.isEmpty());

    // A stored pack that is not offered selects no entry.
    m_root->updateSoundPack(QStringLiteral("Gone"));
    EXPECT_EQ(pane.packPicker()->currentIndex(), -1);
}

// Recording pane.

class RecordingPaneTest : public PreferencesPaneTest
{
protected:
    // The store comes before the pane, which is built on a reference to it.
    void SetUp() override
    {
        PreferencesPaneTest::SetUp();
        m_store = std::make_unique<RecordingPreferencesStore>(*m_root);
        m_pane = std::make_unique<PreferencesRecordingView>(*m_store);
        m_pane->show();
    }
    // The reverse of SetUp: the pane goes first, while the store it refers to still exists.
    void TearDown() override
    {
        m_pane.reset();
        m_store.reset();
    }

    // Presses the choose button and answers the folder panel.
    void chooseFolder(const std::optional<QString> &folder)
    {
        m_pane->chooseButton()->click();
        QFileDialog *dialog = nullptr;
        // The condition assigns while it tests, so dialog points to the open panel once the wait
        // succeeds.
        ASSERT_TRUE(pumpUntil([&] { return (dialog = FilePanel::openOver(m_pane.get())) != nullptr; }));
        EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
        EXPECT_EQ(dialog->windowTitle(), qtTrId("recording.panel.message"));
        // An empty optional stands for the user cancelling the panel.
        if (folder) {
            // The panel is taken to the parent first, so that the folder is an entry that can be
            // picked there: for ".../My Recordings" it opens "..." and selects "My Recordings".
            dialog->setDirectory(QFileInfo(*folder).absolutePath());
            dialog->selectFile(*folder);
            // accept() is protected in QFileDialog; as a slot it can still be called by name
            // through the meta-object.
            QMetaObject::invokeMethod(dialog, "accept");
        } else {
            dialog->reject();
        }
        // Lets events that are still queued run before the caller checks the result.
        QCoreApplication::processEvents();
    }

    std::unique_ptr<RecordingPreferencesStore> m_store;
    std::unique_ptr<PreferencesRecordingView> m_pane;
};

// Takes the folder through its states in order: none, panel cancelled, chosen, gone from the disk,
// forgotten. Each step starts from the state the one before it left.
TEST_F(RecordingPaneTest, TheFolderIsChosenInAPanelShownAndForgotten)
{
    EXPECT_EQ(m_pane->folderLabel()->text(), qtTrId("preferences.recording.folder.none"));
    EXPECT_TRUE(m_pane->clearButton()->isHidden());

    // Cleaned, because the path is compared as text with the resolved bookmark, the label and the
    // button's description.
    const QString folder = QDir::cleanPath(m_dir.filePath(QStringLiteral("My Recordings")));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Cancelling while nothing is stored must leave nothing stored.
    chooseFolder(std::nullopt);
    EXPECT_FALSE(m_root->preferences().recordingFolderBookmark);

    chooseFolder(folder);
    ASSERT_TRUE(m_root->preferences().recordingFolderBookmark);
    EXPECT_EQ(SecurityScopedBookmark::resolve(*m_root->preferences().recordingFolderBookmark), folder);
    EXPECT_EQ(m_pane->folderLabel()->text(), folder);
    // The path is also the button's description, so a screen reader can tell the chosen folder
    // from the button itself.
    EXPECT_EQ(m_pane->chooseButton()->accessibleDescription(), folder);
    EXPECT_FALSE(m_pane->clearButton()->isHidden());

    // A folder that is gone shows as none; it can still be forgotten.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    // The mode has nothing to do with the folder; changing it makes the pane show the preferences
    // again, and only then is the missing folder noticed.
    m_root->updateRecordingMode(2);
    EXPECT_EQ(m_pane->folderLabel()->text(), qtTrId("preferences.recording.folder.none"));
    // The label follows the folder on the disk, the clear button the stored bookmark. That is why
    // one says none while the other stays visible.
    EXPECT_FALSE(m_pane->clearButton()->isHidden());
    m_pane->clearButton()->click();
    EXPECT_FALSE(m_root->preferences().recordingFolderBookmark);
    EXPECT_TRUE(m_pane->clearButton()->isHidden());
}

TEST_F(RecordingPaneTest, PickersListTheirOptionsInOrderAndStoreTheChosenNumber)
{
    QComboBox *format = m_pane->formatPicker();
    ASSERT_EQ(format->count(), 2);
    EXPECT_EQ(format->itemText(0), QStringLiteral("WAV"));
    EXPECT_EQ(format->itemText(1), QStringLiteral("OGG (Opus)"));
    EXPECT_EQ(format->currentIndex(), 0);
    QSignalSpy published(m_root, &AppPreferencesStore::preferencesChanged);
    // Choosing the current entry again is what a user does by opening the list and picking the
    // same line.
    emit format->activated(0);
    EXPECT_EQ(published.count(), 0) << "the entry already chosen stores nothing";
    emit format->activated(1);
    EXPECT_EQ(m_root->preferences().recordingAudioFileFormat, 1);

    QComboBox *mode = m_pane->modePicker();
    ASSERT_EQ(mode->count(), 3);
    // The mode is stored one higher than its index, so the entries 0, 1 and 2 store 1, 2 and 3;
    // the format above stores its index unchanged.
    for (int index = 0; index < 3; ++index) {
        emit mode->activated(index);
        EXPECT_EQ(m_root->preferences().recordingMode, index + 1);
    }
    // Both pickers need a spoken label of their own, as their text is only the current choice.
    EXPECT_EQ(spokenLabel(mode), qtTrId("preferences.recording.mode.label"));
    EXPECT_EQ(spokenLabel(format), qtTrId("preferences.recording.format.label"));

    m_pane->autoRestartSwitch()->click();
    EXPECT_TRUE(m_root->preferences().autoRestartRecording);
}

} // namespace
