/*
 * Builds the session snapshot that the delegate shows and sends it, along with smaller updates, to
 * the main thread. publishSessionLocked has makeSessionSnapshotLocked build the snapshot from the
 * SDK, the tree cache, the preferences and the controller's own state, keeps it as
 * m_lastBuiltSessionSnapshot, and passes it to deliverSession, which makes it m_sessionSnapshot on
 * the main thread. The last built snapshot is the base of the next one: the invalidation flags
 * name the parts to renew, and the others are carried over. Audio and transfer updates go to the
 * delegate without building a snapshot.
 */
#include "session/TeamTalkConnectionController.h"

#include "platform/DispatchQueue.h"
#include "session/SdkListing.h"
#include "session/SdkRecord.h"
#include "session/SessionTreeBuilder.h"
#include "session/SessionTreeCache.h"
#include "session/StatusWord.h"
#include "session/TeamTalkText.h"
#include "settings/AppPreferencesStore.h"

#include <QCollator>
#include <algorithm>

// Snapshot building and publishing, and the lighter callbacks to the delegate.

void TeamTalkConnectionController::publishSessionLocked(TTInstance *instance, const SavedServerRecord &record,
                                                        SessionPublishInvalidation invalidation)
{
    // Building compares with m_lastBuiltSessionSnapshot, so that one may be replaced only after
    // the new snapshot is complete.
    const ConnectedServerSession snapshot = makeSessionSnapshotLocked(instance, record, invalidation);
    m_lastBuiltSessionSnapshot = snapshot;
    deliverSession(snapshot);
}

void TeamTalkConnectionController::deliverSession(ConnectedServerSession snapshot)
{
    // Whatever snapshot is shown (a kept one while reconnecting included), the
    // transfers it lists are the ones running now.
    snapshot.activeTransfers = m_activeTransferProgress.values();
    // The snapshot and the connected flag are set in the same block and before the delegate is
    // called, so a delegate that asks the controller back finds the state it is being told about.
    DispatchQueue::mainAsync(this, [this, snapshot] {
        m_sessionSnapshot = snapshot;
        m_isConnected = true;
        if (auto delegate = m_delegate.lock())
            delegate->didUpdateSession(*this, snapshot);
    });
}

ConnectedServerSession TeamTalkConnectionController::makeSessionSnapshotLocked(
    TTInstance *instance, const SavedServerRecord &record, SessionPublishInvalidation invalidation)
{
    using Flag = SessionPublishInvalidationFlag;
    const std::optional<ConnectedServerSession> &previous = m_lastBuiltSessionSnapshot;
    // Without a previous snapshot every part counts as invalid. With one, a publish that carries
    // only sessionHistory leaves tree and chats as they were, and the files too unless the channel
    // changed; account rights, audio state and gains are renewed all the same.
    auto rebuild = [&](Flag flag) { return !previous || invalidation.testFlag(flag); };

    const AppPreferences &prefs = preferences();
    const qint32 currentChannelID = TT_GetMyChannelID(instance);
    const qint32 ownUserID = TT_GetMyUserID(instance);
    const qint32 rootChannelID = TT_GetRootChannelID(instance);
    // The whole tree is read again for a direct publish; the pump names the
    // users and channels its events touched, and only those are read again.
    const bool readWholeTree = rebuild(Flag::channels) || invalidation.testFlag(Flag::users);
    // A first snapshot always gets here with readWholeTree set, so the tree part below cannot be
    // skipped for a new connection.
    const bool refreshTree = readWholeTree || invalidation.testFlag(Flag::treeEntries);

    // Starting from a copy is what carries over the parts not renewed, the connection id among
    // them.
    ConnectedServerSession session = previous ? *previous : ConnectedServerSession();
    // The teardown forgets the last snapshot: without one, this is a new connection.
    if (!previous)
        session.connectionID = QUuid::createUuid();
    if (refreshTree) {
        // This has to come before the update, which otherwise would read again only the entries
        // noted as touched.
        if (readWholeTree)
            m_treeCache.invalidateAll();
        // The cache does not call the SDK by itself here: it is handed functions to list
        // everything or to look up a single channel or user. A lookup returns no value when the
        // SDK does not know the id, so an entry that is gone can be told from an empty one.
        SessionTreeCache::Source source;
        source.channels = [this, instance] { return fetchServerChannelsLocked(instance); };
        source.users = [this, instance] { return fetchServerUsersLocked(instance); };
        source.channel = [instance](qint32 channelID) -> std::optional<Channel> {
            Channel channel = zeroedRecord<Channel>();
            if (!TT_GetChannel(instance, channelID, &channel))
                return std::nullopt;
            return channel;
        };
        source.user = [instance](qint32 userID) -> std::optional<User> {
            User user = zeroedRecord<User>();
            if (!TT_GetUser(instance, userID, &user))
                return std::nullopt;
            return user;
        };
        source.isChannelOperator = [instance](qint32 userID, qint32 channelID) {
            return TT_IsChannelOperator(instance, userID, channelID) != 0;
        };
        source.rootChannelID = rootChannelID;
        source.currentChannelID = currentChannelID;
        source.ownUserID = ownUserID;
        ServerProperties properties = zeroedRecord<ServerProperties>();
        const QString serverName =
            TT_GetServerProperties(instance, &properties) ? TeamTalkText::read(properties.szServerName) : QString();
        // The name in the saved record stands in when the properties cannot be read or the server
        // has no name.
        source.serverName = serverName.isEmpty() ? record.name : serverName;
        source.voiceTransmissionEnabled = m_voiceTransmissionEnabled;
        m_treeCache.update(source);

        // Taken after the update, so names and subscription states belong to the tree just read.
        const QHash<qint32, QString> &displayNames = m_treeCache.displayNames();
        m_observedSubscriptionStates = m_treeCache.subscriptionStates();
        findKeptConversationPeersLocked(ownUserID);
        // A peer missing from the tree is only marked offline and keeps the last known name, so
        // the conversation can still be recognised. When the same id is in the tree again, name
        // and mark are both renewed.
        for (auto it = m_privateConversations.begin(); it != m_privateConversations.end(); ++it) {
            const auto name = displayNames.constFind(it.key());
            if (name != displayNames.constEnd()) {
                it->peerDisplayName = *name;
                it->isPeerCurrentlyOnline = true;
            } else {
                it->isPeerCurrentlyOnline = false;
            }
        }
        notePrivatePeersLocked();
        session.rootChannels = m_treeCache.rootChannels();

        // This is the fallback for when the own user is not in the tree. If it is, the name in the
        // tree replaces it, and status and gender come from the user's status word.
        session.currentNickname = effectiveNickname(record, std::nullopt, prefs.defaultNickname);
        if (const std::optional<User> &own = m_treeCache.ownUser()) {
            session.currentNickname = displayNames.value(own->nUserID, SessionTreeBuilder::displayName(*own));
            const quint32 word = static_cast<quint32>(own->nStatusMode);
            session.currentStatusMode = StatusWord::mode(word);
            session.currentGender = StatusWord::gender(word);
            session.currentStatusMessage = TeamTalkText::read(own->szStatusMsg);
        } else {
            session.currentStatusMode = TeamTalkStatusMode::available;
            session.currentStatusMessage.clear();
            session.currentGender = TeamTalkGender::male;
        }
        // The status line needs the current channel alone.
        QList<Channel> currentChannel;
        // A channel the cache does not know leaves the list empty, and the status text then says
        // only that the user is connected.
        if (const std::optional<Channel> channel = m_treeCache.channel(currentChannelID))
            currentChannel.append(*channel);
        session.statusText = makeStatusText(currentChannelID, session.currentNickname, session.currentStatusMode,
                                            session.currentStatusMessage, currentChannel, rootChannelID);
    }

    // The files are those of the current channel: a new channel has others.
    const bool channelMoved = previous && previous->currentChannelID != currentChannelID;
    // Leaving a channel counts as a move too: the id is then below 1, nothing is fetched, and the
    // empty list replaces the old channel's files.
    if (rebuild(Flag::channelFiles) || invalidation.testFlag(Flag::channels) || channelMoved) {
        QList<ChannelFile> files;
        if (currentChannelID > 0) {
            const QList<RemoteFile> remoteFiles = fetchSdkListing<RemoteFile>(
                [instance, currentChannelID](RemoteFile *buffer, INT32 *count) {
                    return TT_GetChannelFiles(instance, currentChannelID, buffer, count);
                });
            for (const RemoteFile &remote : remoteFiles)
                files.append({remote.nFileID, remote.nChannelID, TeamTalkText::read(remote.szFileName),
                              remote.nFileSize, TeamTalkText::read(remote.szUsername)});
        }
        // The session already holds the previous list, so an equal one need not be assigned.
        if (!previous || previous->channelFiles != files)
            session.channelFiles = files;
    }

    UserAccount account = zeroedRecord<UserAccount>();
    // The account is read at every build, whatever the flags, so changed rights show up with the
    // next publish.
    if (TT_GetMyUserAccount(instance, &account)) {
        session.isAdministrator = (account.uUserType & USERTYPE_ADMIN) != 0;
        session.canSendBroadcast = (account.uUserRights & USERRIGHT_TEXTMESSAGE_BROADCAST) != 0;
        // The server lets an administrator change both whatever the rights
        // say (the demo administrator holds every bit, the locks included).
        session.isNicknameLocked =
            !session.isAdministrator && (account.uUserRights & USERRIGHT_LOCKED_NICKNAME) != 0;
        session.isStatusLocked = !session.isAdministrator && (account.uUserRights & USERRIGHT_LOCKED_STATUS) != 0;
    } else {
        // Without a readable account the user is shown with no extra rights, but also with no
        // locks.
        session.isAdministrator = session.canSendBroadcast = false;
        session.isNicknameLocked = session.isStatusLocked = false;
    }

    // A change to the chat history is seen only if the publish carries this flag; without it the
    // copy from the previous snapshot stays. The same holds for the session history below.
    if (rebuild(Flag::channelChat))
        session.channelChatHistory = m_channelChatHistory;
    if (rebuild(Flag::sessionHistory))
        session.sessionHistory = m_sessionHistory;
    // The tree part above may have changed the peers' names and online marks, so a channels
    // publish renews this list even without its own flag.
    if (rebuild(Flag::privateConversations) || invalidation.testFlag(Flag::channels)) {
        session.privateConversations = sortedConversations(m_privateConversations);
    }
    session.selectedPrivateConversationUserID = m_selectedPrivateConversationUserID;

    // From here on the fields are set at every build, since they are plain copies of current state
    // and no flag guards them.
    session.savedServer = record;
    session.displayName = record.name;
    session.currentChannelID = currentChannelID;
    session.outputAudioReady = m_outputAudioReady;
    session.inputAudioReady = m_inputAudioReady;
    session.voiceTransmissionEnabled = m_voiceTransmissionEnabled;
    session.audioStatusText = makeAudioStatusText();
    session.inputGainDB = prefs.inputGainDB;
    session.outputGainDB = prefs.outputGainDB;
    // One mark for both kinds: it stays set until the mixed and the separate recording have both
    // ended.
    session.recordingActive = m_recordingMuxedActive || m_recordingSeparateActive;
    return session;
}

QList<PrivateConversation> TeamTalkConnectionController::sortedConversations(
    const QMap<qint32, PrivateConversation> &conversations)
{
    QList<PrivateConversation> sorted = conversations.values();
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Latest activity comes first, and equal times are ordered by name without regard to case. The
    // sort is stable and the map yields its values by ascending user id, so Bob (3), Anna (4) and
    // bob (9) with equal times come out as Anna, Bob, bob each time.
    std::stable_sort(sorted.begin(), sorted.end(), [&](const PrivateConversation &a, const PrivateConversation &b) {
        if (a.lastActivityAt != b.lastActivityAt)
            return a.lastActivityAt > b.lastActivityAt;
        return collator.compare(a.peerDisplayName, b.peerDisplayName) < 0;
    });
    return sorted;
}

// Works in two steps: nickname, mode and any message make a summary, which is then set into a
// sentence with the channel or without one. The channel is named only if its id is in the given
// list; otherwise the plain connected sentence is used.
QString TeamTalkConnectionController::makeStatusText(qint32 currentChannelID, const QString &nickname,
                                                     TeamTalkStatusMode mode, const QString &statusMessage,
                                                     const QList<Channel> &channels, qint32 rootChannelID)
{
    QString modeLabel;
    // A mode added to the enumeration needs a case of its own, or its label stays empty.
    switch (mode) {
    case TeamTalkStatusMode::available:
        modeLabel = qtTrId("connectedServer.statusMode.available");
        break;
    case TeamTalkStatusMode::away:
        modeLabel = qtTrId("connectedServer.statusMode.away");
        break;
    case TeamTalkStatusMode::question:
        modeLabel = qtTrId("connectedServer.statusMode.question");
        break;
    }
    const QString summary = statusMessage.isEmpty()
        ? qtTrId("connectedServer.identity.summary.modeOnly").arg(nickname, modeLabel)
        : qtTrId("connectedServer.identity.summary.withMessage").arg(nickname, modeLabel, statusMessage);
    if (currentChannelID >= 1) {
        for (const Channel &channel : channels) {
            if (channel.nChannelID != currentChannelID)
                continue;
            // The root channel is shown under a translated name, not the one the server gives it.
            const QString name = channel.nChannelID == rootChannelID ? qtTrId("connectedServer.channel.rootName")
                                                                     : TeamTalkText::read(channel.szName);
            return qtTrId("connectedServer.status.inChannel").arg(summary, name);
        }
    }
    return qtTrId("connectedServer.status.connected").arg(summary);
}

void TeamTalkConnectionController::publishDisconnected(const std::optional<QString> &message)
{
    // Clears what the main thread knows before the delegate hears of the end.
    // m_lastBuiltSessionSnapshot is not touched by this block.
    DispatchQueue::mainAsync(this, [this, message] {
        m_sessionSnapshot.reset();
        m_isConnected = false;
        if (auto delegate = m_delegate.lock())
            delegate->didDisconnect(*this, message);
    });
}

void TeamTalkConnectionController::publishAudioRuntimeUpdateLocked(TTInstance *instance)
{
    ConnectedServerAudioRuntimeUpdate update;
    const qint32 ownID = TT_GetMyUserID(instance);
    // The user list is read afresh from the SDK, not from the tree cache. For the own user the
    // voice state is the controller's transmission switch; for the others it is the SDK's voice
    // flag.
    for (const User &user : fetchServerUsersLocked(instance)) {
        // A user listed twice keeps its last entry.
        update.userAudioStates.insert(
            user.nUserID, {user.nUserID,
                           user.nUserID == ownID ? m_voiceTransmissionEnabled : (user.uUserState & USERSTATE_VOICE) != 0,
                           (user.uUserState & USERSTATE_MUTE_VOICE) != 0});
    }
    update.voiceTransmissionEnabled = m_voiceTransmissionEnabled;
    update.audioStatusText = makeAudioStatusText();
    update.inputAudioReady = m_inputAudioReady;
    update.outputAudioReady = m_outputAudioReady;
    deliver([this, update](TeamTalkConnectionControllerDelegate &delegate) {
        delegate.didUpdateAudioRuntime(*this, update);
    });
}

void TeamTalkConnectionController::publishActiveTransfersLocked(qint32 currentChannelID)
{
    // Copied before the hop, so the main-thread block works on this list and not on the map, which
    // may have changed by then.
    const QList<FileTransferProgress> transfers = m_activeTransferProgress.values();
    DispatchQueue::mainAsync(this, [this, transfers, currentChannelID] {
        // A window opened after this reads the transfers from the snapshot.
        if (m_sessionSnapshot)
            m_sessionSnapshot->activeTransfers = transfers;
        if (auto delegate = m_delegate.lock())
            delegate->didUpdateActiveTransfers(*this, transfers, currentChannelID);
    });
}

void TeamTalkConnectionController::publishReconnecting()
{
    // Neither the snapshot nor the connected flag is changed here, so the session last shown stays
    // in place while the connection is sought again.
    deliver([this](TeamTalkConnectionControllerDelegate &delegate) { delegate.didStartReconnecting(*this); });
}

void TeamTalkConnectionController::publishIncomingTextMessage(const IncomingTextMessageEvent &event)
{
    // The event is copied into the block, because the reference belongs to the caller and may be
    // gone when the delegate is called.
    deliver([this, event](TeamTalkConnectionControllerDelegate &delegate) {
        delegate.didReceiveIncomingTextMessage(*this, event);
    });
}

void TeamTalkConnectionController::publishPrivateMessagesWindowRequest(std::optional<qint32> userID,
                                                                       PrivateMessagesPresentationReason reason)
{
    deliver([this, userID, reason](TeamTalkConnectionControllerDelegate &delegate) {
        delegate.didRequestPrivateMessagesWindow(*this, userID, reason);
    });
}
