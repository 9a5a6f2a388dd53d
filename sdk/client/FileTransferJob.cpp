/*
 * Carries one file over its own socket as a state machine driven by Qt signals. start opens the
 * local file before it connects; onReadyRead then answers the server's welcome with the token and
 * waits for the start line. From there receive writes a download's bytes to disk, or pumpUpload
 * refills the socket whenever it drains and then waits for the server's confirmation. Success,
 * errors, timeout and cancel all meet in finish, which settles the file, reports the result and
 * schedules the object's deletion.
 */
#include "client/FileTransferJob.h"

#include "client/ControlConnection.h"

#include "protocol/Message.h"
#include "protocol/Protocol.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

namespace {
// Limits silence, not the whole transfer: arriving data and each refill by pumpUpload start the 60
// seconds again.
constexpr int kIdleTimeoutMs = 60000;
constexpr qint64 kChunkSize = 64 * 1024;
// Keeps the socket's buffer small so that the progress count stays honest.
constexpr qint64 kMaxQueuedBytes = 256 * 1024;
} // namespace

FileTransferJob::FileTransferJob(Setup setup, Callbacks callbacks, QObject *parent)
    : QObject(parent), m_setup(std::move(setup)), m_callbacks(std::move(callbacks))
{
}

FileTransferJob::~FileTransferJob()
{
    // The socket is a child, destroyed by QObject's destructor after this class's members are
    // gone; a signal it emits then must not reach the lambdas.
    if (m_socket)
        m_socket->disconnect(this);
}

void FileTransferJob::start()
{
    bool opened = false;
    if (m_setup.inbound) {
        m_download = std::make_unique<DownloadFile>(m_setup.localPath);
        opened = m_download->open();
    } else {
        m_file.setFileName(m_setup.localPath);
        // The start line is later checked against the same fileSize, so a source whose size has
        // changed is refused before connecting.
        opened = m_file.open(QIODevice::ReadOnly) && m_file.size() == m_setup.fileSize;
    }
    if (!opened) {
        // Deferred to the event loop, so that ended is not called while the caller is still inside
        // start.
        QTimer::singleShot(0, this, [this] { finish(false); });
        return;
    }

    // Created before the socket because onReadyRead and pumpUpload restart it without a null
    // check.
    m_idleTimer = new QTimer(this);
    m_idleTimer->setSingleShot(true);
    connect(m_idleTimer, &QTimer::timeout, this, [this] { finish(false); });
    m_idleTimer->start(kIdleTimeoutMs);

    m_socket = new QSslSocket(this);
    connect(m_socket, &QSslSocket::readyRead, this, &FileTransferJob::onReadyRead);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        // The server closes after a download's last byte; that is not an error.
        if (m_stage != Stage::Done)
            finish(false);
    });
    connect(m_socket, &QAbstractSocket::disconnected, this, [this] {
        if (m_stage != Stage::Done)
            finish(false);
    });
    // This keeps an upload going: bytes leaving the buffer make room for the next chunks.
    connect(m_socket, &QAbstractSocket::bytesWritten, this, [this](qint64) { pumpUpload(); });
    if (m_setup.encrypted) {
        m_socket->setSslConfiguration(ControlConnection::clientTlsConfiguration(m_setup.trusted));
        connect(m_socket, &QSslSocket::sslErrors, this, [this](const QList<QSslError> &) { finish(false); });
        m_socket->connectToHostEncrypted(m_setup.host, m_setup.port);
    } else {
        m_socket->connectToHost(m_setup.host, m_setup.port);
    }
}

void FileTransferJob::cancel() { finish(false); }

void FileTransferJob::onReadyRead()
{
    if (!m_socket || m_stage == Stage::Done)
        return;
    m_idleTimer->start(kIdleTimeoutMs);
    QByteArray data = m_socket->readAll();
    while (m_stage != Stage::Done) {
        // Once the start line is handled, what is left of data is file content and skips the line
        // reader. If a start line and 500 file bytes arrive together, the first passes take the
        // line out and this one hands over the 500.
        if (m_stage == Stage::Data && m_setup.inbound) {
            receive(data);
            return;
        }
        const std::optional<QByteArray> line = m_reader.nextLine();
        if (!line) {
            // The reader gets one line at a time: a download's bytes follow
            // its start line at once, and a long run of them without a line
            // break is no overlong line.
            if (data.isEmpty())
                return;
            const qsizetype end = data.indexOf('\n');
            const qsizetype taken = end < 0 ? data.size() : end + 1;
            if (!m_reader.append(QByteArrayView(data).first(taken))) {
                finish(false);
                return;
            }
            data.remove(0, taken);
            continue;
        }
        const std::optional<protocol::Message> message = protocol::Message::parse(*line);
        if (!message) {
            finish(false);
            return;
        }
        switch (m_stage) {
        case Stage::Greeting:
            if (message->name() != protocol::Event::Welcome) {
                finish(false);
                return;
            }
            m_socket->write(protocol::Message(protocol::Command::Transfer)
                                .setString("token", m_setup.token)
                                .serialize());
            m_stage = Stage::WaitingStart;
            break;
        case Stage::WaitingStart:
            // A missing fileSize reads as -1, which no real file size matches.
            if (message->name() != protocol::Event::TransferStart
                || message->integer("fileSize", -1) != m_setup.fileSize) {
                finish(false);
                return;
            }
            // Nothing is passed on here, since a download's first bytes are still in data and the
            // next pass of the loop delivers them.
            beginData(QByteArray());
            break;
        case Stage::WaitingDone:
        case Stage::Data: // an upload's server says nothing until the file is stored
            // A confirmation that comes before the whole file was handed to the socket counts as a
            // failure.
            if (message->name() == protocol::Event::TransferDone && !m_setup.inbound
                && m_done == m_setup.fileSize) {
                finish(true);
            } else {
                finish(false);
            }
            return;
        case Stage::Done:
            return;
        }
    }
}

void FileTransferJob::beginData(const QByteArray &alreadyReceived)
{
    // Set first, because receive and pumpUpload do nothing in another stage. An empty download
    // must finish here, as no byte will arrive to make receive do it.
    m_stage = Stage::Data;
    reportProgress(0);
    if (m_setup.inbound) {
        if (!alreadyReceived.isEmpty())
            receive(alreadyReceived);
        else if (m_setup.fileSize == 0)
            finish(true);
    } else {
        pumpUpload();
    }
}

void FileTransferJob::receive(const QByteArray &data)
{
    if (data.isEmpty() || m_stage != Stage::Data)
        return;
    // Checked before writing, so surplus bytes never reach the disk: with 90 of 100 bytes done, a
    // block of 20 exceeds the 10 wanted and fails the transfer.
    const qint64 wanted = m_setup.fileSize - m_done;
    if (data.size() > wanted || !m_download->write(data)) {
        finish(false);
        return;
    }
    m_done += data.size();
    reportProgress(m_done);
    if (m_done == m_setup.fileSize)
        finish(true);
}

void FileTransferJob::pumpUpload()
{
    if (!m_socket || m_setup.inbound || m_stage != Stage::Data)
        return;
    // The limit is tested before each chunk, so the queue can pass it by less than one chunk: at
    // 255 KB queued, another 64 KB is still added.
    while (m_done < m_setup.fileSize && m_socket->bytesToWrite() < kMaxQueuedBytes) {
        const QByteArray chunk = m_file.read(qMin(kChunkSize, m_setup.fileSize - m_done));
        // The file ended early or could not be read; going on would loop without progress.
        if (chunk.isEmpty()) {
            finish(false);
            return;
        }
        m_socket->write(chunk);
        m_done += chunk.size();
    }
    m_idleTimer->start(kIdleTimeoutMs);
    // Bytes still queued do not count as sent: 256 KB handed over with 200 KB waiting is reported
    // as 56 KB.
    reportProgress(m_done - m_socket->bytesToWrite());
    if (m_done == m_setup.fileSize && m_socket->bytesToWrite() == 0)
        m_stage = Stage::WaitingDone;
}

void FileTransferJob::reportProgress(qint64 transferred)
{
    if (m_callbacks.progress)
        m_callbacks.progress(m_setup.transferId, qMax<qint64>(0, transferred));
}

void FileTransferJob::finish(bool success)
{
    if (m_stage == Stage::Done)
        return;
    // Set before anything else, so that a call to finish from a signal or callback below returns
    // at once.
    m_stage = Stage::Done;
    if (m_idleTimer)
        m_idleTimer->stop();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
    m_file.close();
    // A download takes its destination's name only whole; anything else
    // leaves the destination as it was.
    if (m_download) {
        // A failed commit turns success into failure, so ended must come after this step.
        if (success)
            success = m_download->commit();
        else
            m_download->discard();
    }
    if (m_callbacks.ended)
        m_callbacks.ended(m_setup.transferId, success);
    // finish often runs inside a signal of the socket or timer, which are children and must
    // outlive that call.
    deleteLater();
}
