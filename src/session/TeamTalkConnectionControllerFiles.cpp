#include "session/TeamTalkConnectionController.h"

#include "platform/DispatchQueue.h"
#include "session/SafeFileName.h"
#include "session/SdkListing.h"
#include "session/SdkRecord.h"
#include "session/TeamTalkText.h"
#include "sound/SoundPlayer.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <utility>

// Channel files and the table of active transfers.

namespace {

// The file a path names as the kernel finds it, so that one file reached by
// two names (a linked folder, a link to the file) is one file: the path's
// links resolved when the file exists, else its folder's, with the name.
QString realPath(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? info.absoluteFilePath() : QDir(folder).filePath(info.fileName());
}

} // namespace

void TeamTalkConnectionController::sendFile(qint32 channelID, const QString &localPath, Completion completion)
{
    runInstanceCommand(std::move(completion), TeamTalkConnectionError::connectionFailed(),
                       [this, channelID, localPath](TTInstance *instance) -> Error {
                           const qint32 commandID = TT_DoSendFile(instance, channelID, localPath.toUtf8().constData());
                           if (commandID < 1)
                               return TeamTalkConnectionError::internalError(qtTrId("files.error.uploadFailed"));
                           // The server answers before any byte moves.
                           return waitForCommandCompletionLocked(instance, commandID);
                       });
}

void TeamTalkConnectionController::receiveFile(qint32 channelID, qint32 fileID, const QString &localPath,
                                               Completion completion)
{
    runInstanceCommand(
        std::move(completion), TeamTalkConnectionError::connectionFailed(),
        [this, channelID, fileID, localPath](TTInstance *instance) -> Error {
            QString destination = localPath;
            if (QFileInfo(localPath).isDir()) {
                // The server's name must not lead the file out of the folder.
                const QList<RemoteFile> files = fetchSdkListing<RemoteFile>(
                    [instance, channelID](RemoteFile *buffer, INT32 *count) {
                        return TT_GetChannelFiles(instance, channelID, buffer, count);
                    });
                const auto file = std::find_if(files.cbegin(), files.cend(),
                                               [fileID](const RemoteFile &f) { return f.nFileID == fileID; });
                if (file == files.cend())
                    return TeamTalkConnectionError::internalError(qtTrId("files.error.downloadFailed"));
                destination = SafeFileName::pathInFolder(localPath, TeamTalkText::read(file->szFileName));
            }
            // A second download into the file would replace the first one's
            // bytes with no word to the user.
            if (isDownloadingToLocked(instance, destination))
                return TeamTalkConnectionError::internalError(qtTrId("files.error.downloadInProgress"));
            const qint32 commandID = TT_DoRecvFile(instance, channelID, fileID, destination.toUtf8().constData());
            if (commandID < 1)
                return TeamTalkConnectionError::internalError(qtTrId("files.error.downloadFailed"));
            return waitForCommandCompletionLocked(instance, commandID);
        });
}

void TeamTalkConnectionController::deleteChannelFile(qint32 channelID, qint32 fileID, Completion completion)
{
    runInstanceCommand(std::move(completion), TeamTalkConnectionError::connectionFailed(),
                       [this, channelID, fileID](TTInstance *instance) -> Error {
                           const qint32 commandID = TT_DoDeleteFile(instance, channelID, fileID);
                           if (commandID < 1)
                               return TeamTalkConnectionError::internalError(qtTrId("files.error.deleteFailed"));
                           return waitForCommandCompletionLocked(instance, commandID);
                       });
}

void TeamTalkConnectionController::cancelFileTransfer(qint32 transferID)
{
    m_queue->async([this, transferID] {
        if (m_shuttingDown || !m_instance)
            return;
        if (TT_CancelFileTransfer(m_instance, transferID))
            return; // The SDK ends the transfer with a failed event.
        // The SDK no longer knows the transfer: its last event may still wait
        // in the queue, so take that first; an entry left then would stay in
        // the table for good, so it ends here as failed.
        drainMessagesLocked();
        if (!m_instance || !m_activeTransferProgress.contains(transferID))
            return;
        FileTransfer info = zeroedRecord<FileTransfer>();
        if (TT_GetFileTransferInfo(m_instance, transferID, &info))
            return;
        const FileTransferProgress progress = m_activeTransferProgress.take(transferID);
        const QString name = progress.fileName;
        const bool isDownload = progress.isDownload;
        deliver([this, name, isDownload](TeamTalkConnectionControllerDelegate &delegate) {
            delegate.didFinishFileTransfer(*this, name, isDownload, false);
        });
        if (m_connectedRecord)
            publishActiveTransfersLocked(TT_GetMyChannelID(m_instance));
    });
}

bool TeamTalkConnectionController::handleFileTransferEventLocked(const FileTransfer &transfer)
{
    const QString name = TeamTalkText::read(transfer.szRemoteFileName);
    const bool isDownload = transfer.bInbound != 0;
    switch (transfer.nStatus) {
    case FILETRANSFER_ACTIVE: {
        FileTransferProgress progress;
        progress.transferID = transfer.nTransferID;
        progress.fileName = name;
        progress.transferred = transfer.nTransferred;
        progress.total = transfer.nFileSize;
        progress.isDownload = isDownload;
        m_activeTransferProgress.insert(transfer.nTransferID, progress);
        return true;
    }
    case FILETRANSFER_FINISHED:
    case FILETRANSFER_ERROR: {
        const bool success = transfer.nStatus == FILETRANSFER_FINISHED;
        m_activeTransferProgress.remove(transfer.nTransferID);
        if (success)
            SoundPlayer::shared().play(NotificationSound::fileTxComplete);
        deliver([this, name, isDownload, success](TeamTalkConnectionControllerDelegate &delegate) {
            delegate.didFinishFileTransfer(*this, name, isDownload, success);
        });
        return true;
    }
    default:
        return false;
    }
}

bool TeamTalkConnectionController::isDownloadingToLocked(TTInstance *instance, const QString &localPath) const
{
    // Listed transfers, and those whose first event a command's wait put aside.
    QList<qint32> transferIDs = m_activeTransferProgress.keys();
    for (const TTMessage &message : m_deferredMessages)
        if (message.nEvent == TT_EVENT_FILETRANSFER)
            transferIDs.append(message.filetransfer.nTransferID);
    const QString wanted = realPath(localPath);
    for (const qint32 transferID : std::as_const(transferIDs)) {
        FileTransfer info = zeroedRecord<FileTransfer>();
        if (TT_GetFileTransferInfo(instance, transferID, &info) && info.bInbound
            && realPath(TeamTalkText::read(info.szLocalFilePath)) == wanted)
            return true;
    }
    return false;
}

void TeamTalkConnectionController::endTransfersLocked(TTInstance *instance)
{
    if (instance) {
        // The SDK settles every transfer as it disconnects: one that has just
        // finished is reported so, the others as failed. Their events are
        // taken here; everything else dies with the instance.
        TT_Disconnect(instance);
        for (const TTMessage &message : std::exchange(m_deferredMessages, {}))
            if (message.nEvent == TT_EVENT_FILETRANSFER)
                handleFileTransferEventLocked(message.filetransfer);
        TTMessage message = zeroedRecord<TTMessage>();
        while (TT_GetMessage(instance, &message, 0)) {
            if (message.nEvent == TT_EVENT_FILETRANSFER && !isDroppedLocked(message))
                handleFileTransferEventLocked(message.filetransfer);
            message = zeroedRecord<TTMessage>();
        }
    }
    // Whatever the SDK left unsaid did not finish.
    for (const FileTransferProgress &progress : std::exchange(m_activeTransferProgress, {})) {
        const QString name = progress.fileName;
        const bool isDownload = progress.isDownload;
        deliver([this, name, isDownload](TeamTalkConnectionControllerDelegate &delegate) {
            delegate.didFinishFileTransfer(*this, name, isDownload, false);
        });
    }
    // A window kept through a reconnection shows no transfer that has ended,
    // whether or not the last list it was given still held one.
    if (m_lastBuiltSessionSnapshot)
        publishActiveTransfersLocked(m_lastBuiltSessionSnapshot->currentChannelID);
}
