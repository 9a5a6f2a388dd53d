#pragma once

#include "client/MessageQueue.h"
#include "voice/OpusVoiceSettings.h"
#include "voice/VoiceCipher.h"
#include "TeamTalkSdk.h"
#include "voice/VoicePacket.h"
#include "voice/VoiceReceiver.h"
#include "client/RecordingQueue.h"
#include "client/VoiceRecorder.h"
#include "voice/VoiceTransmitter.h"

#include <QAudioDevice>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QAudioSink;
class QIODevice;
class QTimer;
class QUdpSocket;

// The voice of one SDK instance: inserted audio coded and sent over UDP,
// forwarded voice played through a jitter buffer and mixer into the output
// device, audio block events and recordings. Lives on the instance's network
// thread; the methods marked "any thread" may be called from the C API.
class VoiceEngine : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMixRate = 48000;
    static constexpr int kMixChannels = 2;
    static constexpr int kTickMs = 10;
    static constexpr int kOutputBufferMs = 40;
    static constexpr std::size_t kMaxQueuedBlocks = 200;
    static constexpr std::size_t kMaxHeldAudioBlocks = 100;

    // What the engine needs of the client's state, read once per step.
    struct Snapshot
    {
        qint32 myUserId = 0;
        qint32 myChannelId = 0;
        std::optional<voice::OpusVoiceSettings> codec; // of the own channel
        QHash<qint32, qint32> userChannels;
        QHash<qint32, QString> userNames;
    };
    struct Hooks
    {
        std::function<Snapshot()> snapshot;
        std::function<void(qint32 userId, bool talking)> talkingChanged;
    };

    VoiceEngine(MessageQueue &queue, Hooks hooks, QObject *parent = nullptr);
    ~VoiceEngine() override;

    static std::optional<voice::OpusVoiceSettings> opusSettings(const AudioCodec &codec);

    // Network thread: the session's UDP link after the login, and its end. With
    // a key (an encrypted session) every datagram is sealed and only sealed
    // ones that authenticate are taken; a key of the wrong size starts nothing.
    void startSession(const QHostAddress &server, quint16 port, const voice::VoicePacket::SessionToken &token,
                      const QByteArray &key = {});
    void endSession();
    // Network thread: output device. A close, or an output that stops by
    // itself, stops the sink without waiting for the sound server and hands
    // it over to be kept a while (StoppedOutputKeeper); the engine never
    // calls it again.
    bool openOutput(const QAudioDevice &device);
    bool closeOutput();

    // Any thread.
    bool openInput();
    bool closeInput();
    // A null samples pointer ends the stream; false when the queue is full,
    // the block cannot be read or the input is closed.
    bool insert(const AudioBlock *block);
    void setMasterVolume(int volume);
    void setMasterMute(bool muted);
    void setUserVolume(qint32 userId, int volume);
    void setUserStereo(qint32 userId, bool left, bool right);
    void setUserMute(qint32 userId, bool muted);
    void setUserJitterDelays(qint32 userId, const voice::JitterBuffer::Delays &delays);
    // What the user's voice jitter buffer holds to now.
    voice::JitterBuffer::Config userJitterConfig(qint32 userId) const;
    bool enableAudioBlocks(qint32 userId, bool enable);
    AudioBlock *acquireAudioBlock(qint32 userId);
    bool releaseAudioBlock(AudioBlock *block);
    bool startMixedRecording(const QString &path, AudioFileFormat format, const AudioCodec *codec);
    bool stopMixedRecording();
    bool setUserMediaFolder(qint32 userId, const QString &folder, AudioFileFormat format, int stopDelayMs);
    // Returns once every recording file has what was recorded so far, and
    // those stopped are closed; a disk that does not answer is waited for at
    // most RecordingQueue::kMaxWaitMs, and its files are finished later.
    void finishRecordingWrites();
    // What the receiver counted of one talker's voice in this session.
    voice::VoiceReceiver::Statistics userStatistics(qint32 userId) const;

    // Network thread. The playback clock runs only while there is something to
    // play, record or hand out; otherwise only the keepalive wakes the engine.
    bool isTicking() const;
    int keepaliveIntervalMs() const;
    // Network thread, for tests: how often playback reached an output that had
    // stopped. An output is let go as it stops, so this stays 0.
    int callsToStoppedOutput() const { return m_callsToStoppedOutput; }

signals:
    // The output device failed while playing.
    void outputFailed();

private:
    struct QueuedBlock
    {
        std::vector<std::int16_t> samples;
        int sampleRate = 0;
        int channels = 0;
        bool end = false;
    };
    struct HeldBlock
    {
        int sampleRate = 0;
        int channels = 0;
        std::vector<std::int16_t> samples;
    };
    struct AcquiredBlock;

    void scheduleDrain();
    void drainInput();
    void readDatagrams();
    void sendKeepalive();
    void onKeepaliveTimer();
    void onTimer();
    // Network thread: starts the playback clock where it stands now.
    void wakeTicks();
    void wakeTicksFromAnyThread();
    bool needsTicksLocked() const;
    void tick(const Snapshot &snapshot, qint64 nowMs, std::vector<std::pair<qint32, bool>> &talking);
    std::vector<std::int16_t> takeLocalVoice(int frames);
    void holdBlock(qint32 userId, std::span<const std::int16_t> samples, int channels);
    // Any thread (the recorder's writes fail on its own, a disk that did not
    // keep up is seen by the tick): only queues events.
    void reportFailures(const std::vector<VoiceRecorder::Failure> &failures);
    void writePlayback(const QByteArray &playback);
    // Clears everything that points at the output; its holder.
    QObject *detachOutput();
    // Detaches the output, stops it and hands it over: false when none was open.
    bool releaseOutput();
    void send(const std::vector<QByteArray> &datagrams);
    void sendDatagram(const QByteArray &datagram);

    MessageQueue &m_queue;
    Hooks m_hooks;

    // Guarded by m_mutex.
    mutable std::mutex m_mutex;
    bool m_inputOpen = false;
    std::deque<QueuedBlock> m_input;
    bool m_drainScheduled = false;
    voice::VoiceReceiver m_receiver;
    QSet<qint32> m_blockUsers;
    std::map<qint32, std::deque<HeldBlock>> m_heldBlocks;
    std::map<AudioBlock *, std::unique_ptr<AcquiredBlock>> m_acquired;
    // Its files are written on a thread of its own; it is fed under m_mutex
    // but waited on only outside it.
    RecordingQueue m_recorder;
    bool m_sessionActive = false;
    // The own voice as sent, in the mixer's format, for the recordings.
    voice::AudioResampler m_localResampler{kMixRate, kMixChannels};
    std::vector<std::int16_t> m_localPending;
    bool m_localPlaying = false;

    // Network thread only.
    QUdpSocket *m_socket = nullptr;
    QTimer *m_keepaliveTimer = nullptr;
    QTimer *m_tickTimer = nullptr;
    QHostAddress m_server;
    quint16 m_serverPort = 0;
    voice::VoicePacket::SessionToken m_token{};
    std::optional<voice::VoiceCipher> m_cipher;
    std::unique_ptr<voice::VoiceTransmitter> m_transmitter;
    qint32 m_transmitChannel = 0;
    voice::OpusVoiceSettings m_transmitCodec;
    std::uint32_t m_nextStreamId = 1;
    QElapsedTimer m_clock;
    // The server knows our address once it answered a keepalive after login;
    // until then keepalives repeat, less and less often.
    bool m_linkConfirmed = false;
    int m_keepaliveRetryMs = 0;
    qint64 m_framesPlayed = 0;
    // Cleared before the sink is stopped: nothing reaches it afterwards.
    QObject *m_output = nullptr; // holds m_sink and Qt's own sink object
    QAudioSink *m_sink = nullptr;
    QIODevice *m_sinkDevice = nullptr;
    int m_callsToStoppedOutput = 0;
};
