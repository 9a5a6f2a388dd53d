/*
 * Plays a whole scenario against a running server: one client talks a steady tone from its own
 * thread, while the calling thread pumps the other client's messages through downloads and
 * uploads. Playback is judged live, by the times at which block events arrive, and the recording
 * afterwards, by its length and by how much of the tone is found in it. The order matters: the
 * shared file is stored first, recording and talk start before the transfers, and the talk stops
 * before the recording does. A step that fails returns early with the problem named and ran still
 * false.
 */
#include "VoiceDuringTransfers.h"

#include "SdkClient.h"
#include "SlowSync.h"
#include "sdk/voice/ToneAnalysis.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QtEndian>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace transfervoice {

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kToneHz = 440.0;
constexpr double kAmplitude = 8000.0;
constexpr int kTalkRate = 48000;
constexpr int kWaveFormat = 2;
constexpr qint64 kChunk = 1024 * 1024;

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Pseudo-random bytes, each megabyte of them different.
bool writeSource(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Whole chunks are filled as 32-bit words, which works out because kChunk is a multiple of 4.
    QByteArray chunk(kChunk, Qt::Uninitialized);
    QRandomGenerator generator(59);
    generator.fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
    for (qint64 done = 0, index = 0; done < size; ++index) {
        // The chunk's number overwrites its first 8 bytes, so a megabyte that is repeated or out
        // of place shows up in sameBytes. The random rest is made just once.
        std::memcpy(chunk.data(), &index, sizeof index);
        // The last part may be shorter: 2.5 MB is written as 1, 1 and 0.5 MB.
        const qint64 part = qMin(kChunk, size - done);
        if (file.write(chunk.constData(), part) != part)
            return false;
        done += part;
    }
    return file.flush();
}

bool sameBytes(const QString &a, const QString &b)
{
    // With the sizes found equal up front, reaching the end of one file is enough to end the
    // comparison.
    QFile x(a), y(b);
    if (!x.open(QIODevice::ReadOnly) || !y.open(QIODevice::ReadOnly) || x.size() != y.size())
        return false;
    while (!x.atEnd())
        if (x.read(4 * kChunk) != y.read(4 * kChunk))
            return false;
    return true;
}

// The peer's voice: a steady tone in 10 ms blocks, in real time, until told to stop.
class Talker
{
public:
    // The instance must outlive the talker, whose thread keeps using it until stop() has joined.
    // In run() the talker is declared after the peer, so an early return also ends the thread
    // before the client goes.
    explicit Talker(TTInstance *tt) : m_tt(tt)
    {
        m_thread = std::thread([this] { run(); });
    }
    ~Talker() { stop(); }
    // Stops; the time talked.
    double stop()
    {
        // May be called again, as the destructor does after an explicit stop: the thread is no
        // longer joinable then and the same time is returned. The join also makes it sound to read
        // m_talkedMs, which is not atomic.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_talkedMs;
    }

private:
    void run()
    {
        // 480 frames, a hundredth of a second.
        constexpr int frames = kTalkRate / 100;
        const std::vector<std::int16_t> tone = tone::sine(kToneHz, kTalkRate, kTalkRate, 1, kAmplitude);
        const auto start = Clock::now();
        auto next = start;
        std::size_t offset = 0;
        while (!m_stop) {
            AudioBlock block{};
            block.nStreamID = 1;
            block.nSampleRate = kTalkRate;
            block.nChannels = 1;
            // The cast only drops const for the C struct's field. The offset moves in steps of 480
            // and wraps at 48000, a multiple of it, so a block never reads past the end of the
            // tone.
            block.lpRawAudio = const_cast<std::int16_t *>(tone.data() + offset);
            block.nSamples = frames;
            TT_InsertAudioBlock(m_tt, &block);
            offset = (offset + frames) % tone.size(); // a second of 440 Hz is whole periods
            // The next time is counted from the start and not from now, so a late wake-up is made
            // up for by the following blocks and the tone keeps to real time on average.
            next += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(next);
        }
        m_talkedMs = msBetween(start, Clock::now());
        // A null block tells the SDK that the voice has ended.
        TT_InsertAudioBlock(m_tt, nullptr);
    }

    TTInstance *m_tt;
    std::atomic<bool> m_stop{false};
    double m_talkedMs = 0;
    std::thread m_thread;
};

struct Wave
{
    int rate = 0;
    int channels = 0;
    std::vector<std::int16_t> samples;
};

// Reads 16-bit samples behind a plain 44-byte header, with the channel count at byte 22 and the
// rate at byte 24. On failure the rate and channels stay 0, which run() checks for. The samples
// are copied as they lie, so the machine has to be little-endian like the file.
Wave readWave(const QString &path)
{
    Wave wave;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return wave;
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 44 || !bytes.startsWith("RIFF"))
        return wave;
    wave.channels = qFromLittleEndian<quint16>(bytes.constData() + 22);
    wave.rate = int(qFromLittleEndian<quint32>(bytes.constData() + 24));
    wave.samples.resize(std::size_t(bytes.size() - 44) / 2);
    std::memcpy(wave.samples.data(), bytes.constData() + 44, wave.samples.size() * 2);
    return wave;
}

// Takes the figures gathered so far and adds the reason; ran stays false because only the end of
// run() sets it.
Figures failed(Figures figures, const QString &problem)
{
    figures.problem = problem;
    return figures;
}

} // namespace

Figures run(quint16 port, const Setup &setup)
{
    Figures figures;
    figures.transfers = setup.downloads + setup.uploads;
    SdkClient peer, listener;
    if (!peer.connectAndLogin(port, QStringLiteral("alice"), QStringLiteral("alicepw"), QStringLiteral("Peer"))
        || !listener.connectAndLogin(port, QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Listener"))
        || !peer.join(QStringLiteral("/Lobby/")) || !listener.join(QStringLiteral("/Lobby/"))
        || !TT_InitSoundInputDevice(peer.tt(), TT_SOUNDDEVICE_ID_VIRTUAL))
        return failed(figures, QStringLiteral("could not log in and join"));
    TTInstance *tt = listener.tt();
    const INT32 lobby = TT_GetMyChannelID(tt);

    QTemporaryDir work;
    const QDir folder(work.path());
    // Names of this run's own: a server keeps one file of a name per channel.
    const QString tag = folder.dirName();
    const QString source = folder.filePath(QStringLiteral("shared %1.bin").arg(tag));
    const QString downloads = folder.filePath(QStringLiteral("downloads"));
    if (!writeSource(source, setup.fileBytes) || !QDir().mkpath(downloads))
        return failed(figures, QStringLiteral("could not write the source file"));

    // The file to download, on the server first.
    if (!peer.succeeds(TT_DoSendFile(peer.tt(), lobby, source.toUtf8().constData())))
        return failed(figures, QStringLiteral("the server refused the file"));
    // Waits for any status other than active, so a failed upload ends the wait at once instead of
    // using up the deadline.
    const std::optional<TTMessage> stored = peer.waitFor(
        TT_EVENT_FILETRANSFER, [](const TTMessage &m) { return m.filetransfer.nStatus != FILETRANSFER_ACTIVE; },
        setup.deadlineMs);
    // The listener learns the file's id from its own event, and needs that id to ask for the
    // downloads.
    const std::optional<TTMessage> listed = listener.waitFor(TT_EVENT_FILE_NEW, {}, setup.deadlineMs);
    if (!stored || stored->filetransfer.nStatus != FILETRANSFER_FINISHED || !listed)
        return failed(figures, QStringLiteral("the file did not reach the server"));
    const INT32 fileId = listed->remotefile.nFileID;

    Channel channel{};
    TT_GetChannel(tt, lobby, &channel);
    const QString recording = folder.filePath(QStringLiteral("conference.wav"));
    if (!TT_StartRecordingMuxedStreams(tt, STREAMTYPE_VOICE, &channel.audiocodec, recording.toUtf8().constData(),
                                       kWaveFormat))
        return failed(figures, QStringLiteral("the recording did not start"));
    // Taken after the call returns, so the time it takes to start is not counted as missing from
    // the recording.
    const auto recordingStarted = Clock::now();
    TT_EnableAudioBlockEvent(tt, TT_MUXED_USERID, STREAMTYPE_VOICE, TRUE);
    listener.drain();
    auto talker = std::make_unique<Talker>(peer.tt());

    // Waits for the first message only, then takes whatever else is queued without waiting. Each
    // playback event empties the queue of acquired blocks, and every block is given back, since
    // the SDK owns its memory.
    const auto takeMessages = [&](int waitMs, const std::function<void(const TTMessage &)> &each) {
        TTMessage message;
        if (!TT_GetMessage(tt, &message, waitMs))
            return;
        do {
            if (message.nEvent == TT_EVENT_USER_AUDIOBLOCK && message.nSource == TT_MUXED_USERID)
                while (AudioBlock *block = TT_AcquireUserAudioBlock(tt, STREAMTYPE_VOICE, TT_MUXED_USERID))
                    TT_ReleaseUserAudioBlock(tt, block);
            each(message);
        } while (TT_GetMessage(tt, &message, 0));
    };
    // The voice settles before the transfers start.
    for (const auto settled = Clock::now() + std::chrono::milliseconds(500); Clock::now() < settled;)
        takeMessages(20, [](const TTMessage &) {});

    if (setup.slowSyncMs > 0)
        slowsync::set(downloads, setup.slowSyncMs);
    // The count is compared with this one at the end, so slow syncs from before this run are left
    // out.
    const int syncsBefore = slowsync::slowed();
    const auto transfersStarted = Clock::now();
    QStringList downloaded;
    for (int i = 0; i < setup.downloads; ++i) {
        downloaded.append(QDir(downloads).filePath(QStringLiteral("download %1.bin").arg(i + 1)));
        if (TT_DoRecvFile(tt, lobby, fileId, downloaded.last().toUtf8().constData()) <= 0)
            return failed(figures, QStringLiteral("a download was refused"));
    }
    for (int i = 0; i < setup.uploads; ++i) {
        // The same bytes under a name of its own.
        const QString link = folder.filePath(QStringLiteral("upload %1 %2.bin").arg(i + 1).arg(tag));
        if (!QFile::link(source, link) || TT_DoSendFile(tt, lobby, link.toUtf8().constData()) <= 0)
            return failed(figures, QStringLiteral("an upload was refused"));
    }

    // A transfer is counted once, by its id, even if more than one message reports its end.
    QSet<INT32> ended;
    // Starting from the transfers' start makes a wait before the very first block count as a gap
    // too.
    Clock::time_point lastBlock = transfersStarted;
    std::optional<Clock::time_point> allEnded;
    const auto deadline = transfersStarted + std::chrono::milliseconds(setup.deadlineMs);
    for (;;) {
        const auto now = Clock::now();
        // Goes on for 500 ms after the last transfer, so that a stall caused by its end is still
        // seen. At the deadline the loop gives up, and transfersFinished stays below transfers.
        if (now > deadline || (allEnded && now > *allEnded + std::chrono::milliseconds(500)))
            break;
        takeMessages(20, [&](const TTMessage &m) {
            const auto at = Clock::now();
            if (m.nEvent == TT_EVENT_USER_AUDIOBLOCK && m.nSource == TT_MUXED_USERID) {
                figures.longestPlaybackGapMs = std::max(figures.longestPlaybackGapMs, msBetween(lastBlock, at));
                lastBlock = at;
                ++figures.playbackBlocks;
            } else if (m.nEvent == TT_EVENT_FILETRANSFER && m.filetransfer.nStatus != FILETRANSFER_ACTIVE
                       && !ended.contains(m.filetransfer.nTransferID)) {
                ended.insert(m.filetransfer.nTransferID);
                // Adds 1 for a finished transfer and 0 for a failed one, which still counts as
                // ended.
                figures.transfersFinished += m.filetransfer.nStatus == FILETRANSFER_FINISHED;
                if (ended.size() == figures.transfers) {
                    allEnded = at;
                    figures.transferSeconds = msBetween(transfersStarted, at) / 1000;
                }
            }
        });
    }
    const auto measuredUntil = Clock::now();
    // The silence since the last block counts as well; without this, playback that stopped for
    // good would show no gap at all.
    figures.longestPlaybackGapMs = std::max(figures.longestPlaybackGapMs, msBetween(lastBlock, measuredUntil));
    // One block is due every 10 ms: 5000 ms make 500.
    figures.playbackBlocksDue = qint64(msBetween(transfersStarted, measuredUntil) / 10);
    figures.slowSyncs = slowsync::slowed() - syncsBefore;
    slowsync::clear();

    const double talkedMs = talker->stop();
    // The tone's last packets are still on their way.
    for (const auto tail = Clock::now() + std::chrono::milliseconds(600); Clock::now() < tail;)
        takeMessages(20, [](const TTMessage &) {});
    // Taken before the stop call, so the time spent closing the file does not make the recording
    // look short.
    const auto recordingStopped = Clock::now();
    TT_StopRecordingMuxedAudioFile(tt);
    TT_EnableAudioBlockEvent(tt, TT_MUXED_USERID, STREAMTYPE_VOICE, FALSE);

    // Stays true when there was nothing to download.
    figures.downloadsWhole = true;
    for (const QString &path : std::as_const(downloaded))
        figures.downloadsWhole = figures.downloadsWhole && sameBytes(source, path);
    const Wave wave = readWave(recording);
    if (wave.rate <= 0 || wave.channels <= 0)
        return failed(figures, QStringLiteral("the recording is no WAV file"));
    // Samples of all channels are interleaved: 96000 samples in 2 channels at 48000 Hz are 1000
    // ms.
    const double fileMs = double(wave.samples.size()) / wave.channels * 1000.0 / wave.rate;
    figures.recordedSeconds = msBetween(recordingStarted, recordingStopped) / 1000;
    // A file slightly longer than the measured time counts as 0 short, not as a negative figure.
    figures.recordingShortMs = std::max(0.0, figures.recordedSeconds * 1000 - fileMs);
    // A sine of amplitude 8000 has an RMS level of about 5657; the threshold is 0.3 of that, about
    // 1697, which leaves room for what the codec and mixing change. The first channel is enough
    // for the check.
    const tone::Windows heard = tone::windows(tone::channel(wave.samples, wave.channels, 0), wave.rate, kToneHz,
                                              kAmplitude / std::sqrt(2.0) * 0.3);
    // Each voiced window stands for 20 ms: 3000 ms talked with 140 windows heard leaves 200 ms
    // missing.
    figures.toneMissingMs = std::max(0.0, talkedMs - heard.voiced * 20.0);
    figures.ran = true;
    return figures;
}

QString describe(const Figures &f)
{
    if (!f.ran)
        return QStringLiteral("did not run: %1").arg(f.problem);
    // Each arg() fills the lowest marker left, so the calls have to follow the numbers. The figure
    // per transfer divides the worse of the two recording losses, and takes at least 1 transfer to
    // avoid dividing by zero.
    return QStringLiteral("%1 of %2 transfers finished in %3 s (downloads %4, %5 slow syncs); recording of %6 s: "
                          "%7 ms short, %8 ms of the tone missing (%9 ms per transfer); playback: longest gap "
                          "%10 ms, %11 of %12 blocks")
        .arg(f.transfersFinished)
        .arg(f.transfers)
        .arg(f.transferSeconds, 0, 'f', 2)
        .arg(f.downloadsWhole ? QStringLiteral("whole") : QStringLiteral("NOT whole"))
        .arg(f.slowSyncs)
        .arg(f.recordedSeconds, 0, 'f', 2)
        .arg(f.recordingShortMs, 0, 'f', 0)
        .arg(f.toneMissingMs, 0, 'f', 0)
        .arg(std::max(f.recordingShortMs, f.toneMissingMs) / std::max(f.transfers, 1), 0, 'f', 0)
        .arg(f.longestPlaybackGapMs, 0, 'f', 0)
        .arg(f.playbackBlocks)
        .arg(f.playbackBlocksDue);
}

} // namespace transfervoice
