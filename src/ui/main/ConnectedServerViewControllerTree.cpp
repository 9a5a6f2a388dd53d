/*
 * Turns rows of the channel tree into spoken names, menu states and requests to the connection
 * controller. A command starts from the selection or from a given row, is resolved through the
 * tree model to a channel or user, and ends in a controller call or a prompt. Joins, leaves and
 * mutes are answered later through a completion, by which time applySession may have replaced
 * m_session and rebuilt the tree, so what the answer needs is captured beforehand. Mute choices
 * live in m_localMuteState and m_pendingMutes, beside the snapshot, and applySession clears both
 * for a new connection. updateMenuState has to run after a change to the session, the selection or
 * the mute choices, since it reads them all.
 */
#include "ui/main/ConnectedServerViewController.h"

#include "platform/AccessibilityAnnouncer.h"
#include "session/TeamTalkConnectionController.h"
#include "ui/common/SavedServersMenuState.h"
#include "ui/main/ConnectedServerOutlineView.h"
#include "ui/main/ServerTreeModel.h"

#include <QMenu>

// The tree's texts, selection, row actions, context menu and menu state, and
// the channel and user operations they lead to.

QString ConnectedServerViewController::visualChannelText(const ConnectedServerChannel &channel)
{
    return ServerTreeModel::visualChannelText(channel);
}

// A channel whose parentID is 0 gets the generic root text even if it has a name of its own, and
// so does a deeper channel with an empty name. A channel "Music" with parentID 1 is spoken as
// "Music".
QString ConnectedServerViewController::spokenChannelName(const ConnectedServerChannel &channel)
{
    if (channel.parentID == 0 || channel.name.isEmpty())
        return qtTrId("connectedServer.channel.rootName");
    return channel.name;
}

// Two cases without a channel are kept apart: an id of 0 or below means being in no channel and
// gives an empty string, while a positive id that the current snapshot doesn't hold falls back to
// the root text.
QString ConnectedServerViewController::spokenChannelName(qint32 channelID) const
{
    if (channelID <= 0)
        return QString();
    const std::optional<ConnectedServerChannel> channel =
        ConnectedServerSession::findChannel(channelID, m_session.rootChannels);
    return channel ? spokenChannelName(*channel) : qtTrId("connectedServer.channel.rootName");
}

QString ConnectedServerViewController::visualUserText(const ConnectedServerUser &user)
{
    return ServerTreeModel::visualUserText(user);
}

QString ConnectedServerViewController::accessibilityText(const ServerTreeNode &node)
{
    return ServerTreeModel::accessibilityText(node);
}

void ConnectedServerViewController::handleTreeSelectionChanged()
{
    // applySession raises m_selectingForReload while it rebuilds the tree and selects rows itself.
    // Outside of that the selection has moved for another reason, so the row remembered for a
    // channel change is dropped; kept, it would pull the selection back at the next change of
    // channel.
    if (!m_selectingForReload)
        m_restoreKey.reset();
    // Stored because applySession falls back to this key when the view has no selection to offer.
    // It becomes empty when nothing is selected.
    m_selectedKey = currentSelectionKey();
    updateMenuState();
}

// Yields one row even when several are selected: the current row if it is among them, otherwise
// the last one the selection model lists. The row is looked up again by its id, user and channel
// ids being searched separately.
std::optional<ServerTreeNode> ConnectedServerViewController::selectedNode() const
{
    const std::optional<SelectionKey> key = currentSelectionKey();
    if (!key)
        return std::nullopt;
    return m_treeModel->node(key->kind == SelectionKey::Kind::user ? m_treeModel->indexForUser(key->id)
                                                                   : m_treeModel->indexForChannel(key->id));
}

std::optional<ConnectedServerChannel> ConnectedServerViewController::selectedChannel() const
{
    // A selected user row gives an empty result, not the channel the user is in. The channel is
    // returned as a copy, so a caller may keep it while the tree changes.
    const std::optional<ServerTreeNode> node = selectedNode();
    if (!node || !node->channel())
        return std::nullopt;
    return *node->channel();
}

QList<ConnectedServerUser> ConnectedServerViewController::selectedUserNodes() const
{
    QModelIndexList rows = m_outlineView->selectionModel()->selectedRows();
    // The selection model promises no particular order, so the rows are sorted by their place on
    // screen. Rows with tops at 60, 20 and 40 come out as 20, 40, 60. Channel rows are left out
    // below.
    std::sort(rows.begin(), rows.end(), [this](const QModelIndex &a, const QModelIndex &b) {
        return m_outlineView->visualRect(a).top() < m_outlineView->visualRect(b).top();
    });
    QList<ConnectedServerUser> users;
    for (const QModelIndex &row : std::as_const(rows)) {
        if (const ConnectedServerUser *user = m_treeModel->user(row))
            users.append(*user);
    }
    return users;
}

bool ConnectedServerViewController::isUserMuted(const ConnectedServerUser &user) const
{
    // A mute confirmed in this view outranks the snapshot's flag. With isMuted false in the
    // snapshot and true stored here, the user counts as muted; without an entry the snapshot
    // decides.
    const auto chosen = m_localMuteState.constFind(user.id);
    return chosen != m_localMuteState.constEnd() ? chosen.value() : user.isMuted;
}

bool ConnectedServerViewController::isPrivileged() const
{
    // The rights are read from the own user's entry in the tree. If the tree holds no such entry
    // the answer is false, whatever m_session.isAdministrator says.
    const std::optional<ConnectedServerUser> own = ConnectedServerSession::findUser(m_session.rootChannels);
    return own && (own->isAdministrator || own->isChannelOperator);
}

QList<AccessibleItemRows::Action> ConnectedServerViewController::customActions(const ServerTreeNode &node)
{
    // Each action finds its own row again by id when it runs: it acts on the
    // channel or user it was offered for, never on the selection.
    QPointer<ConnectedServerViewController> self(this);
    QList<AccessibleItemRows::Action> actions;
    if (const ConnectedServerChannel *channel = node.channel()) {
        const qint32 id = channel->id;
        // Wraps an operation so that it can run long after this list was built. The view may be
        // gone by then, hence the QPointer, and the channel may have been changed or removed: the
        // operation gets the data the model holds at that moment, or isn't run if the lookup finds
        // no channel.
        auto withChannel = [self, id](std::function<void(ConnectedServerViewController &,
                                                         const ConnectedServerChannel &)> operation) {
            return [self, id, operation] {
                if (!self)
                    return;
                if (const ConnectedServerChannel *current =
                        self->m_treeModel->channel(self->m_treeModel->indexForChannel(id)))
                    operation(*self, *current);
            };
        };
        actions.append({qtTrId(channel->isCurrentChannel ? "connectedServer.voAction.leave"
                                                         : "connectedServer.voAction.join"),
                        withChannel([](ConnectedServerViewController &view, const ConnectedServerChannel &current) {
                            view.performDefaultAction(ServerTreeNode{current});
                        })});
        actions.append({qtTrId("connectedServer.menu.createChannel"),
                        withChannel([](ConnectedServerViewController &view, const ConnectedServerChannel &current) {
                            view.promptCreateChannel(current.id);
                        })});
        actions.append({qtTrId("connectedServer.menu.editChannel"),
                        withChannel([](ConnectedServerViewController &view, const ConnectedServerChannel &current) {
                            view.promptUpdateChannel(current.id);
                        })});
        actions.append({qtTrId("connectedServer.menu.deleteChannel"),
                        withChannel([](ConnectedServerViewController &view, const ConnectedServerChannel &current) {
                            view.promptDeleteChannel(current);
                        })});
        return actions;
    }
    // A node that is no channel is taken to hold a user, and the pointer is dereferenced
    // unchecked. The return at the end of the channel branch must therefore stay ahead of this
    // line.
    const ConnectedServerUser &user = *node.user();
    const qint32 id = user.id;
    // The counterpart of withChannel for users: it carries the id, and skips the operation when
    // the user has left the tree.
    auto withUser = [self, id](std::function<void(ConnectedServerViewController &, const ConnectedServerUser &)> operation) {
        return [self, id, operation] {
            if (!self)
                return;
            if (const ConnectedServerUser *current = self->m_treeModel->user(self->m_treeModel->indexForUser(id)))
                operation(*self, *current);
        };
    };
    // Worked out once, from the user as given, to decide which entries the list has. The own
    // user's row ends up with three: private message, volume and move. Another user, seen without
    // operator or administrator rights, gets four: private message, volume, mute and operator.
    const UserActionStates states = userActionStates(user);
    actions.append({qtTrId("connectedServer.voAction.privateMessage"),
                    withUser([](ConnectedServerViewController &view, const ConnectedServerUser &current) {
                        view.openPrivateConversation(current);
                    })});
    actions.append({qtTrId("connectedServer.menu.userVolume"),
                    withUser([](ConnectedServerViewController &view, const ConnectedServerUser &current) {
                        view.adjustUserVolume(current);
                    })});
    // These two entries depend on the row being another user; the own rights aren't consulted
    // here.
    if (states.isOther) {
        actions.append({qtTrId(isUserMuted(user) ? "connectedServer.menu.unmuteUser" : "connectedServer.menu.muteUser"),
                        withUser([](ConnectedServerViewController &view, const ConnectedServerUser &current) {
                            view.toggleMuteUser(current);
                        })});
        actions.append({qtTrId(user.isChannelOperator ? "connectedServer.menu.revokeOperator"
                                                      : "connectedServer.menu.makeOperator"),
                        withUser([](ConnectedServerViewController &view, const ConnectedServerUser &current) {
                            view.toggleChannelOperator(current);
                        })});
    }
    if (states.canKick)
        actions.append({qtTrId("connectedServer.menu.kickUser"),
                        withUser([](ConnectedServerViewController &view, const ConnectedServerUser &current) {
                            // The flag tells the two kicks apart: false for the plain kick, true
                            // for the kick from the server.
                            view.kickUser(current, false);
                        })});
    if (states.canKickFromServer) {
        actions.append({qtTrId("connectedServer.menu.kickUserFromServer"),
                        withUser([](ConnectedServerViewController &view, const ConnectedServerUser &current) {
                            view.kickUser(current, true);
                        })});
        actions.append({qtTrId("connectedServer.menu.kickBanUser"),
                        withUser([](ConnectedServerViewController &view, const ConnectedServerUser &current) {
                            view.kickBanUser(current);
                        })});
    }
    if (states.canMove)
        actions.append({qtTrId("connectedServer.menu.moveUser"),
                        withUser([](ConnectedServerViewController &view, const ConnectedServerUser &current) {
                            // A list of one, so that just this row's user is moved even when
                            // several rows are selected.
                            view.moveUsers({current});
                        })});
    return actions;
}

ConnectedServerViewController::UserActionStates
ConnectedServerViewController::userActionStates(const ConnectedServerUser &user) const
{
    // Two sources of rights are used: isPrivileged reads the own user's entry in the tree, while
    // the kick from the server needs the session's administrator flag. For a channel operator
    // without that flag, another user's row gives isOther, canKick and canMove true and
    // canKickFromServer false. On the own row canMove alone is true.
    UserActionStates states;
    states.isOther = !user.isCurrentUser;
    states.canKick = states.isOther && isPrivileged();
    states.canKickFromServer = states.isOther && m_session.isAdministrator;
    states.canMove = user.isCurrentUser || isPrivileged();
    return states;
}

void ConnectedServerViewController::updateMenuState()
{
    const QList<ConnectedServerUser> users = selectedUserNodes();
    QList<ConnectedServerUser> others;
    // The own user is set apart because muting, operator rights and subscriptions are reported for
    // other users.
    for (const ConnectedServerUser &user : users) {
        if (!user.isCurrentUser)
            others.append(user);
    }
    // The first value follows the single row selectedChannel settles on, the second the own user's
    // whereabouts; neither depends on the users gathered above.
    m_menuState.setConnectedState(selectedChannel().has_value(), m_session.currentChannelID > 0);
    // Counted after the own user has been taken out. With the own user and one other selected,
    // users holds 2 and others 1: setHasSingleSelectedUser gets false,
    // setHasSingleSelectedOtherUser gets true, and the mute and operator states are those of the
    // other user.
    const std::optional<ConnectedServerUser> single =
        others.size() == 1 ? std::optional<ConnectedServerUser>(others.first()) : std::nullopt;
    m_menuState.setHasSelectedUsers(!others.isEmpty());
    m_menuState.setHasSingleSelectedUser(users.size() == 1);
    m_menuState.setHasSingleSelectedOtherUser(single.has_value());
    m_menuState.setIsSelectedUserMuted(single ? isUserMuted(*single) : false);
    m_menuState.setIsSelectedUserChannelOperator(single ? single->isChannelOperator : false);
    SavedServersMenuState::SubscriptionStates subscriptions;
    for (UserSubscriptionOption option : allUserSubscriptionOptions()) {
        // An option counts as on when each of the other selected users has it, and a user without
        // an entry for it counts as off. Two users with true and false give false. Starting from
        // !others.isEmpty() keeps an empty selection from passing as on, which a plain true would
        // do.
        bool all = !others.isEmpty();
        for (const ConnectedServerUser &user : std::as_const(others))
            all = all && user.subscriptionStates.value(option, false);
        subscriptions.insert(option, all);
    }
    m_menuState.setSelectedUserSubscriptionStates(subscriptions);
    m_menuState.setIsRecordingActive(m_session.recordingActive);
}

QMenu *ConnectedServerViewController::contextMenu()
{
    // Built at the first call and reused after that, for channel and user rows alike. What depends
    // on the row is therefore set in the aboutToShow handler and not while building.
    if (m_contextMenu)
        return m_contextMenu;
    m_contextMenu = new QMenu(qtTrId("connectedServer.menu.contextTitle"), this);
    // Adds an entry bound to a member function without parameters. Such an operation finds its
    // target itself when triggered, so no row is stored in the menu.
    auto add = [this](const char *key, void (ConnectedServerViewController::*operation)()) {
        QAction *action = m_contextMenu->addAction(qtTrId(key));
        connect(action, &QAction::triggered, this, operation);
        return action;
    };
    QAction *join = add("connectedServer.menu.join", &ConnectedServerViewController::joinSelectedChannel);
    QAction *leave = add("connectedServer.menu.leave", &ConnectedServerViewController::leaveCurrentChannel);
    QAction *privateMessage = m_contextMenu->addAction(qtTrId("connectedServer.menu.privateMessage"));
    // openPrivateConversation needs a user, so this entry can't go through add. The selection is
    // read when the entry is triggered, and a channel row does nothing.
    connect(privateMessage, &QAction::triggered, this, [this] {
        if (const std::optional<ServerTreeNode> node = selectedNode(); node && node->user())
            openPrivateConversation(*node->user());
    });
    QAction *volume = add("connectedServer.menu.userVolume", &ConnectedServerViewController::adjustUserVolume);
    QAction *mute = add("connectedServer.menu.muteUser", &ConnectedServerViewController::toggleMuteUserAction);
    QAction *op = add("connectedServer.menu.makeOperator", &ConnectedServerViewController::toggleChannelOperatorAction);
    QAction *kick = add("connectedServer.menu.kickUser", &ConnectedServerViewController::kickUserAction);
    QAction *kickServer =
        add("connectedServer.menu.kickUserFromServer", &ConnectedServerViewController::kickUserFromServerAction);
    QAction *kickBan = add("connectedServer.menu.kickBanUser", &ConnectedServerViewController::kickBanUserAction);
    QAction *move = add("connectedServer.menu.moveUser", &ConnectedServerViewController::moveUserAction);
    m_contextMenu->addSeparator();
    // qOverload<>() picks the versions without parameters; the names are overloaded, and the bare
    // address would be ambiguous. These three actions aren't handed to the handler below, which
    // leaves their enablement alone.
    add("connectedServer.menu.createChannel", qOverload<>(&ConnectedServerViewController::promptCreateChannel));
    add("connectedServer.menu.editChannel", qOverload<>(&ConnectedServerViewController::promptUpdateChannel));
    add("connectedServer.menu.deleteChannel", qOverload<>(&ConnectedServerViewController::promptDeleteChannel));
    // Enablement and titles follow the selected row each time the menu opens.
    connect(m_contextMenu, &QMenu::aboutToShow, this,
            [this, join, leave, privateMessage, volume, mute, op, kick, kickServer, kickBan, move] {
                const std::optional<ServerTreeNode> node = selectedNode();
                const std::optional<ConnectedServerChannel> channel = selectedChannel();
                // Null on a channel row or without a selection. The lines below have to allow for
                // that wherever they read user.
                const ConnectedServerUser *user = node ? node->user() : nullptr;
                const UserActionStates states = user ? userActionStates(*user) : UserActionStates();
                join->setEnabled(channel && !channel->isCurrentChannel);
                // Tied to the own user being in a channel and not to the row, so leaving is also
                // offered from a user's row or from another channel's.
                leave->setEnabled(m_session.currentChannelID > 0);
                privateMessage->setEnabled(user != nullptr);
                volume->setEnabled(user != nullptr);
                mute->setEnabled(states.isOther);
                // The title says what the user is reported to be, not the mute chosen here.
                mute->setText(qtTrId(user && user->isMuted ? "connectedServer.menu.unmuteUser"
                                                           : "connectedServer.menu.muteUser"));
                op->setEnabled(states.isOther);
                // Reading user is allowed here because isOther comes from a user's states. On the
                // own row or a channel row the title stays as it last was, with the entry
                // disabled.
                if (states.isOther)
                    op->setText(qtTrId(user->isChannelOperator ? "connectedServer.menu.revokeOperator"
                                                               : "connectedServer.menu.makeOperator"));
                kick->setEnabled(states.canKick);
                kickServer->setEnabled(states.canKickFromServer);
                kickBan->setEnabled(states.canKickFromServer);
                // Every selected user must be movable by the own user.
                const QList<ConnectedServerUser> users = selectedUserNodes();
                // Starts false for an empty selection, so channel rows alone don't enable the
                // move. Without privileges, the own user selected by itself can be moved; adding a
                // second user makes canMove false for that one and disables the entry.
                bool movable = !users.isEmpty();
                for (const ConnectedServerUser &selected : users)
                    movable = movable && userActionStates(selected).canMove;
                move->setEnabled(movable);
            });
    return m_contextMenu;
}

QMenu *ConnectedServerViewController::connectedServerOutlineView(ConnectedServerOutlineView *, const QModelIndex &row)
{
    // The row serves just to check that there is a node to show a menu for. The menu's contents
    // follow the selection, so the row has to be selected by the time the menu opens.
    if (!m_treeModel->node(row))
        return nullptr;
    return contextMenu();
}

void ConnectedServerViewController::performDefaultAction()
{
    if (const std::optional<ServerTreeNode> node = selectedNode())
        performDefaultAction(*node);
}

void ConnectedServerViewController::performDefaultAction(const ServerTreeNode &node)
{
    // A user row opens a conversation; a channel row leaves the channel if it is the current one
    // and joins it otherwise. As in customActions, a node without a user must hold a channel,
    // since channel() is dereferenced unchecked.
    if (const ConnectedServerUser *user = node.user()) {
        openPrivateConversation(*user);
        return;
    }
    const ConnectedServerChannel &channel = *node.channel();
    if (channel.isCurrentChannel)
        leaveCurrentChannel();
    else
        joinChannel(channel);
}

void ConnectedServerViewController::joinSelectedChannel()
{
    if (const std::optional<ConnectedServerChannel> channel = selectedChannel())
        joinChannel(*channel);
}

void ConnectedServerViewController::joinChannel(const ConnectedServerChannel &channel)
{
    // Being there already is answered with an announcement, and no request goes out. The overload
    // taking a password doesn't make this check.
    if (channel.isCurrentChannel) {
        queueAnnouncement(qtTrId("connectedServer.action.alreadyInChannel").arg(spokenChannelName(channel)));
        return;
    }
    if (channel.isPasswordProtected) {
        // Nothing is sent yet: the prompt opens with the remembered password filled in, and its
        // answer leads to the overload with a password. The empty last argument selects the
        // prompt's standard message.
        promptAndJoinProtectedChannel(channel, m_connectionController.rememberedChannelPassword(channel.id), {});
        return;
    }
    joinChannel(channel, QString());
}

void ConnectedServerViewController::joinChannel(const ConnectedServerChannel &channel, const QString &password)
{
    QPointer<ConnectedServerViewController> self(this);
    // Said by name alone: the counts of the tree's row are not part of it.
    const QString channelText = spokenChannelName(channel);
    // The completion holds copies of the channel, its spoken name and the password, as the
    // references passed in may no longer be valid when the answer comes.
    m_connectionController.joinChannel(
        channel.id, password,
        [self, channel, channelText, password](const std::optional<TeamTalkConnectionError> &error) {
            if (!self)
                return;
            if (!error) {
                self->queueAnnouncement(qtTrId("connectedServer.action.joined").arg(channelText),
                                        AnnouncementTopic::channelAction);
                return;
            }
            // The channel and the rejected password go back into the prompt, whose answer calls
            // this method again. The cycle ends when the join succeeds, fails for another reason,
            // or the prompt is dismissed.
            if (error->kind() == TeamTalkConnectionError::Kind::incorrectChannelPassword) {
                // A wrong password asks again, with the server's word on it.
                self->promptAndJoinProtectedChannel(channel, password, error->errorDescription());
                return;
            }
            self->presentActionError(error->errorDescription());
        });
}

void ConnectedServerViewController::promptAndJoinProtectedChannel(const ConnectedServerChannel &channel,
                                                                  const QString &initialPassword,
                                                                  const QString &errorMessage)
{
    // Without a window or a prompt callback the join is given up silently: no request is sent and
    // nothing is announced.
    if (!isInWindow() || !m_channelPasswordPrompt)
        return;
    const QString title = qtTrId("connectedServer.channelPassword.title").arg(visualChannelText(channel));
    const QString message = errorMessage.isEmpty() ? qtTrId("connectedServer.channelPassword.message") : errorMessage;
    QPointer<ConnectedServerViewController> self(this);
    m_channelPasswordPrompt(title, message, initialPassword, [self, channel](const std::optional<QString> &password) {
        // No value means the prompt was dismissed, and nothing further happens. An empty string is
        // still an answer and is sent as the password. The view is checked too, as it may have
        // gone while the prompt was open.
        if (self && password)
            self->joinChannel(channel, *password);
    });
}

void ConnectedServerViewController::leaveCurrentChannel()
{
    if (m_session.currentChannelID < 1) {
        queueAnnouncement(qtTrId("connectedServer.action.notInChannel"));
        return;
    }
    // The channel's name is looked up before the request is made. Once a snapshot has set
    // currentChannelID to 0, spokenChannelName would return an empty string and the announcement
    // would lack the name.
    m_connectionController.leaveCurrentChannel(announcingCompletion(
        qtTrId("connectedServer.action.left").arg(spokenChannelName(m_session.currentChannelID)),
        AnnouncementTopic::channelAction));
}

void ConnectedServerViewController::openPrivateConversation(const ConnectedServerUser &user)
{
    m_connectionController.openPrivateConversation(user.id, user.displayName(), true);
}

void ConnectedServerViewController::toggleMuteUser(const ConnectedServerUser &user)
{
    if (user.isCurrentUser)
        return;
    const qint32 userID = user.id;
    const auto pending = m_pendingMutes.constFind(userID);
    // The toggle reverses the last request still unanswered, or the state in force if there is
    // none. For an unmuted user toggled twice in quick succession, the first call asks for true;
    // the second finds that request pending and asks for false, though no answer has come. Going
    // by isUserMuted alone, both would ask for true.
    const bool mute = !(pending != m_pendingMutes.constEnd() ? pending->mute : isUserMuted(user));
    PendingMute &asked = m_pendingMutes[userID];
    asked.mute = mute;
    // Counts requests and not users: a toggle adds one and an answer takes one away. With two
    // under way, the first answer leaves the entry in place, so a third toggle still starts from
    // the latest wish.
    ++asked.outstanding;
    const QString displayName = user.displayName();
    QPointer<ConnectedServerViewController> self(this);
    // The state is recorded, and said, only once the change has landed: a
    // failed mute neither passes for done nor steers the next toggle.
    m_connectionController.muteUser(
        userID, mute,
        TeamTalkConnectionController::Completion([self, userID, mute, displayName](
                                                     const std::optional<TeamTalkConnectionError> &error) {
            if (!self)
                return;
            // The entry may be missing, because a new connection clears m_pendingMutes while
            // answers are still on their way; hence the test against end() before the count is
            // lowered.
            if (const auto answered = self->m_pendingMutes.find(userID);
                answered != self->m_pendingMutes.end() && --answered->outstanding <= 0)
                self->m_pendingMutes.erase(answered);
            if (error) {
                // With the local choice removed, isUserMuted falls back to the snapshot's flag.
                // The menu is updated after that, so that it shows the state now in force.
                self->m_localMuteState.remove(userID);
                self->updateMenuState();
                self->presentActionError(error->errorDescription());
                return;
            }
            // Recorded ahead of updateMenuState below, which reads it through isUserMuted and
            // would otherwise still show the former state.
            self->m_localMuteState.insert(userID, mute);
            // Said at once, not with the moment's other texts.
            self->m_announcer.announce(
                qtTrId(mute ? "connectedServer.mute.announced.muted" : "connectedServer.mute.announced.unmuted")
                    .arg(displayName));
            self->updateMenuState();
        }));
}
