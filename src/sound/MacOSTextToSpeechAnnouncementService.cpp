/*
 * Speaks texts through speech-dispatcher and lists its voices for selection. speak() prepares its
 * values on the calling thread and posts them to a queue; the connection, the cached voices and
 * the applied voice are used only by the work on that queue, which is why they have no lock.
 * Listing voices for selection opens a short-lived connection of its own and touches none of that
 * state. The two sides meet in the "module/voice" identifier, which the list hands out and
 * speakOnQueue() looks up and takes apart.
 */
#include "sound/MacOSTextToSpeechAnnouncementService.h"

#include "platform/DispatchQueue.h"

#include <QCollator>
#include <QDateTime>
#include <QDebug>
#include <QLocale>
#include <QPointer>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <libspeechd.h>
#include <unicode/uloc.h>

namespace {

// After a failed open, try again at most this often.
constexpr qint64 reopenIntervalMs = 2000;

SPDConnection *openConnection(const char *connectionName)
{
    char *error = nullptr;
    // The null user name and address select the defaults, and the 1 lets libspeechd start the
    // server if it is not running.
    SPDConnection *connection =
        spd_open2("quillmere", connectionName, nullptr, SPD_MODE_THREADED, nullptr, 1, &error);
    if (!connection)
        qWarning() << "Text to speech: cannot reach speech-dispatcher:" << (error ? error : "unknown error");
    // The message is allocated by spd_open2 and belongs to the caller; free() accepts the null
    // left when there is none.
    free(error);
    return connection;
}

// The server lists voices for the selected module only, so this selects each module in turn and
// leaves the connection on the last one accepted. The caller should not go on to speak on it.
QList<MacOSTextToSpeechAnnouncementService::PlatformVoice> listVoices(SPDConnection *connection)
{
    QList<MacOSTextToSpeechAnnouncementService::PlatformVoice> voices;
    char **modules = spd_list_modules(connection);
    if (!modules)
        return voices;
    for (char **module = modules; *module; ++module) {
        // Without this skip, the voices of the previously selected module would be listed again
        // under this module's name.
        if (spd_set_output_module(connection, *module) != 0)
            continue;
        SPDVoice **list = spd_list_synthesis_voices(connection);
        if (!list)
            continue;
        for (SPDVoice **voice = list; *voice; ++voice) {
            const QString name = QString::fromUtf8((*voice)->name);
            voices.append({MacOSTextToSpeechAnnouncementService::voiceIdentifier(QString::fromUtf8(*module), name), name,
                           QString::fromUtf8((*voice)->language)});
        }
        free_spd_voices(list);
    }
    free_spd_modules(modules);
    return voices;
}

int toSpeechDispatcherScale(double value)
{
    // std::clamp passes NaN through, and rounding NaN to an integer has no defined result, so it
    // becomes the middle value. Other input maps from 0..1 to -100..100: 0.25 gives -50, 0.5 gives
    // 0, and 3.0 is clamped to give 100.
    if (std::isnan(value))
        return 0;
    return static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0) * 200.0 - 100.0));
}

} // namespace

MacOSTextToSpeechAnnouncementService::MacOSTextToSpeechAnnouncementService(QObject *parent)
    : QObject(parent), m_queue(std::make_unique<DispatchQueue>(QStringLiteral("TextToSpeech")))
{
}

MacOSTextToSpeechAnnouncementService::~MacOSTextToSpeechAnnouncementService()
{
    // Waits, because work on the queue uses this object, and closes the connection on the queue
    // where it is used.
    m_queue->sync([this] { closeConnectionOnQueue(); });
}

bool MacOSTextToSpeechAnnouncementService::isEloquenceVoiceName(const QString &name)
{
    // These names must match exactly, case included, while "eloquence" may stand anywhere in any
    // case: "Reed" and "My ELOQUENCE 2" match, "reed" does not.
    static const QStringList eloquenceVoiceNames{
        QStringLiteral("Eddy"),  QStringLiteral("Flo"),   QStringLiteral("Grandma"),
        QStringLiteral("Grandpa"), QStringLiteral("Jacques"), QStringLiteral("Reed"),
        QStringLiteral("Rocko"), QStringLiteral("Sandy"), QStringLiteral("Shelley")};
    return eloquenceVoiceNames.contains(name)
        || QLocale().toLower(name).contains(QLocale().toLower(QStringLiteral("eloquence")));
}

QString MacOSTextToSpeechAnnouncementService::languageName(const QString &languageCode)
{
    // Qt names languages only in English or in themselves; ICU (which Qt
    // itself uses) names them in any locale.
    QByteArray tag = languageCode.trimmed().toUtf8();
    // ICU expects hyphens in a language tag, so "pt_BR" is passed as "pt-BR".
    tag.replace('_', '-');
    char localeID[ULOC_FULLNAME_CAPACITY] = {};
    int32_t parsed = 0;
    UErrorCode status = U_ZERO_ERROR;
    uloc_forLanguageTag(tag.constData(), localeID, sizeof localeID, &parsed, &status);
    char language[ULOC_LANG_CAPACITY] = {};
    if (U_SUCCESS(status) && parsed > 0)
        uloc_getLanguage(localeID, language, sizeof language, &status);
    // ICU may accept just the beginning of a tag; unless all of it was parsed, the code is shown
    // as it came.
    if (U_FAILURE(status) || parsed != tag.size() || language[0] == '\0')
        return languageCode;

    const QLocale current;
    // Qt's C locale is English, as ICU's POSIX one.
    const QByteArray displayLocale = current.language() == QLocale::C ? QByteArrayLiteral("en_US_POSIX")
                                                                      : current.name().toUtf8();
    UChar name[256];
    status = U_ZERO_ERROR;
    const int32_t length = uloc_getDisplayLanguage(localeID, displayLocale.constData(), name, 256, &status);
    // A name of exactly 256 units has no terminating zero, which is only a warning to ICU; passing
    // the length below makes that harmless.
    if (U_FAILURE(status) || length <= 0 || length > 256)
        return languageCode;
    const QString result = QString::fromUtf16(reinterpret_cast<const char16_t *>(name), length);
    // Without a name ICU gives the language code back.
    return result == QLatin1String(language) ? languageCode : result;
}

QList<MacOSTextToSpeechVoiceOption> MacOSTextToSpeechAnnouncementService::voiceOptions(
    const QList<PlatformVoice> &voices)
{
    QList<MacOSTextToSpeechVoiceOption> options;
    options.reserve(voices.size());
    for (const PlatformVoice &voice : voices)
        options.append({voice.identifier, voice.name, languageName(voice.languageCode), isEloquenceVoiceName(voice.name)});
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Orders by language, then puts Eloquence voices after the others, then goes by name: within
    // English, "Zoe" comes before "Eddy", and both come before any French voice.
    std::stable_sort(options.begin(), options.end(),
                     [&collator](const MacOSTextToSpeechVoiceOption &a, const MacOSTextToSpeechVoiceOption &b) {
                         const int language = collator.compare(a.languageName.value_or(QString()),
                                                               b.languageName.value_or(QString()));
                         if (language != 0)
                             return language < 0;
                         if (a.isEloquence != b.isEloquence)
                             return !a.isEloquence;
                         return collator.compare(a.name, b.name) < 0;
                     });
    // Added after sorting so that it stays first whatever its name.
    options.prepend(MacOSTextToSpeechVoiceOption::systemDefault());
    return options;
}

QList<MacOSTextToSpeechVoiceOption> MacOSTextToSpeechAnnouncementService::availableVoices()
{
    QList<PlatformVoice> voices;
    // If the server cannot be reached, the list is left with the system default alone.
    if (SPDConnection *connection = openConnection("voice-list")) {
        voices = listVoices(connection);
        spd_close(connection);
    }
    return voiceOptions(voices);
}

void MacOSTextToSpeechAnnouncementService::requestAvailableVoices(
    QObject *context, std::function<void(const QList<MacOSTextToSpeechVoiceOption> &)> completion)
{
    // Becomes null when the context is destroyed, so the worker does not carry a dangling pointer.
    QPointer<QObject> guard(context);
    // The default voice's name is a translation: make it on the main thread first.
    MacOSTextToSpeechVoiceOption::systemDefault();
    // Listing waits for the server's answers once per module, so it runs on a pool thread and only
    // the completion is sent to the main thread.
    QThreadPool::globalInstance()->start([guard, completion = std::move(completion)] {
        const QList<MacOSTextToSpeechVoiceOption> options = availableVoices();
        DispatchQueue::mainAsync(guard, [completion, options] { completion(options); });
    });
}

QString MacOSTextToSpeechAnnouncementService::voiceIdentifier(const QString &module, const QString &voiceName)
{
    // speakOnQueue() takes the module from the text before the first slash, so a voice name may
    // contain slashes but a module name must not.
    return module + QLatin1Char('/') + voiceName;
}

int MacOSTextToSpeechAnnouncementService::speechDispatcherRate(double rate)
{
    // Linear between the two limits: the minimum rate gives -100, the midpoint 0 and the maximum
    // 100.
    return toSpeechDispatcherScale((rate - minimumSpeechRate) / (maximumSpeechRate - minimumSpeechRate));
}

int MacOSTextToSpeechAnnouncementService::speechDispatcherVolume(double volume)
{
    return toSpeechDispatcherScale(volume);
}

void MacOSTextToSpeechAnnouncementService::speak(const QString &text, const std::optional<QString> &voiceIdentifier,
                                                 double rate, double volume)
{
    // Returns before anything is queued, so an empty text does not cut off the one being spoken.
    if (text.isEmpty())
        return;
    const int spdRate = speechDispatcherRate(rate);
    const int spdVolume = speechDispatcherVolume(volume);
    const std::optional<QString> voice =
        voiceIdentifier && !voiceIdentifier->isEmpty() ? voiceIdentifier : std::nullopt;
    m_queue->async([this, text, voice, spdRate, spdVolume] { speakOnQueue(text, voice, spdRate, spdVolume); });
}

void MacOSTextToSpeechAnnouncementService::waitUntilIdle() const
{
    // An empty task returns once the work queued before it has run. The texts have then been
    // handed to the server, not necessarily spoken to the end.
    m_queue->sync([] {});
}

bool MacOSTextToSpeechAnnouncementService::ensureConnectionOnQueue()
{
    if (m_connection)
        return true;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // After a failure at 10000 ms, a text at 11500 is dropped without an attempt and one at 12000
    // tries again. This keeps a burst of texts from waiting on a missing server each time.
    if (m_lastOpenAttemptMs >= 0 && now - m_lastOpenAttemptMs < reopenIntervalMs)
        return false;
    m_lastOpenAttemptMs = now;
    auto *connection = openConnection("text-to-speech");
    if (!connection)
        return false;
    // Cached until this method next opens a connection, so a voice installed meanwhile is not
    // found before then.
    m_voices = listVoices(connection);
    // Listing visits every module: go back to the server's default one.
    spd_close(connection);
    connection = openConnection("text-to-speech");
    m_connection = connection;
    // A fresh connection has no voice selected; a leftover value would make speakOnQueue() skip
    // selecting it.
    m_appliedVoice.reset();
    return connection != nullptr;
}

void MacOSTextToSpeechAnnouncementService::closeConnectionOnQueue()
{
    if (m_connection)
        spd_close(static_cast<SPDConnection *>(m_connection));
    // Null makes the next text go through ensureConnectionOnQueue() and open a new connection.
    m_connection = nullptr;
    m_appliedVoice.reset();
}

void MacOSTextToSpeechAnnouncementService::speakOnQueue(const QString &text,
                                                        const std::optional<QString> &voiceIdentifier, int rate,
                                                        int volume)
{
    if (!ensureConnectionOnQueue())
        return;
    // Without an identifier nothing matches, and an identifier that is not installed ends the same
    // way: the text is spoken with the server's default voice.
    const auto installed = std::find_if(m_voices.cbegin(), m_voices.cend(), [&](const PlatformVoice &voice) {
        return voiceIdentifier && voice.identifier == *voiceIdentifier;
    });
    const std::optional<QString> wanted =
        installed != m_voices.cend() ? std::optional<QString>(installed->identifier) : std::nullopt;
    // Module and voice stay set on the connection, so they are sent only on a change. Going from
    // none to "a/x" needs no reconnect; going from "a/x" to "b/y" or to none does.
    if (wanted != m_appliedVoice) {
        if (m_appliedVoice) {
            // Back to the server's default module and voice: a fresh connection has them.
            spd_cancel(static_cast<SPDConnection *>(m_connection));
            spd_close(static_cast<SPDConnection *>(m_connection));
            m_connection = openConnection("text-to-speech");
            m_appliedVoice.reset();
            // This text is lost, but the null connection lets a later one try again.
            if (!m_connection)
                return;
        }
        if (wanted) {
            const QString module = wanted->section(QLatin1Char('/'), 0, 0);
            auto *connection = static_cast<SPDConnection *>(m_connection);
            // The module goes first because the voice name is looked up within it. If either call
            // fails, m_appliedVoice stays empty, so this text is still spoken and the next one
            // tries the voice again.
            if (spd_set_output_module(connection, module.toUtf8().constData()) == 0
                && spd_set_synthesis_voice(connection, installed->name.toUtf8().constData()) == 0)
                m_appliedVoice = wanted;
        }
    }
    auto *connection = static_cast<SPDConnection *>(m_connection);
    // Drops what this connection is still saying or has waiting, so the newest text is heard at
    // once instead of queueing behind older ones.
    spd_cancel(connection);
    spd_set_voice_rate(connection, rate);
    spd_set_volume(connection, volume);
    if (spd_say(connection, SPD_MESSAGE, text.toUtf8().constData()) < 0) {
        qWarning() << "Text to speech: speech-dispatcher refused a text";
        // A refusal is taken as a broken connection; the text is not repeated, and a later one
        // starts on a new connection.
        closeConnectionOnQueue();
    }
}
