#pragma once

#include "client/ClientState.h"
#include "client/MessageQueue.h"
#include "TeamTalkSdk.h"
#include "protocol/Message.h"

#include <QHash>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QThread>
#include <mutex>

class ControlConnection;
class FileTransferJob;
class QAudioDevice;
class QTimer;
class VoiceEngine;

// One SDK instance: the network thread with its connections, the cached server
// state and the message queue. The public methods are called by the C entry points.
class ClientInstance
{
public:
    ClientInstance();
    ~ClientInstance();
    ClientInstance(const ClientInstance &) = delete;
    ClientInstance &operator=(const ClientInstance &) = delete;

    bool connectTo(const QString &host, int tcpPort, bool encrypted);
    void disconnect();

    bool getMessage(TTMessage *message, int waitMs)
    {
        if (!m_queue.take(message, waitMs))
            return false;
        // Everything queued before the loss has been taken: its users go.
        if (message->nEvent == TT_EVENT_CON_LOST) {
            std::lock_guard lock(m_mutex);
            m_state.forgetLostSessionUsers();
        }
        return true;
    }
    MessageQueue &queue() { return m_queue; }

    enum class Need { Connected, LoggedIn };
    // The command id, or -1 when the state does not allow the command.
    qint32 sendCommand(protocol::Message message, Need need,
                       ClientState::PendingCommand pending = ClientState::PendingCommand());

    // Runs f on the cached state under the instance's lock.
    template <typename F>
    auto withState(F &&f) const
    {
        std::lock_guard lock(m_mutex);
        return f(m_state);
    }
    template <typename F>
    auto withState(F &&f)
    {
        std::lock_guard lock(m_mutex);
        return f(m_state);
    }

    qint32 sendFile(qint32 channelId, const QString &localPath);
    qint32 receiveFile(qint32 channelId, qint32 fileId, const QString &localPath);
    bool cancelTransfer(qint32 transferId);
    bool transferInfo(qint32 transferId, FileTransfer *out) const;

    // The voice link; its thread-safe methods may be called from any thread.
    VoiceEngine &voice() { return *m_voice; }
    bool openOutput(const QAudioDevice &device);
    bool closeOutput();

private:
    struct Transfer
    {
        FileTransfer record;
        qint64 lastReportMs = 0;
    };

    void runOnNetworkThread(std::function<void()> work, bool wait);
    void runOnFilesThread(std::function<void()> work, bool wait);
    ControlConnection::LineResult onLine(quint64 generation, const QByteArray &line);
    void onConnectionEnded(quint64 generation, int event);
    void startTransfer(quint64 generation, const ClientState::TransferStart &start);
    void onTransferProgress(quint64 generation, qint32 transferId, qint64 transferred);
    void onTransferEnded(quint64 generation, qint32 transferId, bool success);
    void pushTransfer(const FileTransfer &record);
    // Ends every running transfer, each reported failed, and returns once they are.
    void cancelTransfers();
    void sendPing();
    void startVoice();
    qint32 nextCommandIdLocked();

    mutable std::mutex m_mutex;
    MessageQueue m_queue;
    ClientState m_state;
    quint64 m_generation = 0;
    qint32 m_nextCommandId = 1;
    QString m_host;
    quint16 m_port = 0;
    bool m_encrypted = false;
    QList<QSslCertificate> m_trusted;
    QHash<qint32, Transfer> m_transfers;

    QThread m_thread;
    // Objects below live on m_thread and are touched only there.
    QObject *m_context = nullptr;
    ControlConnection *m_connection = nullptr;
    QTimer *m_pingTimer = nullptr;
    // Ping intervals in a row in which a ping waited and nothing came.
    int m_silentPingIntervals = 0;
    VoiceEngine *m_voice = nullptr;

    // The transfers, with their connections and their files, live on a thread
    // of their own: a disk that takes its time to write or sync holds up no
    // voice and no command.
    QThread m_filesThread;
    QObject *m_filesContext = nullptr;
    QHash<qint32, FileTransferJob *> m_jobs; // touched only on m_filesThread
};
