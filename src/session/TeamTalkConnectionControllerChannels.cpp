/*
 * Turns channel requests into SDK commands and reports how the server answered. Each change runs
 * inside runCommand, which hands the lambda an instance and a server record; the lambda sends the
 * command, waits for its answer and publishes a full snapshot once it has succeeded. Joining and
 * leaving wait under m_joinSuppression, because the user is briefly between channels; the other
 * changes use the plain wait. channelInfo is the exception: it sends no command and reads the
 * SDK's own channel record while the caller blocks.
 */
#include "session/TeamTalkConnectionController.h"

#include "platform/DispatchQueue.h"
#include "session/ChannelCodecEditor.h"
#include "session/ChannelRecord.h"
#include "session/SdkRecord.h"

// Channel operations: join, leave, create, update, delete, and the read for editing.

TeamTalkConnectionController::Error TeamTalkConnectionController::waitUnderJoinSuppressionLocked(TTInstance *instance,
                                                                                                 qint32 commandID)
{
    // While this is active, waitForCommandCompletionLocked holds back history entries for users
    // leaving and for files, and does not publish the user's own departure. The error is kept in a
    // variable so that end() runs on failure as well; a suppression left open would silence those
    // entries from then on.
    m_joinSuppression.begin();
    const Error error = waitForCommandCompletionLocked(instance, commandID);
    // The wait can itself end the session, through destroyLocked or handleConnectionLostLocked, so
    // the instance is compared again below before anything is published for it.
    m_joinSuppression.end();
    // A refused move may still have taken the user out of the old channel,
    // which was not published while it ran.
    if (error && m_instance == instance && m_connectedRecord && m_sessionEstablished)
        publishSessionLocked(instance, *m_connectedRecord, SessionPublishInvalidationFlag::all);
    return error;
}

// Blocks the caller until the queue has run the read. No connection and an unknown channel both
// give nullopt, so the caller cannot tell them apart.
std::optional<ChannelInfo> TeamTalkConnectionController::channelInfo(qint32 channelID) const
{
    return m_queue->syncResult<std::optional<ChannelInfo>>([&]() -> std::optional<ChannelInfo> {
        Channel channel = zeroedRecord<Channel>();
        if (!m_instance || !TT_GetChannel(m_instance, channelID, &channel))
            return std::nullopt;
        return ChannelRecord::info(channel);
    });
}

void TeamTalkConnectionController::joinChannel(qint32 channelID, const QString &password, Completion completion)
{
    runCommand(std::move(completion),
               [this, channelID, password](TTInstance *instance, const SavedServerRecord &record) -> Error {
                   const qint32 commandID =
                       TT_DoJoinChannelByID(instance, channelID, password.toUtf8().constData());
                   // An id below 1 belongs to no command, so no answer would ever match it and the
                   // wait would run to its timeout.
                   if (commandID < 1)
                       return TeamTalkConnectionError::connectionFailed();
                   if (const Error error = waitUnderJoinSuppressionLocked(instance, commandID))
                       return error;
                   // Remembered only after the server has accepted it, so a mistyped password does
                   // not replace a good one. autoJoinAfterLoginLocked takes the password from here
                   // when it goes back to the last channel.
                   m_channelPasswords.insert(channelID, password);
                   appendJoinedChannelHistoryLocked(channelID, instance);
                   saveLastChannelLocked(channelID, instance);
                   // Published last, after the password, history and last channel are in place, so
                   // the snapshot is taken from the finished state.
                   publishSessionLocked(instance, record, SessionPublishInvalidationFlag::all);
                   return std::nullopt;
               });
}

void TeamTalkConnectionController::leaveCurrentChannel(Completion completion)
{
    runCommand(std::move(completion), [this](TTInstance *instance, const SavedServerRecord &record) -> Error {
        // Read before the command goes out: the SDK takes the answer in on its
        // own thread, and by the next call it may have taken the user out of
        // the channel, and a temporary channel left empty off the tree.
        const qint32 leftChannelID = TT_GetMyChannelID(instance);
        const QString leftChannelName = historyChannelNameLocked(leftChannelID, instance);
        const qint32 commandID = TT_DoLeaveChannel(instance);
        if (commandID < 1)
            return TeamTalkConnectionError::connectionFailed();
        if (const Error error = waitUnderJoinSuppressionLocked(instance, commandID))
            return error;
        // The id is 0 when the user was in no channel, and then there is no departure to note. The
        // name read before the command is used, since the channel may be gone by now.
        if (leftChannelID > 0)
            appendLeftChannelHistoryLocked(leftChannelID, leftChannelName);
        publishSessionLocked(instance, record, SessionPublishInvalidationFlag::all);
        return std::nullopt;
    });
}

void TeamTalkConnectionController::createChannel(qint32 parentID, const ChannelProperties &properties,
                                                 bool joinAfterCreate, Completion completion)
{
    runCommand(std::move(completion), [this, parentID, properties, joinAfterCreate](
                                          TTInstance *instance, const SavedServerRecord &record) -> Error {
        // Starting from zeros leaves the channel id at 0, which marks the record as a new channel
        // under nParentID.
        Channel channel = zeroedRecord<Channel>();
        channel.nParentID = parentID;
        ChannelRecord::applyProperties(properties, channel);
        // Without a codec of its own the new channel takes its parent's. A parent that cannot be
        // read leaves the codec as it stands in the record.
        if (properties.opusCodec) {
            channel.audiocodec = ChannelCodecEditor::forCreation(*properties.opusCodec);
            // Checked before anything is sent: a bad codec returns its own message and the server
            // never sees the command.
            if (const std::optional<QString> invalid = ChannelCodecEditor::validationError(channel.audiocodec))
                return TeamTalkConnectionError::internalError(*invalid);
        } else {
            Channel parent = zeroedRecord<Channel>();
            if (TT_GetChannel(instance, parentID, &parent))
                channel.audiocodec = parent.audiocodec;
        }

        // TT_DoJoinChannel creates the channel and enters it in one command. It therefore needs
        // the join suppression, which plain creation does not.
        if (joinAfterCreate) {
            const qint32 commandID = TT_DoJoinChannel(instance, &channel);
            if (commandID < 1)
                return TeamTalkConnectionError::connectionFailed();
            if (const Error error = waitUnderJoinSuppressionLocked(instance, commandID))
                return error;
            // The record sent carried no id, since the server assigns it; once the join has
            // succeeded, the user's current channel is the new one.
            m_channelPasswords.insert(TT_GetMyChannelID(instance), properties.password);
        } else {
            const qint32 commandID = TT_DoMakeChannel(instance, &channel);
            if (const Error error = awaitAcceptedCommandLocked(instance, commandID))
                return error;
        }
        publishSessionLocked(instance, record, SessionPublishInvalidationFlag::all);
        return std::nullopt;
    });
}

void TeamTalkConnectionController::updateChannel(qint32 channelID, const ChannelProperties &properties,
                                                 Completion completion)
{
    runCommand(std::move(completion),
               [this, channelID, properties](TTInstance *instance, const SavedServerRecord &record) -> Error {
                   Channel channel = zeroedRecord<Channel>();
                   // Editing starts from the SDK's current record, so settings that
                   // applyProperties does not touch are sent back unchanged. Starting from zeros
                   // would wipe them.
                   if (!TT_GetChannel(instance, channelID, &channel))
                       return TeamTalkConnectionError::connectionFailed();
                   ChannelRecord::applyProperties(properties, channel);
                   // With no codec in the properties the current one stays. forUpdate also
                   // receives the existing codec, unlike forCreation, which has none to build on.
                   if (properties.opusCodec) {
                       channel.audiocodec = ChannelCodecEditor::forUpdate(channel.audiocodec, *properties.opusCodec);
                       if (const std::optional<QString> invalid =
                               ChannelCodecEditor::validationError(channel.audiocodec))
                           return TeamTalkConnectionError::internalError(*invalid);
                   }
                   const qint32 commandID = TT_DoUpdateChannel(instance, &channel);
                   if (const Error error = awaitAcceptedCommandLocked(instance, commandID))
                       return error;
                   publishSessionLocked(instance, record, SessionPublishInvalidationFlag::all);
                   return std::nullopt;
               });
}

void TeamTalkConnectionController::deleteChannel(qint32 channelID, Completion completion)
{
    runCommand(std::move(completion),
               [this, channelID](TTInstance *instance, const SavedServerRecord &record) -> Error {
                   const qint32 commandID = TT_DoRemoveChannel(instance, channelID);
                   // awaitAcceptedCommandLocked covers both an unsent command and a refused one,
                   // so the snapshot below is published only after a confirmed removal.
                   if (const Error error = awaitAcceptedCommandLocked(instance, commandID))
                       return error;
                   publishSessionLocked(instance, record, SessionPublishInvalidationFlag::all);
                   return std::nullopt;
               });
}
