/*
 * Carries out what is asked of the users selected in the channel tree: mute, kick, ban, move,
 * volume, operator state and subscriptions. The methods without arguments read the selection and
 * hand a user, or a list of them, to the methods that do the work. Those ask in an alert or dialog
 * where a choice or a confirmation is needed, then call m_connectionController. Dialogs and
 * callbacks may finish after the method has returned, so they capture copies of ids or users, and
 * they reach the view through a QPointer.
 */
#include "ui/main/ConnectedServerViewController.h"

#include "platform/AccessibilityAnnouncer.h"
#include "session/TeamTalkConnectionController.h"
#include "settings/AppPreferencesStore.h"
#include "settings/UserVolumeStore.h"
#include "ui/common/DialogFocus.h"
#include "ui/main/ConnectedServerAlert.h"
#include "ui/main/MoveUserDialog.h"
#include "ui/main/TextPromptDialog.h"
#include "ui/main/UserVolumeDialog.h"

#include <QCheckBox>
#include <QSlider>

// Operations on the users of the tree. Kicks and moves report a failure
// through the plain error presentation; the operator and subscription
// commands through the action-error alert, which also speaks.

namespace {

// The selected row's user, when it is not the user himself.
std::optional<ConnectedServerUser> otherUser(const std::optional<ServerTreeNode> &node)
{
    // The tests run left to right: user() is asked only of a node that exists, and isCurrentUser
    // only of a row that holds a user. No selection, a row without a user and the own row all end
    // as nullopt.
    if (!node || !node->user() || node->user()->isCurrentUser)
        return std::nullopt;
    // A copy, so callers can keep it when the tree changes under them.
    return *node->user();
}

QString channelPathText(const ConnectedServerChannel &channel)
{
    // The first component is the root channel's, which carries the server's
    // name: the root reads as the tree shows it, the others by their path.
    const QList<QString> names = channel.pathComponents.mid(1);
    // mid(1) of a list with one entry or none is empty, so a channel without any components is
    // treated as the root too. A root without a name reads "/".
    if (names.isEmpty())
        return channel.name.isEmpty() ? QStringLiteral("/") : channel.name;
    // Components "Home", "Music", "Jazz" give "/Music/Jazz/".
    return QStringLiteral("/%1/").arg(names.join(QLatin1Char('/')));
}

} // namespace

// Replaces the alert that presentError() would open. An empty function brings the alert back.
void ConnectedServerViewController::setErrorPresenter(std::function<void(const QString &)> presenter)
{
    m_errorPresenter = std::move(presenter);
}

void ConnectedServerViewController::presentError(const QString &message)
{
    if (m_errorPresenter) {
        m_errorPresenter(message);
        return;
    }
    // The empty last argument means that nothing follows the closing of the alert.
    ConnectedServerAlert::open(this, QMessageBox::Critical, QStringLiteral("errorAlert"),
                               qtTrId("connectedServer.action.error.title"), message, {qtTrId("common.ok")}, {});
}

void ConnectedServerViewController::toggleMuteUserAction()
{
    if (const std::optional<ConnectedServerUser> user = otherUser(selectedNode()))
        toggleMuteUser(*user);
}

void ConnectedServerViewController::kickUserAction()
{
    if (const std::optional<ConnectedServerUser> user = otherUser(selectedNode()))
        kickUser(*user, false);
}

void ConnectedServerViewController::kickUserFromServerAction()
{
    if (const std::optional<ConnectedServerUser> user = otherUser(selectedNode()))
        kickUser(*user, true);
}

void ConnectedServerViewController::kickUser(const ConnectedServerUser &user, bool fromServer)
{
    // A caller that passes a user directly has not gone through otherUser(), so the own user is
    // turned away here as well.
    if (user.isCurrentUser)
        return;
    const qint32 userID = user.id;
    // Channel 0 is the whole server.
    const qint32 channelID = fromServer ? 0 : user.channelID;
    QPointer<ConnectedServerViewController> self(this);
    // Both paths below share this step. It holds the two ids by value because the user reference
    // may be gone by the time the alert is answered.
    auto kick = [self, userID, channelID] {
        if (!self)
            return;
        // An empty error means success, which is left without a message here.
        self->m_connectionController.kickUser(userID, channelID, [self](const std::optional<TeamTalkConnectionError> &error) {
            if (self && error)
                self->presentError(error->errorDescription());
        });
    };
    // Tested before the window check: a kick without confirmation needs no window to show anything
    // in, so it goes ahead even when the view is in none.
    if (m_preferencesStore.preferences().skipKickConfirmation) {
        kick();
        return;
    }
    if (!isInWindow())
        return;
    ConnectedServerAlert::open(
        this, QMessageBox::Warning, QStringLiteral("kickAlert"),
        qtTrId(fromServer ? "connectedServer.kickServer.title" : "connectedServer.kick.title").arg(user.displayName()),
        qtTrId(fromServer ? "connectedServer.kickServer.message" : "connectedServer.kick.message"),
        {qtTrId("connectedServer.kick.confirm"), qtTrId("common.cancel")}, [kick](int chosen) {
            // The number is the position in the button list: 0 confirms, 1 is Cancel. Anything but
            // 0 leaves the user alone.
            if (chosen == 0)
                kick();
        });
}

void ConnectedServerViewController::kickBanUserAction()
{
    if (const std::optional<ConnectedServerUser> user = otherUser(selectedNode()))
        kickBanUser(*user);
}

void ConnectedServerViewController::kickBanUser(const ConnectedServerUser &user)
{
    // The window is required in every case here, since there is no path without the question.
    if (user.isCurrentUser || !isInWindow())
        return;
    const qint32 userID = user.id;
    QPointer<ConnectedServerViewController> self(this);
    // Asked always, whatever the kick preference says: a ban outlasts the session.
    ConnectedServerAlert::open(
        this, QMessageBox::Warning, QStringLiteral("kickBanAlert"),
        qtTrId("bans.kickban.title").arg(user.displayName()), QString(),
        {qtTrId("bans.kickban.byIP"), qtTrId("bans.kickban.byUsername"), qtTrId("common.cancel")},
        [self, userID](int chosen) {
            // The SDK's ban bits: 2 the address, 4 the user name.
            if (!self || (chosen != 0 && chosen != 1))
                return;
            // The chosen position is not the ban bit: position 0 sends 2 and position 1 sends 4.
            // Cancel is position 2 and has already returned above, so it cannot be taken for the
            // address bit.
            self->m_connectionController.kickAndBanUser(
                userID, chosen == 0 ? 2 : 4, [self](const std::optional<TeamTalkConnectionError> &error) {
                    if (self && error)
                        self->presentError(error->errorDescription());
                });
        });
}

// Walks depth first, a parent before its children: a root holding A (with A1 inside) and B gives
// root, A, A1, B. The copies keep their own children lists.
QList<ConnectedServerChannel> ConnectedServerViewController::flatChannels(const QList<ConnectedServerChannel> &channels)
{
    QList<ConnectedServerChannel> flat;
    for (const ConnectedServerChannel &channel : channels) {
        flat.append(channel);
        flat.append(flatChannels(channel.children));
    }
    return flat;
}

void ConnectedServerViewController::moveUserAction()
{
    moveUsers(selectedUserNodes());
}

void ConnectedServerViewController::moveUsers(const QList<ConnectedServerUser> &users)
{
    if (users.isEmpty() || !isInWindow())
        return;
    QList<ConnectedServerChannel> candidates = flatChannels(m_session.rootChannels);
    // One user cannot usefully be moved to the channel he is in, so it is left out. Several users
    // may sit in different channels, so for them the list stays whole.
    if (users.size() == 1) {
        const qint32 current = users.first().channelID;
        candidates.removeIf([current](const ConnectedServerChannel &channel) { return channel.id == current; });
    }
    // Happens, for instance, when the root is the sole channel and the single user is in it: one
    // candidate less one leaves nothing to offer.
    if (candidates.isEmpty())
        return;
    // Both lists are filled in the same loop, so a position in the dialog's pop-up is also the
    // position of the channel's id. Sorting or filtering one alone would move users to the wrong
    // channel.
    QList<qint32> channelIDs;
    QStringList paths;
    for (const ConnectedServerChannel &channel : std::as_const(candidates)) {
        channelIDs.append(channel.id);
        paths.append(channelPathText(channel));
    }
    QList<qint32> userIDs;
    for (const ConnectedServerUser &user : users)
        userIDs.append(user.id);
    const QString message = users.size() == 1
                                ? qtTrId("connectedServer.move.title").arg(users.first().displayName())
                                : qtTrId("connectedServer.move.title.multiple").arg(users.size());
    auto *dialog = new MoveUserDialog(message, paths, this);
    // open() returns at once, so the dialog lives on the heap and is disposed of after closing.
    // The accepted handler still reads it, because the deletion comes later.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    QPointer<ConnectedServerViewController> self(this);
    connect(dialog, &QDialog::accepted, this, [self, dialog, channelIDs, userIDs] {
        const int index = dialog->selectedIndex();
        // selectedIndex() is -1 when no entry is chosen.
        if (!self || index < 0 || index >= channelIDs.size())
            return;
        // One request per user, each with its own answer: if two of three moves fail, two errors
        // are presented.
        for (qint32 userID : userIDs) {
            self->m_connectionController.moveUser(
                userID, channelIDs[index], [self](const std::optional<TeamTalkConnectionError> &error) {
                    if (self && error)
                        self->presentError(error->errorDescription());
                });
        }
    });
    DialogFocus::returnToOpener(dialog);
    dialog->open();
}

void ConnectedServerViewController::adjustUserVolume()
{
    // The own row is accepted here, unlike in the actions that go through otherUser().
    if (const std::optional<ServerTreeNode> node = selectedNode(); node && node->user())
        adjustUserVolume(*node->user());
}

void ConnectedServerViewController::adjustUserVolume(const ConnectedServerUser &user)
{
    if (!isInWindow())
        return;
    // A volume stored under the user name wins over the one the user has now. The result is both
    // the slider's start and the value a cancel returns to.
    const qint32 startVolume =
        m_connectionController.userVolumeStore().volume(user.username).value_or(user.volumeVoice);
    const int startPercent = TeamTalkConnectionController::percentFromUserVolume(startVolume);
    QPointer<ConnectedServerViewController> self(this);
    // The dialog needs the present speaker state to start from, so it is made in the answer. The
    // view may have left its window meanwhile, hence the second check there.
    m_connectionController.getUserStereo(user.id, [self, user, startVolume, startPercent](bool left, bool right) {
        if (!self || !self->isInWindow())
            return;
        auto *dialog = new UserVolumeDialog(user.displayName(), user.id, startPercent, left, right,
                                            self->m_connectionController, self);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::WindowModal);
        // finished covers accepting and cancelling alike. The view is the connection's context, so
        // Qt drops the handler when the view is destroyed.
        QObject::connect(dialog, &QDialog::finished, self, [self, dialog, user, startVolume, left, right](int result) {
            TeamTalkConnectionController &controller = self->m_connectionController;
            if (result != QDialog::Accepted) {
                // Whatever the preview played, the user sounds as before.
                controller.setUserVoiceVolumeImmediate(user.id, startVolume);
                // The values from before the dialog go back unchanged; the volume above is the
                // original one, not one converted to percent and back.
                controller.setUserStereo(user.id, left, right);
                return;
            }
            const bool newLeft = dialog->leftSpeakerBox()->isChecked();
            const bool newRight = dialog->rightSpeakerBox()->isChecked();
            controller.setUserVoiceVolume(user.id, user.username,
                                          TeamTalkConnectionController::userVolumeFromPercent(dialog->slider()->value()));
            controller.setUserStereo(user.id, newLeft, newRight);
            // Kept under the user name, as the volume looked up above is, not under the session's
            // user id.
            controller.userVolumeStore().setStereoBalance({newLeft, newRight}, user.username);
        });
        DialogFocus::returnToOpener(dialog);
        dialog->open();
        dialog->slider()->setFocus(Qt::OtherFocusReason);
    });
}

void ConnectedServerViewController::toggleChannelOperatorAction()
{
    if (const std::optional<ConnectedServerUser> user = otherUser(selectedNode()))
        toggleChannelOperator(*user);
}

void ConnectedServerViewController::toggleChannelOperator(const ConnectedServerUser &user)
{
    if (user.isCurrentUser)
        return;
    // The wanted state is fixed now, from the user as passed in, so the request and the later
    // announcement agree even if the tree changes in between.
    const bool makeOperator = !user.isChannelOperator;
    const qint32 userID = user.id;
    const qint32 channelID = user.channelID;
    const QString displayName = user.displayName();
    QPointer<ConnectedServerViewController> self(this);
    // Shared by the direct command and the one with a password, so both report in the same way.
    TeamTalkConnectionController::Completion completion = [self, makeOperator,
                                                           displayName](const std::optional<TeamTalkConnectionError> &error) {
        if (!self)
            return;
        if (error) {
            self->presentActionError(error->errorDescription());
            return;
        }
        // Said at once, not with the moment's other texts.
        self->m_announcer.announce(
            qtTrId(makeOperator ? "connectedServer.op.announced.promoted" : "connectedServer.op.announced.revoked")
                .arg(displayName));
    };
    const std::optional<ConnectedServerUser> own = ConnectedServerSession::findUser(m_session.rootChannels);
    // Either the right to appoint operators or an administrator's account is enough to send the
    // command without a password. When the own user is not found, the right alone decides.
    if (m_connectionController.hasOperatorEnableRight() || (own && own->isAdministrator)) {
        m_connectionController.channelOp(userID, channelID, makeOperator, completion);
        return;
    }
    // Needed just for the password prompt; the direct command above works without a window.
    if (!isInWindow())
        return;
    TextPromptDialog::Texts texts;
    texts.message = qtTrId("connectedServer.op.passwordPrompt.title");
    texts.informativeText = qtTrId("connectedServer.op.passwordPrompt.message");
    texts.placeholder = qtTrId("connectedServer.op.passwordPrompt.placeholder");
    texts.fieldLabel = texts.placeholder;
    texts.acceptTitle = qtTrId("connectedServer.volume.ok");
    texts.cancelTitle = qtTrId("connectedServer.volume.cancel");
    texts.echoMode = QLineEdit::Password;
    auto *dialog = new TextPromptDialog(QStringLiteral("operatorPasswordDialog"), texts, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // The password is read from the dialog when it is accepted. Cancelling sends nothing and
    // announces nothing.
    connect(dialog, &QDialog::accepted, this, [self, dialog, userID, channelID, makeOperator, completion] {
        if (self)
            self->m_connectionController.channelOpEx(userID, channelID, dialog->text(), makeOperator, completion);
    });
    DialogFocus::returnToOpener(dialog);
    dialog->open();
    dialog->field()->setFocus(Qt::OtherFocusReason);
}

void ConnectedServerViewController::setSelectedUsersSubscription(UserSubscriptionOption option, bool enabled)
{
    QList<qint32> userIDs;
    for (const ConnectedServerUser &user : selectedUserNodes()) {
        // The own user is skipped rather than refusing the whole selection. If he is the only one
        // selected, the list ends up empty and the message below is spoken.
        if (!user.isCurrentUser)
            userIDs.append(user.id);
    }
    if (userIDs.isEmpty()) {
        m_announcer.announce(qtTrId("subscriptions.error.noSelectedUser"));
        return;
    }
    QPointer<ConnectedServerViewController> self(this);
    // One call carries the whole list of ids, unlike the moves, which are sent user by user.
    m_connectionController.setSubscription(option, userIDs, enabled,
                                           [self](const std::optional<TeamTalkConnectionError> &error) {
                                               if (self && error)
                                                   self->presentActionError(error->errorDescription());
                                           });
}
