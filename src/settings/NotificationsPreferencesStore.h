#pragma once

#include "settings/BackgroundMessageAnnouncementMode.h"
#include "settings/BackgroundMessageAnnouncementType.h"
#include "sound/MacOSTextToSpeechVoiceOption.h"
#include "sound/NotificationSound.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

class AppPreferencesStore;
struct AppPreferences;

// What the sounds and announcements panes show: the notification sounds, the
// background announcement modes, the speech settings, and the list of speech
// voices, loaded once when first asked for.
class NotificationsPreferencesStore : public QObject
{
    Q_OBJECT

public:
    struct State
    {
        bool soundNotificationsEnabled = true;
        QString soundPack;
        QSet<NotificationSound> disabledSoundEvents;
        // All four types.
        QMap<BackgroundMessageAnnouncementType, BackgroundMessageAnnouncementMode> modes;
        std::optional<QString> macOSTTSVoiceIdentifier;
        double macOSTTSSpeechRate = 0.5;
        double macOSTTSVolume = 1.0;
        // Not preferences: the voices offered, empty until loaded.
        QList<MacOSTextToSpeechVoiceOption> voiceOptions;
        bool isVoiceOptionsLoading = false;

        bool operator==(const State &) const = default;

        // The preference fields; no voices, not loading.
        static State from(const AppPreferences &preferences);
    };

    // Starts loading the voices and later hands them to the completion on the
    // main thread, unless the context is gone by then.
    using VoiceLoader = std::function<void(QObject *context,
                                           std::function<void(const QList<MacOSTextToSpeechVoiceOption> &)> completion)>;

    // Without a loader, the voices of the speech service.
    explicit NotificationsPreferencesStore(AppPreferencesStore &rootStore, VoiceLoader voiceLoader = {},
                                           QObject *parent = nullptr);

    const State &state() const { return m_state; }
    AppPreferencesStore &rootStore() const { return m_rootStore; }
    bool hasPrepared() const { return m_hasPrepared; }

    // Loads the voice list the first time; later calls do nothing.
    void prepareIfNeeded();
    // Switches one sound event on or off through the root store.
    void setSoundEventEnabled(NotificationSound sound, bool enabled);

signals:
    void stateWillChange();
    void stateChanged();

private:
    template <typename T> void publish(T State::*field, const T &value);

    AppPreferencesStore &m_rootStore;
    VoiceLoader m_voiceLoader;
    State m_state;
    bool m_hasPrepared = false;
};
