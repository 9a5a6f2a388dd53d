#pragma once

#include "sound/NotificationSound.h"

#include <QList>
#include <QMutex>
#include <QReadWriteLock>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <atomic>
#include <memory>
#include <optional>

class DispatchQueue;
class QSoundEffect;

// Plays the short notification sounds of the chosen sound pack. play() is
// callable from any thread and never waits: the effects live on the player's
// own serial queue. The same sound restarts; different sounds overlap.
class SoundPlayer
{
public:
    // A player reading its packs from soundDirectory (a resource folder or a
    // plain folder holding "<prefix><raw value>.wav" files). No pack is loaded.
    explicit SoundPlayer(QString soundDirectory = defaultSoundDirectory());
    ~SoundPlayer();

    SoundPlayer(const SoundPlayer &) = delete;
    SoundPlayer &operator=(const SoundPlayer &) = delete;

    // The one player of the application, created on first use.
    static SoundPlayer &shared();
    // ":/sounds", where the built-in packs are compiled in.
    static QString defaultSoundDirectory();
    // "Default", then the prefixed packs in ascending order: "Dravenly", "Old".
    static const QStringList &availablePacks();

    bool isEnabled() const;
    void setEnabled(bool enabled);

    NotificationSoundSet disabledSounds() const;
    void setDisabledSounds(const NotificationSoundSet &sounds);

    // Resolves the pack's 26 files now and replaces the prepared sounds on the
    // queue; sounds without a readable file stay silent. Unknown names act as "Default".
    void loadPack(const QString &packName);

    void play(NotificationSound sound);

    // The file of sound in packName: the pack's prefixed file, else the plain
    // file, else none. Paths are returned as given by the directory (":/..." for resources).
    static std::optional<QString> soundFile(NotificationSound sound, const QString &packName,
                                            const QString &soundDirectory = defaultSoundDirectory());
    // The URL a QSoundEffect plays a resolved file from ("qrc:/..." for resources).
    static QUrl soundUrl(const QString &file);

    // Inspection, mostly for tests. The queue-backed ones wait for earlier work.
    QString currentPack() const;
    QList<NotificationSound> preparedSounds() const;
    // How many plays reached the queue, and how many of them started an effect.
    quint64 playsHandedOver() const;
    quint64 playsStarted() const;
    // Blocks until the work handed to the queue so far has run.
    void waitUntilIdle() const;

    // Releases the effects and stops the queue; later calls sound nothing. The
    // shared player does this as the application object goes away, while the
    // audio back end still exists.
    void shutDown();

private:
    struct QueueState;

    QString m_soundDirectory;
    std::atomic<bool> m_enabled{true};
    mutable QMutex m_disabledMutex;
    NotificationSoundSet m_disabled;
    std::atomic<quint64> m_handedOver{0};
    std::atomic<quint64> m_started{0};
    mutable QReadWriteLock m_queueLock; // writers: shutDown() only
    std::shared_ptr<QueueState> m_state;
    std::unique_ptr<DispatchQueue> m_queue;
};
