/*
 * Drives creating, editing, deleting and joining channels through the connected view against a
 * test server, and compares what the user sees and hears with what the server stored. A test
 * connects as the administrator or as the plain user ann, calls one of the view's prompt or join
 * methods, then finds the open dialog by its object name and fills it. Results arrive
 * asynchronously, so positive checks poll, while checks that nothing happened wait a few hundred
 * milliseconds for a change that must not come. Speech and errors gather in m_spoken and
 * m_actionErrors, which have to be cleared before a step whose own output is to be judged.
 */
#include "ConnectedActionsFixture.h"

#include "ui/main/ChannelDialog.h"
#include "ui/main/ServerTreeModel.h"
#include "ui/main/TextPromptDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

class ConnectedChannelActionsTest : public ConnectedActionsFixture
{
protected:
    // The server's own record of a permanent channel, by path.
    std::optional<protocol::ChannelRecord> serverChannel(const QString &path) const
    {
        // Paths name a channel from the root, like "/Lobby/Studio/", so equal names under
        // different parents stay apart. The result is a copy and does not follow later changes;
        // nullopt means the server has no such channel saved.
        for (const ServerChannelConfig &saved : m_server->currentConfig().channels) {
            if (saved.channel.path == path)
                return saved.channel;
        }
        return std::nullopt;
    }

    bool waitForServerChannel(const QString &path, const std::function<bool(const protocol::ChannelRecord &)> &pred)
    {
        // The record is looked up afresh on every poll. A channel that is missing counts as not
        // there yet, so the predicate is never called without one.
        return waitUntil([&] {
            const std::optional<protocol::ChannelRecord> channel = serverChannel(path);
            return channel && pred(*channel);
        });
    }

    // Adds a Speex channel and an Opus channel with settings no menu offers.
    void startServerWithUnusualCodecs()
    {
        // Starts from the fixture's usual configuration, so its users and channels stay available
        // beside the two new ones. Call this before connecting, as the tests here do.
        ServerConfig config = serverConfig();
        ServerChannelConfig speex;
        speex.channel.path = QStringLiteral("/Speex/");
        speex.channel.name = QStringLiteral("Speex");
        speex.channel.channelType = protocol::ChannelType::Permanent;
        // Not the codec number 3 that a channel made through the dialog gets, so this covers a
        // codec the form has no fields for.
        speex.channel.audioCodec.codec = 1;
        speex.channel.audioCodec.params = {1, 7, 40, 0};
        ServerChannelConfig music;
        music.channel.path = QStringLiteral("/Music/");
        music.channel.name = QStringLiteral("Music");
        music.channel.channelType = protocol::ChannelType::Permanent;
        // Restricted low delay and an odd bit rate: valid Opus that no menu offers.
        music.channel.audioCodec = protocol::AudioCodec::opus(48000, 2, 2051, 64500, 20, 20);
        config.channels.append({speex, music});
        startServer(config);
    }
};

TEST_F(ConnectedChannelActionsTest, JoiningTheCurrentChannelOrLeavingNoneIsSaidAndChangesNothing)
{
    connectAndShowActions(QStringLiteral("ann"), QStringLiteral("annpw"));
    const qint32 lobbyID = channelID(QStringLiteral("Lobby"));
    const ConnectedServerChannel lobby = *ConnectedServerSession::findChannel(lobbyID, view()->session().rootChannels);
    view()->joinChannel(lobby);
    // By the channel's name alone, as every answer to a join: not the row's counts.
    EXPECT_TRUE(spoke(qtTrId("connectedServer.action.alreadyInChannel").arg(QStringLiteral("Lobby"))));

    // In no channel (fed by hand, so the controller still has one to leave).
    m_routing->view = nullptr;
    // The view now believes it is in channel 0 while the controller is still in the Lobby. A leave
    // request that slipped past the view would therefore show up in the controller's snapshot
    // below.
    view()->applySession(movedTo(view()->session(), 0), true);
    m_spoken->clear();
    view()->leaveCurrentChannel();
    EXPECT_TRUE(spoke(qtTrId("connectedServer.action.notInChannel")));
    // Waits for a change that must not come, so a passing run spends the full half second here.
    EXPECT_FALSE(waitUntil([&] { return m_controller->sessionSnapshot()->currentChannelID != lobbyID; }, 500));
    EXPECT_TRUE(m_actionErrors.isEmpty());
}

TEST_F(ConnectedChannelActionsTest, AdministratorCreatesAChannelWithItsCodecAndJoinsIt)
{
    connectAndShowActions(QStringLiteral("admin"), QStringLiteral("adminpw"));
    ASSERT_TRUE(selectChannel(QStringLiteral("Lobby")));
    view()->promptCreateChannel();
    auto *dialog = openDialog<ChannelDialog>(QStringLiteral("channelDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), qtTrId("connectedServer.channel.create.title"));
    EXPECT_EQ(dialog->maxUsersField()->text(), QStringLiteral("200"));
    // The dialog's own focusWidget() answers even when its window is not active, unlike
    // QApplication::focusWidget().
    EXPECT_EQ(dialog->focusWidget(), dialog->nameField());
    QTest::keyClicks(dialog->nameField(), QStringLiteral("Studio"));
    dialog->topicField()->setText(QStringLiteral("Rehearsals"));
    // Needed for the checks below: serverChannel() reads saved channels, and a channel that is not
    // permanent would not be found there.
    dialog->permanentBox()->setChecked(true);
    dialog->channelsPopUp()->setCurrentIndex(dialog->channelsPopUp()->findData(2));
    dialog->sampleRatePopUp()->setCurrentIndex(dialog->sampleRatePopUp()->findData(24000));
    dialog->bitrateField()->setText(QStringLiteral("96"));
    QTest::keyClick(dialog->nameField(), Qt::Key_Return);

    ASSERT_TRUE(waitForServerChannel(QStringLiteral("/Lobby/Studio/"), [](const protocol::ChannelRecord &channel) {
        return channel.topic == QStringLiteral("Rehearsals");
    }));
    const protocol::ChannelRecord studio = *serverChannel(QStringLiteral("/Lobby/Studio/"));
    EXPECT_EQ(studio.audioCodec.codec, 3);
    EXPECT_EQ(studio.audioCodec.param(protocol::AudioCodec::OpusSampleRate), 24000);
    EXPECT_EQ(studio.audioCodec.param(protocol::AudioCodec::OpusChannels), 2);
    EXPECT_EQ(studio.audioCodec.param(protocol::AudioCodec::OpusBitrate), 96000);
    EXPECT_EQ(studio.maxUsers, 200);
    // Joined after creating; the announcement is still the creation's.
    EXPECT_TRUE(waitForView([&](const ConnectedServerSession &session) {
        // The ID is looked up on each poll, because it is not known before the view has received
        // the new channel.
        return session.currentChannelID == channelID(QStringLiteral("Studio"));
    }));
    EXPECT_TRUE(spoke(qtTrId("connectedServer.channel.create.success")));
    EXPECT_TRUE(m_actionErrors.isEmpty());
}

TEST_F(ConnectedChannelActionsTest, EditingKeepsACodecTheUserDidNotChange)
{
    startServerWithUnusualCodecs();
    connectAndShowActions(QStringLiteral("admin"), QStringLiteral("adminpw"));
    ASSERT_TRUE(waitForView([&](const ConnectedServerSession &) { return channelID(QStringLiteral("Music")) > 0; }));

    // Two different ways to lose a codec: Speex, which the Opus form cannot show, and Music, whose
    // values lie outside the menus. The topic alone is edited, so the dialog returns no codec and
    // the stored one has to survive the update.
    for (const QString &name : {QStringLiteral("Speex"), QStringLiteral("Music")}) {
        SCOPED_TRACE(name.toStdString());
        const QString path = QStringLiteral("/%1/").arg(name);
        const protocol::AudioCodec before = serverChannel(path)->audioCodec;
        ASSERT_TRUE(selectChannel(name));
        view()->promptUpdateChannel();
        auto *dialog = openDialog<ChannelDialog>(QStringLiteral("channelDialog"));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->nameField()->text(), name);
        dialog->topicField()->setText(QStringLiteral("Edited"));
        dialog->accept();
        // The new topic proves that the update has arrived; reading the codec earlier could
        // compare the old record with itself.
        ASSERT_TRUE(waitForServerChannel(
            path, [](const protocol::ChannelRecord &channel) { return channel.topic == QStringLiteral("Edited"); }));
        // The SDK sends its whole parameter block; what the codec uses must stay.
        const protocol::AudioCodec after = serverChannel(path)->audioCodec;
        EXPECT_EQ(after.codec, before.codec);
        // Goes by the length of the earlier list: for Speex the four values 1, 7, 40 and 0 are
        // compared, and anything the update appended is ignored.
        for (qsizetype i = 0; i < before.params.size(); ++i)
            EXPECT_EQ(after.param(i), before.param(i)) << i;
        EXPECT_TRUE(spoke(qtTrId("connectedServer.channel.edit.success")));
        // Otherwise the success message of the first round would satisfy the check in the second.
        m_spoken->clear();
    }

    // Changing the bit rate of the unusual Opus channel keeps its rate, channels
    // and application as they were.
    ASSERT_TRUE(selectChannel(QStringLiteral("Music")));
    view()->promptUpdateChannel();
    auto *dialog = openDialog<ChannelDialog>(QStringLiteral("channelDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->applicationPopUp()->currentData().toInt(), 2051);
    // One codec field changed, so the form now returns a whole set of Opus values: 128 becomes
    // 128000, and the others must come from the channel, not from the first menu items.
    dialog->bitrateField()->setText(QStringLiteral("128"));
    dialog->accept();
    ASSERT_TRUE(waitForServerChannel(QStringLiteral("/Music/"), [](const protocol::ChannelRecord &channel) {
        return channel.audioCodec.param(protocol::AudioCodec::OpusBitrate) == 128000;
    }));
    const protocol::AudioCodec after = serverChannel(QStringLiteral("/Music/"))->audioCodec;
    EXPECT_EQ(after.param(protocol::AudioCodec::OpusSampleRate), 48000);
    EXPECT_EQ(after.param(protocol::AudioCodec::OpusChannels), 2);
    EXPECT_EQ(after.param(protocol::AudioCodec::OpusApplication), 2051);
    EXPECT_TRUE(m_actionErrors.isEmpty());
}

TEST_F(ConnectedChannelActionsTest, EditAndDeleteActOnTheChannelChosenWhenTheyStarted)
{
    startServerWithUnusualCodecs();
    connectAndShowActions(QStringLiteral("admin"), QStringLiteral("adminpw"));
    ASSERT_TRUE(waitForView([&](const ConnectedServerSession &) { return channelID(QStringLiteral("Music")) > 0; }));

    ASSERT_TRUE(selectChannel(QStringLiteral("Music")));
    view()->promptUpdateChannel();
    auto *dialog = openDialog<ChannelDialog>(QStringLiteral("channelDialog"));
    ASSERT_NE(dialog, nullptr);
    // The selection moves while the dialog is open.
    ASSERT_TRUE(selectChannel(QStringLiteral("Lobby")));
    dialog->topicField()->setText(QStringLiteral("For Music"));
    dialog->accept();
    ASSERT_TRUE(waitForServerChannel(QStringLiteral("/Music/"), [](const protocol::ChannelRecord &channel) {
        return channel.topic == QStringLiteral("For Music");
    }));
    // The form holds the name as well, so an edit sent to the row selected at confirmation would
    // give the Lobby both the topic and the name of Music.
    EXPECT_EQ(serverChannel(QStringLiteral("/Lobby/"))->topic, QString());
    EXPECT_EQ(serverChannel(QStringLiteral("/Lobby/"))->name, QStringLiteral("Lobby"));

    ASSERT_TRUE(selectChannel(QStringLiteral("Speex")));
    view()->promptDeleteChannel();
    auto *alert = openDialog<QMessageBox>(QStringLiteral("deleteChannelAlert"));
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->text().contains(QStringLiteral("Speex")));
    // The same trap for deletion: were the selection read at the button press, Music would go
    // instead of Speex.
    ASSERT_TRUE(selectChannel(QStringLiteral("Music")));
    ASSERT_TRUE(press(alert, qtTrId("connectedServer.channel.delete.confirm")));
    ASSERT_TRUE(waitUntil([&] { return !serverChannel(QStringLiteral("/Speex/")); }));
    EXPECT_TRUE(serverChannel(QStringLiteral("/Music/")).has_value());
    EXPECT_TRUE(spoke(qtTrId("connectedServer.channel.delete.success")));

    // Cancel deletes nothing.
    view()->promptDeleteChannel();
    // Music is still the selected row, so it is the channel Escape has to spare.
    alert = openDialog<QMessageBox>(QStringLiteral("deleteChannelAlert"));
    ASSERT_NE(alert, nullptr);
    QTest::keyClick(alert, Qt::Key_Escape);
    EXPECT_FALSE(waitUntil([&] { return !serverChannel(QStringLiteral("/Music/")); }, 500));
}

TEST_F(ConnectedChannelActionsTest, APlainUserHearsTheServersRefusal)
{
    connectAndShowActions(QStringLiteral("ann"), QStringLiteral("annpw"));
    struct Case
    {
        const char *name;
        std::function<void()> start;
        std::function<void()> confirm;
    };
    const Case cases[] = {
        {"edit",
         [&] { view()->promptUpdateChannel(); },
         [&] {
             auto *dialog = openDialog<ChannelDialog>(QStringLiteral("channelDialog"));
             // ASSERT leaves just this lambda, which has to return void for it. The test itself
             // carries on to the wait for an error, which then fails if none arrives.
             ASSERT_NE(dialog, nullptr);
             dialog->topicField()->setText(QStringLiteral("Mine now"));
             dialog->accept();
         }},
        {"delete",
         [&] { view()->promptDeleteChannel(); },
         [&] {
             auto *alert = openDialog<QMessageBox>(QStringLiteral("deleteChannelAlert"));
             ASSERT_NE(alert, nullptr);
             ASSERT_TRUE(press(alert, qtTrId("connectedServer.channel.delete.confirm")));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases look at the first error and at the speech, so what the earlier case left must
        // go or it would pass for this one's refusal.
        m_actionErrors.clear();
        m_spoken->clear();
        ASSERT_TRUE(selectChannel(QStringLiteral("Secret")));
        c.start();
        c.confirm();
        ASSERT_TRUE(waitUntil([&] { return !m_actionErrors.isEmpty(); }));
        EXPECT_FALSE(m_actionErrors.first().isEmpty());
        // The alert's text is also spoken.
        EXPECT_TRUE(spoke(m_actionErrors.first()));
    }
    // One lookup settles both cases: the channel still being there shows that the deletion was
    // refused, its unchanged topic that the edit was.
    const std::optional<protocol::ChannelRecord> secret = [&]() -> std::optional<protocol::ChannelRecord> {
        for (const ServerChannelConfig &saved : m_server->currentConfig().channels)
            if (saved.channel.path == QStringLiteral("/Secret/"))
                return saved.channel;
        return std::nullopt;
    }();
    ASSERT_TRUE(secret);
    EXPECT_EQ(secret->topic, QString());
}

TEST_F(ConnectedChannelActionsTest, CreateWithoutSelectionUsesTheCurrentChannelAndCancelSendsNothing)
{
    connectAndShowActions(QStringLiteral("admin"), QStringLiteral("adminpw"));
    // Qt keeps the selection and the current index apart, and clearSelection() leaves the index
    // where it was. Both are reset so that no row can serve as the parent.
    view()->outlineView()->selectionModel()->clearSelection();
    view()->outlineView()->setCurrentIndex(QModelIndex());
    view()->promptCreateChannel();
    auto *dialog = openDialog<ChannelDialog>(QStringLiteral("channelDialog"));
    ASSERT_NE(dialog, nullptr);
    dialog->nameField()->setText(QStringLiteral("Side"));
    dialog->permanentBox()->setChecked(true);
    dialog->joinAfterCreateBox()->setChecked(false);
    dialog->accept();
    // The path carries the answer: the parent is the Lobby, where connectAndShowActions() puts the
    // user by default. Existence is enough, so the predicate accepts every record.
    ASSERT_TRUE(waitForServerChannel(QStringLiteral("/Lobby/Side/"), [](const auto &) { return true; }));
    EXPECT_TRUE(spoke(qtTrId("connectedServer.channel.create.success")));
    // Not joined.
    EXPECT_FALSE(waitForView(
        [&](const ConnectedServerSession &session) { return session.currentChannelID == channelID(QStringLiteral("Side")); },
        500));

    // Counted after Side was saved, so it is part of the baseline. The cancelled channel is ticked
    // as permanent below, so that a request sent by mistake would raise the count.
    const qsizetype channels = m_server->currentConfig().channels.size();
    view()->promptCreateChannel();
    dialog = openDialog<ChannelDialog>(QStringLiteral("channelDialog"));
    ASSERT_NE(dialog, nullptr);
    dialog->nameField()->setText(QStringLiteral("Never"));
    dialog->permanentBox()->setChecked(true);
    QTest::keyClick(dialog->nameField(), Qt::Key_Escape);
    EXPECT_FALSE(waitUntil([&] { return m_server->currentConfig().channels.size() != channels; }, 500));
}

TEST_F(ConnectedChannelActionsTest, AProtectedChannelAsksUntilThePasswordIsRightAndOffersItNextTime)
{
    connectAndShowActions(QStringLiteral("ann"), QStringLiteral("annpw"));
    struct Prompt
    {
        QString message;
        QString initial;
    };
    QList<Prompt> prompts;
    // Taken in order, one for each prompt. Once the list is empty the prompt answers nullopt,
    // which is how Cancel is expressed; the third prompt further down relies on that.
    QStringList answers = {QStringLiteral("wrong"), QStringLiteral("sesame")};
    view()->setChannelPasswordPrompt(
        [&](const QString &, const QString &message, const QString &initial,
            const ConnectedServerViewController::ChannelPasswordAnswer &answer) {
            prompts.append({message, initial});
            answer(answers.isEmpty() ? std::nullopt : std::optional<QString>(answers.takeFirst()));
        });
    const qint32 secret = channelID(QStringLiteral("Secret"));
    ASSERT_TRUE(selectChannel(QStringLiteral("Secret")));
    view()->joinSelectedChannel();
    ASSERT_TRUE(waitForView([&](const ConnectedServerSession &session) { return session.currentChannelID == secret; }));
    ASSERT_EQ(prompts.size(), 2);
    EXPECT_EQ(prompts[0].initial, QString());
    EXPECT_EQ(prompts[0].message, qtTrId("connectedServer.channelPassword.message"));
    // The wrong password comes back in the field with the server's word on it.
    EXPECT_EQ(prompts[1].initial, QStringLiteral("wrong"));
    EXPECT_FALSE(prompts[1].message.isEmpty());
    EXPECT_NE(prompts[1].message, prompts[0].message);
    EXPECT_TRUE(m_actionErrors.isEmpty());

    // Back in the Lobby, the next join offers the password that worked; Cancel
    // ends it silently.
    ASSERT_TRUE(selectChannel(QStringLiteral("Lobby")));
    view()->joinSelectedChannel();
    ASSERT_TRUE(waitForView([&](const ConnectedServerSession &session) {
        return session.currentChannelID == channelID(QStringLiteral("Lobby"));
    }));
    ASSERT_TRUE(selectChannel(QStringLiteral("Secret")));
    view()->joinSelectedChannel();
    // Checked without waiting: the remembered password does not lead to a silent join, and the
    // prompt has to come within joinSelectedChannel() itself.
    ASSERT_EQ(prompts.size(), 3);
    EXPECT_EQ(prompts[2].initial, QStringLiteral("sesame"));
    EXPECT_FALSE(waitForView([&](const ConnectedServerSession &session) { return session.currentChannelID == secret; },
                             300));
    EXPECT_TRUE(m_actionErrors.isEmpty());
}

// The channel-password dialog itself, as the user meets it: what it says, a
// wrong password asking again with the server's word, the right one joining
// and being offered next time, Cancel doing nothing.
TEST_F(ConnectedChannelActionsTest, TheRealPasswordDialogAsksAgainJoinsAndCancels)
{
    // The password question goes to the view's own dialog here, where the test above put a
    // function in its place. Errors are likewise looked for as an open alert, with noDialogOpen(),
    // instead of in m_actionErrors.
    m_realDialogs = true;
    connectAndShowActions(QStringLiteral("ann"), QStringLiteral("annpw"));
    const qint32 secret = channelID(QStringLiteral("Secret"));
    const qint32 lobby = channelID(QStringLiteral("Lobby"));
    // Reads the session the view holds at the time of the call and returns a copy, so the ID must
    // exist then.
    const auto channel = [&](qint32 id) { return *ConnectedServerSession::findChannel(id, view()->session().rootChannels); };
    const QString secretTitle = ConnectedServerViewController::visualChannelText(channel(secret));
    const QString secretName = ConnectedServerViewController::spokenChannelName(channel(secret));
    const auto fieldSays = [](TextPromptDialog *dialog) {
        return QAccessible::queryAccessibleInterface(dialog->field())->text(QAccessible::Description);
    };

    ASSERT_TRUE(selectChannel(QStringLiteral("Secret")));
    view()->joinSelectedChannel();
    // The pointer turns null when the dialog is deleted. The follow-up prompt has the same object
    // name, so this is what tells the two apart.
    QPointer<TextPromptDialog> dialog = openDialog<TextPromptDialog>(QStringLiteral("channelPasswordDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), qtTrId("connectedServer.channelPassword.title").arg(secretTitle));
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(dialog->field()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog->field()->text(), QString());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(dialog->field())->text(QAccessible::Name),
              qtTrId("connectedServer.channelPassword.accessibilityLabel"));
    EXPECT_EQ(fieldSays(dialog), qtTrId("connectedServer.channelPassword.message"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == dialog->field(); }, 5000));

    // A wrong password: asked again, with the server's word and the password tried.
    QTest::keyClicks(dialog->field(), QStringLiteral("wrong"));
    QTest::keyClick(dialog->field(), Qt::Key_Return);
    // Without this wait openDialog() could find the first dialog again, still holding the typed
    // password.
    ASSERT_TRUE(waitUntil([&] { return dialog.isNull(); }));
    dialog = openDialog<TextPromptDialog>(QStringLiteral("channelPasswordDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->field()->text(), QStringLiteral("wrong"));
    EXPECT_FALSE(fieldSays(dialog).isEmpty());
    EXPECT_NE(fieldSays(dialog), qtTrId("connectedServer.channelPassword.message"));
    // A refused join leaves no trace: the user stays in the Lobby, the wrong password is not kept,
    // and nothing spoken names the protected channel.
    EXPECT_EQ(view()->session().currentChannelID, lobby);
    EXPECT_EQ(m_controller->rememberedChannelPassword(secret), QString());
    EXPECT_FALSE(spokenTexts().join(QLatin1Char(' ')).contains(secretName));

    // The right one joins, is said, and is remembered for this session only.
    dialog->field()->selectAll();
    // Typing replaces the selected text; without the selection the field would hold "wrong" and
    // "sesame" run together.
    QTest::keyClicks(dialog->field(), QStringLiteral("sesame"));
    QTest::keyClick(dialog->field(), Qt::Key_Return);
    ASSERT_TRUE(waitForView([&](const ConnectedServerSession &session) { return session.currentChannelID == secret; }));
    EXPECT_TRUE(spoke(qtTrId("connectedServer.action.joined").arg(secretName)));
    EXPECT_EQ(m_controller->rememberedChannelPassword(secret), QStringLiteral("sesame"));
    EXPECT_TRUE(noDialogOpen(QStringLiteral("actionErrorAlert")));

    // Next time the password that worked is offered; Cancel joins nothing,
    // says nothing, and the keyboard is back on the tree.
    ASSERT_TRUE(selectChannel(QStringLiteral("Lobby")));
    const QString lobbyText = ConnectedServerViewController::spokenChannelName(channel(lobby));
    view()->joinSelectedChannel();
    ASSERT_TRUE(waitForView([&](const ConnectedServerSession &session) { return session.currentChannelID == lobby; }));
    // Heard out before going on, so that this announcement cannot arrive after m_spoken is cleared
    // below and be counted against Cancel.
    ASSERT_TRUE(spoke(qtTrId("connectedServer.action.joined").arg(lobbyText)));
    // Gives the focus a known place to return to when the dialog closes.
    view()->outlineView()->setFocus();
    ASSERT_TRUE(selectChannel(QStringLiteral("Secret")));
    view()->joinSelectedChannel();
    dialog = openDialog<TextPromptDialog>(QStringLiteral("channelPasswordDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->field()->text(), QStringLiteral("sesame"));
    m_spoken->clear();
    QTest::keyClick(dialog->field(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return dialog.isNull(); }));
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == view()->outlineView(); }));
    EXPECT_FALSE(waitForView([&](const ConnectedServerSession &session) { return session.currentChannelID == secret; },
                             300));
    // Judged after the 300 ms wait above, which gives late speech time to arrive; on failure the
    // message lists what was said.
    EXPECT_TRUE(m_spoken->isEmpty()) << spokenTexts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(noDialogOpen(QStringLiteral("actionErrorAlert")));
}

} // namespace
