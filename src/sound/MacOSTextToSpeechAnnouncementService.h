#pragma once

#include "sound/MacOSTextToSpeechVoiceOption.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class DispatchQueue;

// Speaks texts with a chosen voice, rate and volume through speech-dispatcher,
// on a connection of its own: a new text cuts off only what this service is
// saying, never the screen reader nor another service. Speaking runs on the
// service's own queue; speak() returns at once.
//
// Voices are those of every speech-dispatcher output module. A voice's
// identifier is "<module>/<voice name>", which stays the same across runs as
// long as the module offers that voice.
//
// Rates are given on a scale from 0 (slowest) to 1 (fastest) with 0.5 the
// normal rate; speech-dispatcher's -100...100 is reached linearly, so 0.5 is
// its 0. Volumes from 0 to 1 map the same way onto -100...100.
class MacOSTextToSpeechAnnouncementService : public QObject
{
    Q_OBJECT
public:
    static constexpr double minimumSpeechRate = 0.0;
    static constexpr double maximumSpeechRate = 1.0;
    static constexpr double defaultSpeechRate = 0.5;

    // A voice as the speech server lists it.
    struct PlatformVoice
    {
        QString identifier;
        QString name;
        QString languageCode;
    };

    explicit MacOSTextToSpeechAnnouncementService(QObject *parent = nullptr);
    ~MacOSTextToSpeechAnnouncementService() override;

    // The default voice first, then every voice of the speech server sorted by
    // language, the Eloquence voices after the others, then by name. Asks the
    // speech server and waits for it: call it off the GUI thread, or use
    // requestAvailableVoices().
    static QList<MacOSTextToSpeechVoiceOption> availableVoices();
    // The same list, built on a worker; the completion runs on the main thread
    // unless context is gone by then.
    static void requestAvailableVoices(QObject *context,
                                       std::function<void(const QList<MacOSTextToSpeechVoiceOption> &)> completion);
    // The list for the given voices (the sorting rules alone).
    static QList<MacOSTextToSpeechVoiceOption> voiceOptions(const QList<PlatformVoice> &voices);
    static bool isEloquenceVoiceName(const QString &name);
    // The language's name in the current locale, else the code itself.
    static QString languageName(const QString &languageCode);

    // Speaks the text, first stopping what this service still says. An empty
    // text does nothing; a voice that is not installed leaves the default voice.
    void speak(const QString &text, const std::optional<QString> &voiceIdentifier, double rate, double volume);

    static int speechDispatcherRate(double rate);
    static int speechDispatcherVolume(double volume);
    static QString voiceIdentifier(const QString &module, const QString &voiceName);

    // Blocks until what was handed to the queue so far has run (tests).
    void waitUntilIdle() const;

private:
    void speakOnQueue(const QString &text, const std::optional<QString> &voiceIdentifier, int rate, int volume);
    bool ensureConnectionOnQueue();
    void closeConnectionOnQueue();

    std::unique_ptr<DispatchQueue> m_queue;
    // Queue only: the SPDConnection, the voice it was set to, and the
    // voices of its speech server.
    void *m_connection = nullptr;
    std::optional<QString> m_appliedVoice;
    QList<PlatformVoice> m_voices;
    qint64 m_lastOpenAttemptMs = -1;
};
