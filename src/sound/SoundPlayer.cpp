/*
 * Resolves a sound pack to files, keeps one prepared QSoundEffect per sound and starts them on
 * request. Callers check the on/off switches on their own thread and then post to a serial queue,
 * where the effects are created, played and deleted. The queue lock keeps the queue alive while
 * work is handed over: callers share it, and shutdown takes it exclusively. Until loadPack() has
 * run there are no effects, so play() stays silent.
 */
#include "sound/SoundPlayer.h"

#include "platform/DispatchQueue.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QMutexLocker>
#include <QSoundEffect>
#include <utility>

namespace {

const QString kDefaultPack = QStringLiteral("Default");

// Pack name to file-name prefix; "Default" has none.
const QHash<QString, QString> &packPrefixes()
{
    static const QHash<QString, QString> prefixes = {
        {QStringLiteral("Dravenly"), QStringLiteral("dravenly_")},
        {QStringLiteral("Old"), QStringLiteral("old_")},
    };
    return prefixes;
}

} // namespace

// Everything the queue touches; held weakly by posted work so that work
// outliving the player does nothing.
struct SoundPlayer::QueueState
{
    // Reported as the current pack even before the first loadPack(), when no effect exists yet.
    QString currentPack = kDefaultPack;
    QHash<NotificationSound, QSoundEffect *> players;

    void clearPlayers()
    {
        // qDeleteAll() frees the effects but leaves their pointers in the hash, so the hash must
        // be emptied right after.
        qDeleteAll(players);
        players.clear();
    }
};

SoundPlayer::SoundPlayer(QString soundDirectory)
    : m_soundDirectory(std::move(soundDirectory))
    , m_state(std::make_shared<QueueState>())
    , m_queue(std::make_unique<DispatchQueue>(QStringLiteral("com.tolvark.quillmere.soundplayer")))
{
}

SoundPlayer::~SoundPlayer()
{
    shutDown();
}

void SoundPlayer::shutDown()
{
    // Waits for callers that still post or wait under the read lock and keeps new ones out. A
    // second call, such as the destructor's after an explicit shutDown(), finds no queue and
    // returns.
    QWriteLocker lock(&m_queueLock);
    if (!m_queue)
        return;
    // The effects belong to the queue's thread and must be released there.
    std::shared_ptr<QueueState> state = std::move(m_state);
    // Runs after the loads and plays queued earlier. Resetting the last owner here makes later
    // attempts to lock a weak reference to the state fail.
    m_queue->sync([&state] {
        state->clearPlayers();
        state.reset();
    });
    m_queue.reset();
}

SoundPlayer &SoundPlayer::shared()
{
    // Never destroyed: plays may be requested from any thread until the process ends.
    static SoundPlayer *const instance = [] {
        auto *player = new SoundPlayer();
        qAddPostRoutine([] { shared().shutDown(); });
        return player;
    }();
    return *instance;
}

QString SoundPlayer::defaultSoundDirectory()
{
    return QStringLiteral(":/sounds");
}

const QStringList &SoundPlayer::availablePacks()
{
    static const QStringList packs = [] {
        QStringList prefixed = packPrefixes().keys();
        // Hash keys come in no defined order; sorting keeps the list the same from run to run.
        prefixed.sort();
        return QStringList{kDefaultPack} + prefixed;
    }();
    return packs;
}

bool SoundPlayer::isEnabled() const
{
    return m_enabled.load();
}

void SoundPlayer::setEnabled(bool enabled)
{
    m_enabled.store(enabled);
}

NotificationSoundSet SoundPlayer::disabledSounds() const
{
    QMutexLocker lock(&m_disabledMutex);
    return m_disabled;
}

void SoundPlayer::setDisabledSounds(const NotificationSoundSet &sounds)
{
    QMutexLocker lock(&m_disabledMutex);
    m_disabled = sounds;
}

// An unknown pack, or a pack that lacks this sound, falls through to the plain file. For newUser
// in "Old" it tries old_newuser.wav first, then newuser.wav.
std::optional<QString> SoundPlayer::soundFile(NotificationSound sound, const QString &packName,
                                              const QString &soundDirectory)
{
    const QString name = rawValue(sound);
    if (packName != kDefaultPack) {
        const auto prefix = packPrefixes().constFind(packName);
        if (prefix != packPrefixes().constEnd()) {
            const QString file = soundDirectory + QLatin1Char('/') + *prefix + name + QStringLiteral(".wav");
            if (QFile::exists(file))
                return file;
        }
    }
    const QString file = soundDirectory + QLatin1Char('/') + name + QStringLiteral(".wav");
    if (QFile::exists(file))
        return file;
    return std::nullopt;
}

QUrl SoundPlayer::soundUrl(const QString &file)
{
    // A resource path needs the qrc scheme to be a URL: ":/sounds/hotkey.wav" becomes
    // "qrc:/sounds/hotkey.wav".
    if (file.startsWith(QStringLiteral(":/")))
        return QUrl(QStringLiteral("qrc") + file);
    return QUrl::fromLocalFile(file);
}

void SoundPlayer::loadPack(const QString &packName)
{
    // Files are looked up on the calling thread and before the lock is taken, so disk access holds
    // up neither the queue nor a shutdown.
    QList<std::pair<NotificationSound, QString>> files;
    for (NotificationSound sound : allNotificationSounds()) {
        if (const auto file = soundFile(sound, packName, m_soundDirectory))
            files.append({sound, *file});
    }

    QReadLocker lock(&m_queueLock);
    if (!m_queue)
        return;
    std::weak_ptr<QueueState> weakState = m_state;
    m_queue->async([weakState, packName, files] {
        const auto state = weakState.lock();
        if (!state)
            return;
        state->currentPack = packName;
        // All old effects go first, or a sound missing from the new pack would still play from the
        // old one.
        state->clearPlayers();
        for (const auto &[sound, file] : files) {
            auto *effect = new QSoundEffect;
            // A file that does not decode leaves its sound without a player.
            QObject::connect(effect, &QSoundEffect::statusChanged, effect,
                             [weakState, sound = sound, effect] {
                                 if (effect->status() != QSoundEffect::Error)
                                     return;
                                 const auto current = weakState.lock();
                                 // The identity check keeps an error of a replaced effect from
                                 // removing its successor. The effect is still emitting this
                                 // signal, so its deletion is deferred.
                                 if (current && current->players.value(sound) == effect) {
                                     current->players.remove(sound);
                                     effect->deleteLater();
                                 }
                             });
            // Setting the source starts decoding now, so a play later finds it ready.
            effect->setSource(soundUrl(file));
            state->players.insert(sound, effect);
        }
    });
}

void SoundPlayer::play(NotificationSound sound)
{
    // A switched-off player or sound returns before anything is queued, so neither counter moves.
    if (!m_enabled.load())
        return;
    {
        QMutexLocker lock(&m_disabledMutex);
        if (m_disabled.contains(sound))
            return;
    }
    QReadLocker lock(&m_queueLock);
    if (!m_queue)
        return;
    // Counts the request before it is known whether an effect exists, so the started count can be
    // lower.
    m_handedOver.fetch_add(1);

    std::weak_ptr<QueueState> weakState = m_state;
    // The block may use this because the destructor drains the queue through shutDown() before the
    // members go.
    m_queue->async([this, weakState, sound] {
        const auto state = weakState.lock();
        if (!state)
            return;
        QSoundEffect *effect = state->players.value(sound);
        if (!effect)
            return;
        // Stopping first makes the same sound restart from its beginning.
        if (effect->isPlaying())
            effect->stop();
        effect->play();
        m_started.fetch_add(1);
    });
}

// After shutdown there is no queue to ask, and the result is a null string.
QString SoundPlayer::currentPack() const
{
    QString pack;
    QReadLocker lock(&m_queueLock);
    if (m_queue)
        m_queue->sync([&] { pack = m_state->currentPack; });
    return pack;
}

QList<NotificationSound> SoundPlayer::preparedSounds() const
{
    QList<NotificationSound> sounds;
    QReadLocker lock(&m_queueLock);
    if (!m_queue)
        return sounds;
    // Walks the declared order, since the hash has none. A file still being decoded counts as
    // prepared until it reports an error.
    m_queue->sync([&] {
        for (NotificationSound sound : allNotificationSounds()) {
            if (m_state->players.contains(sound))
                sounds.append(sound);
        }
    });
    return sounds;
}

quint64 SoundPlayer::playsHandedOver() const
{
    return m_handedOver.load();
}

quint64 SoundPlayer::playsStarted() const
{
    return m_started.load();
}

void SoundPlayer::waitUntilIdle() const
{
    QReadLocker lock(&m_queueLock);
    // On a serial queue even an empty block has to wait its turn behind the earlier work.
    if (m_queue)
        m_queue->sync([] {});
}
