// Channel files: upload, download and delete commands and the transfer
// connections that carry the bytes.
#include "core/ServerCore.h"

#include "core/ServerLog.h"
#include "protocol/FileTransferRecord.h"
#include "protocol/Protocol.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using namespace protocol;

namespace {

// Moves channel files over connections of their own, apart from the one that carries commands.
// cmdUpload() and cmdDownload() check the request, then offerTransfer() enters a Transfer in
// m_transfers and sends its token to the user; a second connection presents that token to
// startTransferConnection(). Upload bytes arrive through onRaw() into a part file, while
// pumpDownload() sends a file piece by piece, called again from onBytesWritten(). Both ways end in
// finishTransfer(), which removes the entry and, for a complete upload, moves the part file into
// the channel's folder and lists it.
constexpr qint64 kDownloadChunk = 64 * 1024;
// pumpDownload() stops adding chunks once this much waits in the connection, so a slow reader does
// not pull a large file into memory. From an empty queue, four full chunks reach it.
constexpr qint64 kDownloadQueued = 256 * 1024;
// Counted in UTF-8 bytes, not characters: 128 letters of two bytes each make 256 and are refused.
constexpr qsizetype kMaxFileNameBytes = 255;

} // namespace

// Keeps what follows the last slash or backslash, so "a\b/c.txt" gives "c.txt" and "dir/" gives
// nothing. An empty result means the name is refused; cmdUpload() turns it into InvalidParameter.
QString ServerCore::safeFileName(const QString &name)
{
    QString base = name;
    base.replace(QLatin1Char('\\'), QLatin1Char('/'));
    base = base.section(QLatin1Char('/'), -1);
    if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String("..")
        || base.toUtf8().size() > kMaxFileNameBytes)
        return {};
    for (const QChar c : base)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return {};
    return base;
}

int ServerCore::transfersOf(const Session &s) const
{
    int n = 0;
    for (const auto &[id, t] : m_transfers)
        n += t.owner == s.connection;
    return n;
}

// Answers with a TransferReady message that holds the token, and books the transfer at once, so
// offers not yet taken up count towards the user's limit too. inbound is seen from the client:
// true for a download, false for an upload.
int ServerCore::offerTransfer(Session &s, const RemoteFileRecord &file, bool inbound)
{
    if (m_config.maxTransfersPerUser > 0 && transfersOf(s) >= m_config.maxTransfersPerUser)
        return Error::LimitReached;
    Transfer t;
    t.id = m_nextTransferId++;
    t.token = randomToken();
    t.owner = s.connection;
    t.ownerUserId = s.user.userId;
    t.channelId = file.channelId;
    t.file = file;
    t.inbound = inbound;
    t.age.start();
    FileTransferRecord record{t.id, qint32(TransferStatus::Active), file.channelId, file.fileId, file.fileName,
                              file.fileSize, 0, inbound};
    Message ready = record.toMessage(Event::TransferReady);
    ready.setString("token", QString::fromLatin1(t.token));
    s.connection->send(ready);
    m_transfers.emplace(t.id, std::move(t));
    return 0;
}

int ServerCore::cmdUpload(Session &s, const Message &m, Message &)
{
    const qint32 channelId = qint32(m.integer("channelId"));
    Channel *channel = visibleChannel(s, channelId);
    if (!channel)
        return Error::ChannelNotFound;
    if (!isAdmin(s) && (!hasRight(s, UserRight::UploadFiles) || s.user.channelId != channelId))
        return Error::NotAuthorized;
    const QString name = safeFileName(m.string("fileName"));
    const qint64 size = m.integer("fileSize");
    if (name.isEmpty() || size < 0)
        return Error::InvalidParameter;
    if (channelFolder(channelId).isEmpty())
        return Error::InternalError;
    for (const RemoteFileRecord &f : channel->files)
        if (f.fileName == name)
            return Error::FileExists;
    // What the channel holds and what is on its way in count against its quota.
    qint64 used = 0;
    for (const RemoteFileRecord &f : channel->files)
        used += f.fileSize;
    // Uploads under way reserve both their name and their full declared size. With a quota of 100,
    // 60 in files and 30 on the way, 10 more fit and 11 are refused. The test subtracts used from
    // the quota because size comes from the client, and adding to it could overflow.
    for (const auto &[id, t] : m_transfers) {
        if (!t.inbound && t.channelId == channelId && t.file.fileName == name)
            return Error::FileExists;
        if (!t.inbound && t.channelId == channelId)
            used += t.file.fileSize;
    }
    if ((m_config.maxFileSize > 0 && size > m_config.maxFileSize)
        || (m_config.channelDiskQuota > 0 && size > m_config.channelDiskQuota - used))
        return Error::QuotaExceeded;
    // The file id stays 0 until finishTransfer() hands out a real one.
    return offerTransfer(s, RemoteFileRecord{channelId, 0, name, size, s.user.username}, false);
}

int ServerCore::cmdDownload(Session &s, const Message &m, Message &)
{
    const qint32 channelId = qint32(m.integer("channelId"));
    Channel *channel = visibleChannel(s, channelId);
    if (!channel)
        return Error::ChannelNotFound;
    if (!isAdmin(s) && (!hasRight(s, UserRight::DownloadFiles) || s.user.channelId != channelId))
        return Error::NotAuthorized;
    const qint32 fileId = qint32(m.integer("fileId"));
    const RemoteFileRecord *file = nullptr;
    for (const RemoteFileRecord &f : channel->files)
        if (f.fileId == fileId)
            file = &f;
    if (!file)
        return Error::FileNotFound;
    return offerTransfer(s, *file, true);
}

int ServerCore::cmdDeleteFile(Session &s, const Message &m, Message &)
{
    const qint32 channelId = qint32(m.integer("channelId"));
    Channel *channel = visibleChannel(s, channelId);
    if (!channel)
        return Error::ChannelNotFound;
    const qint32 fileId = qint32(m.integer("fileId"));
    for (qsizetype i = 0; i < channel->files.size(); ++i) {
        // A copy, since the entry is removed from the list before sendFileEvent() needs it.
        const RemoteFileRecord f = channel->files[i];
        if (f.fileId != fileId)
            continue;
        // A file with no username came from a user without one, so its uploader is known by the
        // user id that finishTransfer() noted.
        const bool uploader = f.username.isEmpty()
                                  ? channel->anonymousUploaders.value(f.fileId) == s.user.userId
                                  : f.username == s.user.username;
        if (!isAdmin(s) && !uploader && !isOperator(s, channelId))
            return Error::NotAuthorized;
        QFile::remove(QDir(channelFolder(channelId)).filePath(f.fileName));
        channel->files.removeAt(i);
        channel->anonymousUploaders.remove(f.fileId);
        sendFileEvent(Event::FileRemoved, f);
        return isStored(*channel) ? autoSave() : 0;
    }
    return Error::FileNotFound;
}

// Binds a connection to the transfer its token was issued for. The owner must still be logged in
// on the connection that asked for it. Unknown, used and empty tokens get the same
// TransferNotFound error, and the connection closes once that is sent.
void ServerCore::startTransferConnection(Session &session, const Message &message)
{
    Connection *c = session.connection;
    const QByteArray token = message.string("token").toLatin1();
    Transfer *transfer = nullptr;
    for (auto &[id, t] : m_transfers)
        if (!t.data && !token.isEmpty() && t.token == token)
            transfer = &t;
    if (!transfer || !sessionOf(transfer->owner) || !sessionOf(transfer->owner)->loggedIn) {
        if (m_logSummary.admit(c->peerAddress(), "unknown transfer tokens"))
            qCInfo(lcServer) << "unknown transfer token from" << c->peerAddress();
        Message error(Event::Error);
        error.setInteger("id", 0).setInteger("number", Error::TransferNotFound)
            .setString("message", errorText(Error::TransferNotFound));
        c->send(error);
        c->closeAfterFlush();
        return;
    }
    transfer->token.clear(); // one use only
    transfer->data = c;
    // From here on, onRaw() and onBytesWritten() find the transfer through the session, and
    // finishTransfer() closes this connection whichever way it ends.
    session.transferId = transfer->id;
    if (!channelById(transfer->channelId)) {
        finishTransfer(transfer->id, false);
        return;
    }
    const QString folder = channelFolder(transfer->channelId);
    QDir().mkpath(folder);
    Message start(Event::TransferStart);
    start.setInteger("transferId", transfer->id)
        .setInteger("fileSize", transfer->file.fileSize)
        .setBoolean("inbound", transfer->inbound);
    if (transfer->inbound) {
        transfer->disk = std::make_unique<QFile>(QDir(folder).filePath(transfer->file.fileName));
        if (!transfer->disk->open(QIODevice::ReadOnly)) {
            finishTransfer(transfer->id, false);
            return;
        }
        c->send(start);
        c->setRawMode();
        pumpDownload(*transfer);
        return;
    }
    // Bytes gather under the transfer's id and not the file's name, so a cut-off upload is not
    // taken for the finished file.
    QDir().mkpath(QDir(m_config.dataDir).filePath(QStringLiteral("incoming")));
    transfer->disk = std::make_unique<QFile>(
        QDir(m_config.dataDir).filePath(QStringLiteral("incoming/%1.part").arg(transfer->id)));
    // Unbuffered: a write the disk does not take fails at once, not later at
    // a flush nobody checks.
    if (!transfer->disk->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        finishTransfer(transfer->id, false);
        return;
    }
    c->send(start);
    c->setRawMode();
    // An empty file brings no bytes, so onRaw() would never finish it.
    if (transfer->file.fileSize == 0)
        finishTransfer(transfer->id, true);
}

// It takes part files by name alone and cannot tell a live upload from an old one, so it has to
// run before the first upload starts.
void ServerCore::removeLeftUploads()
{
    // Nothing lists them, and transfer ids start at 1 in every run.
    if (m_config.dataDir.isEmpty())
        return;
    const QString folder = QDir(m_config.dataDir).filePath(QStringLiteral("incoming"));
    static const QRegularExpression partName(QStringLiteral("^[0-9]+\\.part$"));
    int removed = 0;
    int stuck = 0;
    qint64 bytes = 0;
    QString why;
    const QFileInfoList found = QDir(folder).entryInfoList({QStringLiteral("*.part")},
                                                           QDir::Files | QDir::System | QDir::Hidden);
    for (const QFileInfo &info : found) {
        // The glob also lets through names such as "a1.part"; the pattern keeps only those made of
        // digits, as startTransferConnection() writes them.
        if (!partName.match(info.fileName()).hasMatch())
            continue;
        // For a link, size() would give the size of its target, whereas remove() takes only the
        // link away.
        const qint64 size = info.isSymLink() ? 0 : info.size();
        QFile file(info.filePath());
        if (file.remove()) {
            ++removed;
            bytes += size;
        } else if (stuck++ == 0) {
            why = file.errorString();
        }
    }
    if (removed > 0)
        qCInfo(lcServer).noquote() << QStringLiteral("removed %1 partial upload%2 (%3 bytes) that an earlier run left in %4")
                                          .arg(removed)
                                          .arg(removed == 1 ? "" : "s")
                                          .arg(bytes)
                                          .arg(folder);
    if (stuck > 0)
        qCWarning(lcServer).noquote() << QStringLiteral("cannot remove %1 partial upload%2 that an earlier run left in %3: %4")
                                             .arg(stuck)
                                             .arg(stuck == 1 ? "" : "s")
                                             .arg(folder, why);
}

void ServerCore::onRaw(Connection *connection, const QByteArray &data)
{
    Session *session = sessionOf(connection);
    if (!session || !session->transferId)
        return;
    auto it = m_transfers.find(session->transferId);
    if (it == m_transfers.end() || it->second.inbound || !it->second.disk)
        return;
    Transfer &t = it->second;
    const qint64 wanted = t.file.fileSize - t.transferred;
    // Bytes past the declared size are cut off: with 10 declared and 8 written, a block of 5 gives
    // 2. A write that takes only some of the part counts as a failure.
    const QByteArray part = data.left(wanted);
    if (t.disk->write(part) != part.size()) {
        qCWarning(lcServer).noquote() << "upload" << t.id << "of" << t.file.fileName
                                      << "cannot be written:" << t.disk->errorString();
        finishTransfer(t.id, false);
        return;
    }
    t.transferred += part.size();
    if (t.transferred >= t.file.fileSize)
        finishTransfer(t.id, true);
}

// Refills a download's queue as it drains. The end of a download is noticed through here too, once
// its last bytes have left the queue.
void ServerCore::onBytesWritten(Connection *connection)
{
    Session *session = sessionOf(connection);
    if (!session || !session->transferId)
        return;
    auto it = m_transfers.find(session->transferId);
    if (it != m_transfers.end() && it->second.inbound)
        pumpDownload(it->second);
}

// finishTransfer() erases the entry t refers to, so neither this method nor its callers may use t
// after that call.
void ServerCore::pumpDownload(Transfer &t)
{
    if (!t.data || !t.disk)
        return;
    while (t.transferred < t.file.fileSize && t.data->bytesToWrite() < kDownloadQueued) {
        const QByteArray chunk = t.disk->read(qMin(kDownloadChunk, t.file.fileSize - t.transferred));
        // An empty read before the declared size means that the file is shorter than listed or
        // cannot be read.
        if (chunk.isEmpty()) {
            finishTransfer(t.id, false);
            return;
        }
        t.data->sendRaw(chunk);
        t.transferred += chunk.size();
    }
    // Waits until the queue is empty, not just until all is read, so a download does not count as
    // finished while bytes still wait. An empty file skips the loop and ends here too.
    if (t.transferred >= t.file.fileSize && t.data->bytesToWrite() == 0)
        finishTransfer(t.id, true);
}

// Ends a transfer once, with either outcome. The entry is moved out and erased first, so a second
// call for the same id, even one set off by the steps below, finds nothing and returns. For an
// upload, success passes through a chain of checks, and the && skips the later ones once one has
// failed.
void ServerCore::finishTransfer(qint32 transferId, bool success)
{
    auto it = m_transfers.find(transferId);
    if (it == m_transfers.end())
        return;
    Transfer t = std::move(it->second);
    m_transfers.erase(it);
    Session *owner = sessionOf(t.owner);
    Channel *channel = channelById(t.channelId);
    if (!t.inbound && t.disk) {
        const QString partPath = t.disk->fileName();
        // Whole and on disk before it takes the file's name: a listed file is
        // one every download can read.
        success = success && t.transferred == t.file.fileSize && t.disk->size() == t.file.fileSize
                  && t.disk->error() == QFileDevice::NoError;
#ifdef Q_OS_UNIX
        // Some file systems tell of a full disk only here; some cannot sync at all.
        success = success && (::fsync(t.disk->handle()) == 0 || errno == EINVAL);
#endif
        t.disk->close();
        success = success && t.disk->error() == QFileDevice::NoError;
        success = success && channel && owner && owner->loggedIn;
        if (success) {
            // The name is checked again, since the list may have changed after cmdUpload() looked.
            for (const RemoteFileRecord &f : channel->files)
                success = success && f.fileName != t.file.fileName;
        }
        const QString target = QDir(channelFolder(t.channelId)).filePath(t.file.fileName);
        success = success && QFileInfo(target).absolutePath() == QDir(channelFolder(t.channelId)).absolutePath();
        if (success) {
            // Replaces in one step whatever an earlier run left under that name.
            success = std::rename(QFile::encodeName(partPath).constData(), QFile::encodeName(target).constData()) == 0;
        }
        if (!success) {
            if (!QFile::remove(partPath) && QFile::exists(partPath))
                qCWarning(lcServer).noquote() << "cannot remove the cut-off upload" << partPath;
        } else {
            t.file.fileId = m_nextFileId++;
            channel->files.append(t.file);
            if (t.file.username.isEmpty())
                channel->anonymousUploaders.insert(t.file.fileId, t.ownerUserId);
            ++m_filesRx;
            if (t.data) {
                Message done(Event::TransferDone);
                done.setInteger("transferId", t.id);
                t.data->send(done);
            }
        }
    } else if (success) {
        ++m_filesTx;
    }
    if (t.data) {
        // Cleared before the close, so that later events on this connection no longer look for the
        // transfer. A success flushes first to let TransferDone out; a failure cuts the connection
        // at once.
        if (Session *dataSession = sessionOf(t.data))
            dataSession->transferId = 0;
        if (success)
            t.data->closeAfterFlush();
        else
            t.data->abort(QStringLiteral("transfer failed"));
    }
    const QString peer = owner ? owner->connection->peerAddress() : t.data ? t.data->peerAddress() : QString();
    if (m_logSummary.admit(peer, "ended transfers"))
        qCInfo(lcServer) << "transfer" << t.id << (success ? "finished" : "failed");
    if (owner && owner->loggedIn) {
        FileTransferRecord record{t.id, qint32(success ? TransferStatus::Finished : TransferStatus::Failed),
                                  t.channelId, t.file.fileId, t.file.fileName, t.file.fileSize, t.transferred,
                                  t.inbound};
        owner->connection->send(record.toMessage(Event::Transfer));
    }
    if (success && !t.inbound) {
        sendFileEvent(Event::FileAdded, t.file);
        // The uploader has been told: a failed save is only logged.
        if (channel && isStored(*channel))
            autoSave();
    }
}
