#include "client/ClientInstance.h"

#include "client/ControlConnection.h"
#include "client/FileTransferJob.h"
#include "client/FixedText.h"
#include "client/VoiceEngine.h"
#include "protocol/Protocol.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QAudioDevice>
#include <QFileInfo>
#include <QSslCertificate>
#include <QTimer>
#include <algorithm>
#include <cstring>

namespace {

// The server drops a session it has heard nothing from for its user timeout,
// however much it sends to it: pings go at least three times within the
// timeout the server announced, and at most every 3 s.
constexpr int kPingIntervalMs = 3000;
constexpr int kPingsPerUserTimeout = 3;
// A path that goes silent without closing (a network gone, a router or a VPN
// failing) would keep the session for as long as the kernel retries, about a
// quarter of an hour, while the server logs the user out after its timeout
// (60 s by default). It is given up after ping intervals in a row that make
// this long without a byte from the server while a ping waits, 12 s and one
// interval at most after it went silent. Intervals are counted, not measured,
// so a network thread held up for a while is not mistaken for a silent
// server; a slow connection whose answers take less than 12 s is kept.
constexpr int kSilenceBeforeLossMs = 12000;
constexpr qint64 kProgressIntervalMs = 100;

int pingIntervalMs(qint32 userTimeoutSec)
{
    if (userTimeoutSec <= 0)
        return kPingIntervalMs;
    return int(std::min<qint64>(kPingIntervalMs, qint64(userTimeoutSec) * 1000 / kPingsPerUserTimeout));
}

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

// Qt's event loops need an application object; a plain C caller has none.
void ensureCoreApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "TeamTalk5";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *application = new QCoreApplication(argc, argv);
    Q_UNUSED(application);
}

QList<QSslCertificate> configuredTrust()
{
    const QByteArray file = qgetenv("QUILLMERE_SDK_CA_FILE");
    if (file.isEmpty())
        return {};
    return QSslCertificate::fromPath(QString::fromLocal8Bit(file), QSsl::Pem);
}

} // namespace

ClientInstance::ClientInstance() : m_state(m_queue)
{
    ensureCoreApplication();
    m_thread.setObjectName(QStringLiteral("TeamTalk5 network"));
    m_thread.start();
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    m_filesThread.setObjectName(QStringLiteral("TeamTalk5 files"));
    m_filesThread.start();
    m_filesContext = new QObject;
    m_filesContext->moveToThread(&m_filesThread);
    runOnNetworkThread([this] {
        m_pingTimer = new QTimer(m_context);
        // A coarse timer may fire 5 % late, which a short timeout cannot spare.
        m_pingTimer->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_pingTimer, &QTimer::timeout, m_context, [this] { sendPing(); });
        VoiceEngine::Hooks hooks;
        hooks.snapshot = [this] {
            VoiceEngine::Snapshot snapshot;
            std::lock_guard lock(m_mutex);
            snapshot.myUserId = m_state.myUserId();
            snapshot.myChannelId = m_state.myChannelId();
            Channel channel;
            if (snapshot.myChannelId > 0 && m_state.channel(snapshot.myChannelId, &channel))
                snapshot.codec = VoiceEngine::opusSettings(channel.audiocodec);
            for (const protocol::UserRecord &user : m_state.userRecords()) {
                snapshot.userChannels.insert(user.userId, user.channelId);
                snapshot.userNames.insert(user.userId, user.username.isEmpty() ? user.nickname : user.username);
            }
            return snapshot;
        };
        hooks.talkingChanged = [this](qint32 userId, bool talking) {
            std::lock_guard lock(m_mutex);
            m_state.setUserTalking(userId, talking);
        };
        m_voice = new VoiceEngine(m_queue, std::move(hooks), m_context);
        QObject::connect(m_voice, &VoiceEngine::outputFailed, m_context, [this] {
            TTMessage message;
            std::memset(&message, 0, sizeof message);
            message.nEvent = TT_EVENT_INTERNAL_ERROR;
            message.ttType = TTTYPE_CLIENTERRORMSG;
            message.clienterrormsg.nErrorNo = TT_INTERR_SNDOUTPUT_FAILURE;
            FixedText::write(message.clienterrormsg.szErrorMsg, QStringLiteral("Sound output device failed"));
            m_queue.push(message);
        });
    }, true);
}

ClientInstance::~ClientInstance()
{
    disconnect();
    runOnNetworkThread([this] {
        delete m_context;
        m_context = nullptr;
    }, true);
    m_thread.quit();
    m_thread.wait();
    runOnFilesThread([this] {
        delete m_filesContext;
        m_filesContext = nullptr;
    }, true);
    m_filesThread.quit();
    m_filesThread.wait();
}

void ClientInstance::runOnNetworkThread(std::function<void()> work, bool wait)
{
    QMetaObject::invokeMethod(m_context, std::move(work),
                              wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

void ClientInstance::runOnFilesThread(std::function<void()> work, bool wait)
{
    QMetaObject::invokeMethod(m_filesContext, std::move(work),
                              wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

qint32 ClientInstance::nextCommandIdLocked()
{
    const qint32 id = m_nextCommandId;
    m_nextCommandId = m_nextCommandId == INT32_MAX ? 1 : m_nextCommandId + 1;
    return id;
}

bool ClientInstance::connectTo(const QString &host, int tcpPort, bool encrypted)
{
    if (host.trimmed().isEmpty() || tcpPort <= 0 || tcpPort > 65535)
        return false;
    quint64 generation = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_state.isConnecting() || m_state.isConnected())
            return false;
        m_state.setConnecting(encrypted);
        generation = ++m_generation;
        m_host = host.trimmed();
        m_port = quint16(tcpPort);
        m_encrypted = encrypted;
        m_trusted = configuredTrust();
        m_transfers.clear();
    }
    const QString connectHost = m_host;
    const QList<QSslCertificate> trusted = m_trusted;
    runOnNetworkThread([this, generation, connectHost, tcpPort, encrypted, trusted] {
        delete m_connection;
        ControlConnection::Callbacks callbacks;
        callbacks.line = [this, generation](const QByteArray &line) { return onLine(generation, line); };
        callbacks.ended = [this, generation](int event) { onConnectionEnded(generation, event); };
        callbacks.lineDropped = [this, generation] {
            std::lock_guard lock(m_mutex);
            if (generation == m_generation)
                m_state.pushLineDropped();
        };
        m_connection = new ControlConnection(std::move(callbacks), m_context);
        m_connection->open(connectHost, quint16(tcpPort), encrypted, trusted);
    }, false);
    return true;
}

void ClientInstance::disconnect()
{
    runOnNetworkThread([this] {
        // On the network thread, where transfers end: one that has just
        // finished was reported so, every other one is reported failed.
        cancelTransfers();
        {
            std::lock_guard lock(m_mutex);
            ++m_generation;
            m_state.reset();
            m_transfers.clear();
        }
        if (m_voice)
            m_voice->endSession();
        if (m_pingTimer)
            m_pingTimer->stop();
        if (m_connection) {
            m_connection->close();
            delete m_connection;
            m_connection = nullptr;
        }
    }, true);
    // The recordings the session's end stopped are closed on the recorder's
    // thread; waited for here, on the caller's, so that the files are whole
    // when this returns. A disk that does not answer is waited for only a
    // while: the program can still quit, and the files are finished later.
    m_voice->finishRecordingWrites();
}

void ClientInstance::cancelTransfers()
{
    // Waits for the transfers' thread, which may be finishing a file: the
    // transfers' ends are told before the session's.
    runOnFilesThread([this] {
        const QList<FileTransferJob *> jobs = m_jobs.values();
        for (FileTransferJob *job : jobs)
            job->cancel();
        m_jobs.clear();
    }, true);
}

qint32 ClientInstance::sendCommand(protocol::Message message, Need need, ClientState::PendingCommand pending)
{
    std::lock_guard lock(m_mutex);
    const bool allowed = need == Need::Connected ? m_state.isConnected() : m_state.isLoggedIn();
    if (!allowed)
        return -1;
    const qint32 id = nextCommandIdLocked();
    message.setInteger("id", id);
    pending.sentAtMs = nowMs();
    m_state.addPending(id, pending);
    const QByteArray line = message.serialize();
    const quint64 generation = m_generation;
    // Posted under the lock so that lines leave in command-id order.
    runOnNetworkThread([this, generation, line] {
        if (m_connection && generation == m_generation)
            m_connection->send(line);
    }, false);
    return id;
}

ControlConnection::LineResult ClientInstance::onLine(quint64 generation, const QByteArray &line)
{
    ClientState::LineOutcome outcome;
    qint32 userTimeoutSec = 0;
    {
        std::lock_guard lock(m_mutex);
        if (generation != m_generation)
            return ControlConnection::LineResult::Handled;
        outcome = m_state.handleLine(line, nowMs());
        userTimeoutSec = m_state.userTimeoutSeconds();
    }
    if (outcome.result == ControlConnection::LineResult::Established) {
        m_silentPingIntervals = 0;
        m_pingTimer->start(kPingIntervalMs);
    } else if (m_pingTimer->isActive() && pingIntervalMs(userTimeoutSec) != m_pingTimer->interval()) {
        const int interval = pingIntervalMs(userTimeoutSec);
        const bool sooner = interval < m_pingTimer->interval();
        // Heard just now: the silence is counted afresh in the new intervals.
        m_silentPingIntervals = 0;
        m_pingTimer->start(interval);
        // The last ping may be older than the new timeout allows.
        if (sooner)
            sendPing();
    }
    if (outcome.voice == ClientState::LineOutcome::Voice::Start)
        startVoice();
    else if (outcome.voice == ClientState::LineOutcome::Voice::Stop)
        m_voice->endSession();
    if (outcome.transfer)
        startTransfer(generation, *outcome.transfer);
    return outcome.result;
}

void ClientInstance::onConnectionEnded(quint64 generation, int event)
{
    m_pingTimer->stop();
    m_voice->endSession();
    {
        std::lock_guard lock(m_mutex);
        if (generation != m_generation)
            return;
    }
    // The server drops a session's transfers with it; they are reported
    // failed before the end of the session.
    cancelTransfers();
    std::lock_guard lock(m_mutex);
    if (generation != m_generation)
        return;
    if (m_state.finishSessionEndedByServer()) {
        m_state.reset();
        return;
    }
    m_state.resetAfterLoss();
    TTMessage message;
    std::memset(&message, 0, sizeof message);
    message.nEvent = ClientEvent(event);
    m_queue.push(message);
}

void ClientInstance::sendPing()
{
    if (!m_connection)
        return;
    const bool heard = m_connection->takeHeard();
    QByteArray line;
    {
        std::lock_guard lock(m_mutex);
        if (!m_state.isConnected())
            return;
        const bool waiting = m_state.hasPendingPing();
        m_silentPingIntervals = heard || !waiting ? 0 : m_silentPingIntervals + 1;
        // Sent whatever answers are on their way: on a slow path, or behind
        // much the server sends, the server must hear from us all the same.
        // Only the oldest waiting one is kept (for the round trip's time); the
        // answers of the others find nothing and are dropped.
        const qint32 id = nextCommandIdLocked();
        if (!waiting) {
            ClientState::PendingCommand ping;
            ping.kind = ClientState::PendingKind::Ping;
            ping.sentAtMs = nowMs();
            m_state.addPending(id, ping);
        }
        line = protocol::Message(protocol::Command::Ping).setInteger("id", id).serialize();
    }
    const int interval = m_pingTimer->interval();
    if (m_silentPingIntervals * interval >= kSilenceBeforeLossMs) {
        m_silentPingIntervals = 0;
        // Reported as any lost connection is, from outside the lock.
        m_connection->endAsLost();
        return;
    }
    m_connection->send(line);
}

qint32 ClientInstance::sendFile(qint32 channelId, const QString &localPath)
{
    const QFileInfo info(localPath);
    if (channelId <= 0 || !info.isFile() || !info.isReadable())
        return -1;
    protocol::Message message(protocol::Command::Upload);
    message.setInteger("channelId", channelId)
        .setString("fileName", info.fileName())
        .setInteger("fileSize", info.size());
    ClientState::PendingCommand pending;
    pending.kind = ClientState::PendingKind::Upload;
    pending.localPath = info.absoluteFilePath();
    return sendCommand(message, Need::LoggedIn, pending);
}

qint32 ClientInstance::receiveFile(qint32 channelId, qint32 fileId, const QString &localPath)
{
    if (channelId <= 0 || fileId <= 0 || localPath.trimmed().isEmpty())
        return -1;
    protocol::Message message(protocol::Command::Download);
    message.setInteger("channelId", channelId).setInteger("fileId", fileId);
    ClientState::PendingCommand pending;
    pending.kind = ClientState::PendingKind::Download;
    pending.localPath = localPath;
    pending.localPathIsFolder = QFileInfo(localPath).isDir();
    return sendCommand(message, Need::LoggedIn, pending);
}

void ClientInstance::startTransfer(quint64 generation, const ClientState::TransferStart &start)
{
    FileTransferJob::Setup setup;
    {
        std::lock_guard lock(m_mutex);
        if (generation != m_generation)
            return;
        Transfer transfer;
        std::memset(&transfer.record, 0, sizeof transfer.record);
        transfer.record.nStatus = FILETRANSFER_ACTIVE;
        transfer.record.nTransferID = start.transferId;
        transfer.record.nChannelID = start.channelId;
        FixedText::write(transfer.record.szLocalFilePath, start.localPath);
        FixedText::write(transfer.record.szRemoteFileName, start.remoteName);
        transfer.record.nFileSize = start.fileSize;
        transfer.record.bInbound = start.inbound ? TRUE : FALSE;
        transfer.lastReportMs = nowMs();
        m_transfers.insert(start.transferId, transfer);
        pushTransfer(transfer.record);
        setup.host = m_host;
        setup.port = m_port;
        setup.encrypted = m_encrypted;
        setup.trusted = m_trusted;
    }
    setup.transferId = start.transferId;
    setup.token = start.token;
    setup.inbound = start.inbound;
    setup.localPath = start.localPath;
    setup.fileSize = start.fileSize;
    FileTransferJob::Callbacks callbacks;
    callbacks.progress = [this, generation](qint32 id, qint64 transferred) {
        onTransferProgress(generation, id, transferred);
    };
    callbacks.ended = [this, generation](qint32 id, bool success) { onTransferEnded(generation, id, success); };
    runOnFilesThread([this, setup = std::move(setup), callbacks = std::move(callbacks)]() mutable {
        const qint32 transferId = setup.transferId;
        auto *job = new FileTransferJob(std::move(setup), std::move(callbacks), m_filesContext);
        m_jobs.insert(transferId, job);
        job->start();
    }, false);
}

void ClientInstance::onTransferProgress(quint64 generation, qint32 transferId, qint64 transferred)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_transfers.find(transferId);
    if (generation != m_generation || it == m_transfers.end())
        return;
    it->record.nTransferred = qMin(transferred, it->record.nFileSize);
    const qint64 now = nowMs();
    if (now - it->lastReportMs >= kProgressIntervalMs) {
        it->lastReportMs = now;
        pushTransfer(it->record);
    }
}

void ClientInstance::onTransferEnded(quint64 generation, qint32 transferId, bool success)
{
    m_jobs.remove(transferId);
    std::lock_guard lock(m_mutex);
    const auto it = m_transfers.find(transferId);
    if (generation != m_generation || it == m_transfers.end())
        return;
    FileTransfer record = it->record;
    m_transfers.erase(it);
    record.nStatus = success ? FILETRANSFER_FINISHED : FILETRANSFER_ERROR;
    if (success)
        record.nTransferred = record.nFileSize;
    pushTransfer(record);
}

void ClientInstance::pushTransfer(const FileTransfer &record)
{
    TTMessage message;
    std::memset(&message, 0, sizeof message);
    message.nEvent = TT_EVENT_FILETRANSFER;
    message.nSource = record.nTransferID;
    message.ttType = TTTYPE_FILETRANSFER;
    message.filetransfer = record;
    m_queue.push(message);
}

bool ClientInstance::cancelTransfer(qint32 transferId)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_transfers.contains(transferId))
            return false;
    }
    runOnFilesThread([this, transferId] {
        if (FileTransferJob *job = m_jobs.value(transferId))
            job->cancel();
    }, false);
    return true;
}

bool ClientInstance::transferInfo(qint32 transferId, FileTransfer *out) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_transfers.constFind(transferId);
    if (it == m_transfers.constEnd() || !out)
        return false;
    *out = it->record;
    return true;
}

void ClientInstance::startVoice()
{
    QString hexToken;
    QByteArray key;
    quint16 udpPort = 0;
    {
        std::lock_guard lock(m_mutex);
        hexToken = m_state.sessionToken();
        key = m_state.voiceKey();
        udpPort = m_state.udpPort();
    }
    const auto token = voice::VoicePacket::tokenFromHex(hexToken);
    const QHostAddress server = m_connection ? m_connection->peerAddress() : QHostAddress();
    // A server without a voice link still serves everything else.
    if (token && udpPort != 0 && !server.isNull())
        m_voice->startSession(server, udpPort, *token, key);
}

bool ClientInstance::openOutput(const QAudioDevice &device)
{
    bool ok = false;
    runOnNetworkThread([&] { ok = m_voice->openOutput(device); }, true);
    return ok;
}

bool ClientInstance::closeOutput()
{
    bool ok = false;
    runOnNetworkThread([&] { ok = m_voice->closeOutput(); }, true);
    return ok;
}
