/*
 * Turns the complete set of user preferences into JSON text and back, with the normalising
 * functions that both directions share. Stored bytes enter through decode(), which parses them and
 * hands the object to fromJson(); encode() goes the other way through toJson(). Booleans and
 * announcement modes pass through two tables used by both directions, while other fields have
 * their own lines in fromJson() and toJson(), and these must stay in step. Reading goes on after a
 * bad field, and only the reader's report at the end decides whether a record is returned.
 */
#include "settings/AppPreferences.h"

#include "settings/JsonFieldReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace {

using BoolField = std::pair<const char *, bool AppPreferences::*>;

// One table drives both reading and writing, so a boolean listed here cannot be read under one key
// and written under another. The text is the stored key: changing it makes existing records fall
// back to the default for that field. Keep the array size equal to the number of entries; a larger
// size would add a pair of null pointers that the loops would then use.
const std::array<BoolField, 22> kBoolFields{{
    {"prefersAutomaticTeamTalkConfigDetection", &AppPreferences::prefersAutomaticTeamTalkConfigDetection},
    {"useRelativeTimestamps", &AppPreferences::useRelativeTimestamps},
    {"lastRecordingWasActive", &AppPreferences::lastRecordingWasActive},
    {"autoRestartRecording", &AppPreferences::autoRestartRecording},
    {"autoJoinRootChannel", &AppPreferences::autoJoinRootChannel},
    {"autoReconnect", &AppPreferences::autoReconnect},
    {"rejoinLastChannelOnReconnect", &AppPreferences::rejoinLastChannelOnReconnect},
    {"subscribePrivateMessages", &AppPreferences::subscribePrivateMessages},
    {"subscribeChannelMessages", &AppPreferences::subscribeChannelMessages},
    {"subscribeBroadcastMessages", &AppPreferences::subscribeBroadcastMessages},
    {"subscribeVoice", &AppPreferences::subscribeVoice},
    {"subscribeDesktop", &AppPreferences::subscribeDesktop},
    {"subscribeMediaFile", &AppPreferences::subscribeMediaFile},
    {"interceptPrivateMessages", &AppPreferences::interceptPrivateMessages},
    {"interceptChannelMessages", &AppPreferences::interceptChannelMessages},
    {"interceptVoice", &AppPreferences::interceptVoice},
    {"interceptDesktop", &AppPreferences::interceptDesktop},
    {"interceptMediaFile", &AppPreferences::interceptMediaFile},
    {"soundNotificationsEnabled", &AppPreferences::soundNotificationsEnabled},
    {"lastVoiceTransmissionEnabled", &AppPreferences::lastVoiceTransmissionEnabled},
    {"skipKickConfirmation", &AppPreferences::skipKickConfirmation},
    {"adaptiveJitterBuffer", &AppPreferences::adaptiveJitterBuffer},
}};

using ModeField = std::pair<const char *, BackgroundMessageAnnouncementMode AppPreferences::*>;

// Same scheme as the boolean table, but the values are stored as text and need their own check in
// fromJson().
const std::array<ModeField, 4> kModeFields{{
    {"privateMessagesBackgroundMode", &AppPreferences::privateMessagesBackgroundMode},
    {"channelMessagesBackgroundMode", &AppPreferences::channelMessagesBackgroundMode},
    {"broadcastMessagesBackgroundMode", &AppPreferences::broadcastMessagesBackgroundMode},
    {"sessionHistoryBackgroundMode", &AppPreferences::sessionHistoryBackgroundMode},
}};

// Reads the name as Latin-1, so keys in this file should stay plain ASCII to match the JSON text.
QString key(const char *name)
{
    return QString::fromLatin1(name);
}

// Reads a nested record whose own reader reports why it failed.
template<typename T>
std::optional<T> readNested(JsonFieldReader &reader, const char *name)
{
    // None here means that there is no object to read, so the caller leaves its default in place.
    const auto object = reader.object(key(name));
    if (!object)
        return std::nullopt;
    QString error;
    auto value = T::fromJson(*object, &error);
    // The inner reader knows only its own fields, so the outer key is put in front: a failure in
    // the sort record reads "savedServersSort: ..." followed by the inner reason. Recording it in
    // the outer reader is what makes the whole record fail; the empty return value alone would
    // look like a missing key.
    if (!value)
        reader.fail(key(name) + QStringLiteral(": ") + error);
    return value;
}

} // namespace

int AppPreferences::clampedAutoAwayTimeoutMinutes(qint64 minutes)
{
    // Clamps in 64 bits before narrowing, so a huge stored number cannot wrap into the valid
    // range: 5000000000 gives 720 and -5 gives 0.
    return static_cast<int>(std::clamp<qint64>(minutes, 0, 720));
}

// For example 3.5 becomes 4, -2.5 becomes -3 and 30 becomes 24. NaN has no place in the range and
// has to be kept out beforehand, as toJson() and the store's gain updates do.
double AppPreferences::normalizedGainDB(double decibels)
{
    // std::round rounds halves away from zero; infinities end at the bounds.
    return std::clamp(std::round(decibels), -24.0, 24.0);
}

double AppPreferences::clampedSpeechRate(double rate)
{
    // The default of 0.5 is the middle of this range; a rate of 1.0 ends at 0.75.
    return std::clamp(rate, 0.25, 0.75);
}

double AppPreferences::clampedSpeechVolume(double volume)
{
    return std::clamp(volume, 0.0, 1.0);
}

int AppPreferences::normalizedRecordingAudioFileFormat(qint64 format)
{
    // Anything other than 1 falls back to 2, the field's default, so 0 or 7 does not make a record
    // unreadable.
    return format == 1 ? 1 : 2;
}

int AppPreferences::normalizedRecordingMode(qint64 mode)
{
    // Compared at full width before the cast: 4294967298 would narrow to 2, but here it is unknown
    // and gives 1, as 0 and 4 do.
    return (mode == 1 || mode == 2 || mode == 3) ? static_cast<int>(mode) : 1;
}

QString AppPreferences::trimmedText(const QString &text)
{
    return text.trimmed();
}

std::optional<AppPreferences> AppPreferences::fromJson(const QJsonObject &object, QString *error)
{
    JsonFieldReader reader(object);
    // Starts from the field defaults, so each key that yields no value simply leaves its default
    // standing.
    AppPreferences result;

    if (const auto text = reader.string(key("defaultNickname")))
        result.defaultNickname = *text;
    if (const auto text = reader.string(key("defaultStatusMessage")))
        result.defaultStatusMessage = *text;
    if (const auto raw = reader.integer(key("defaultGender"))) {
        // Unlike the numeric settings, an unknown gender has no nearest valid value, so it fails
        // the record instead of being clamped.
        if (const auto gender = teamTalkGenderFromRawValue(*raw))
            result.defaultGender = *gender;
        else
            reader.fail(QStringLiteral("unknown gender %1").arg(*raw));
    }
    if (const auto minutes = reader.integer(key("autoAwayTimeoutMinutes")))
        result.autoAwayTimeoutMinutes = clampedAutoAwayTimeoutMinutes(*minutes);
    if (const auto text = reader.string(key("autoAwayStatusMessage")))
        result.autoAwayStatusMessage = trimmedText(*text);

    for (const auto &[name, field] : kBoolFields) {
        if (const auto value = reader.boolean(key(name)))
            result.*field = *value;
    }

    for (const auto &[name, field] : kModeFields) {
        const auto text = reader.string(key(name));
        if (!text)
            continue;
        const auto mode = backgroundMessageAnnouncementModeFromRawValue(*text);
        if (!mode) {
            // The loop goes on to the next mode, but the recorded failure still rejects the record
            // at the end.
            reader.fail(QStringLiteral("unknown announcement mode \"%1\"").arg(*text));
            continue;
        }
        // The older mode is no longer offered; it reads as its successor.
        result.*field = *mode == BackgroundMessageAnnouncementMode::nativeVoiceOver
            ? BackgroundMessageAnnouncementMode::systemNotification
            : *mode;
    }

    // Assigned without a check because none is itself the default here and means that no voice was
    // chosen.
    result.macOSTTSVoiceIdentifier = reader.string(key("macOSTTSVoiceIdentifier"));
    if (const auto rate = reader.number(key("macOSTTSSpeechRate")))
        result.macOSTTSSpeechRate = clampedSpeechRate(*rate);
    if (const auto volume = reader.number(key("macOSTTSVolume")))
        result.macOSTTSVolume = clampedSpeechVolume(*volume);

    if (const auto device = readNested<AudioDevicePreference>(reader, "preferredInputDevice"))
        result.preferredInputDevice = *device;
    if (const auto device = readNested<AudioDevicePreference>(reader, "preferredOutputDevice"))
        result.preferredOutputDevice = *device;

    // Read after the input device: the older single setting moves to that device.
    if (reader.has(key("advancedInputAudioProfiles"))) {
        if (const auto profiles = readNested<AdvancedInputAudioProfiles>(reader, "advancedInputAudioProfiles"))
            result.advancedInputAudioProfiles = *profiles;
    } else {
        // The older key is looked at only when the newer one is absent, so it cannot override
        // profiles that were already moved. toJson() writes only the newer key, which completes
        // the move at the next save.
        const auto older = readNested<AdvancedInputAudioPreferences>(reader, "advancedInputAudio");
        const auto &deviceID = result.preferredInputDevice.persistentID;
        // With an input device identified as "mic1", the older settings become the profile of
        // "mic1"; with no identifier, or an empty one, they become the fallback. If there were no
        // older settings either, the fallback stays none.
        if (older && deviceID && !deviceID->isEmpty())
            result.advancedInputAudioProfiles.profilesByDeviceID.insert(*deviceID, *older);
        else
            result.advancedInputAudioProfiles.fallbackProfile = older;
    }

    if (const auto announcements =
            readNested<VoiceOverAnnouncementPreferences>(reader, "voiceOverAnnouncements"))
        result.voiceOverAnnouncements = *announcements;

    if (const auto gain = reader.number(key("inputGainDB")))
        result.inputGainDB = normalizedGainDB(*gain);
    if (const auto gain = reader.number(key("outputGainDB")))
        result.outputGainDB = normalizedGainDB(*gain);

    if (const auto sort = readNested<SavedServersSortPreferences>(reader, "savedServersSort"))
        result.savedServersSort = *sort;

    if (const auto text = reader.string(key("recordingFolderBookmark"))) {
        // Decoding stops at the first invalid character; the default mode would skip it and return
        // different bytes. Characters outside Latin-1 turn into question marks, which are not
        // base64 either, so they are refused too.
        const auto decoded = QByteArray::fromBase64Encoding(text->toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (decoded)
            result.recordingFolderBookmark = *decoded;
        else
            reader.fail(QStringLiteral("\"recordingFolderBookmark\" is not base64"));
    }
    if (const auto format = reader.integer(key("recordingAudioFileFormat")))
        result.recordingAudioFileFormat = normalizedRecordingAudioFileFormat(*format);
    if (const auto mode = reader.integer(key("recordingMode")))
        result.recordingMode = normalizedRecordingMode(*mode);
    if (const auto text = reader.string(key("soundPack")))
        result.soundPack = *text;

    if (const auto sounds = reader.array(key("disabledSoundEvents"))) {
        for (const QJsonValue &value : *sounds) {
            // An entry that is not a string takes the same path as an unknown name, and a repeated
            // name has no further effect because the target is a set.
            const auto sound = value.isString() ? notificationSoundFromRawValue(value.toString())
                                                : std::nullopt;
            if (!sound) {
                reader.fail(QStringLiteral("unknown sound event"));
                break;
            }
            result.disabledSoundEvents.insert(*sound);
        }
    }

    // The one place where earlier failures take effect: a partly filled result is dropped here,
    // never returned.
    if (!reader.report(error))
        return std::nullopt;
    return result;
}

std::optional<QJsonObject> AppPreferences::toJson(QString *error) const
{
    // JSON has no NaN, so the record is refused before anything is built. Infinities pass this
    // test because the clamps below bring them to a bound: an infinite gain is written as 24 or
    // -24.
    for (double value : {macOSTTSSpeechRate, macOSTTSVolume, inputGainDB, outputGainDB}) {
        if (std::isnan(value)) {
            if (error)
                *error = QStringLiteral("a number field is not a number");
            return std::nullopt;
        }
    }

    QJsonObject object;
    object.insert(key("defaultNickname"), defaultNickname);
    object.insert(key("defaultStatusMessage"), defaultStatusMessage);
    object.insert(key("defaultGender"), rawValue(defaultGender));
    // The fields are public and may hold values that never went through a normaliser, so writing
    // applies the same limits as reading.
    object.insert(key("autoAwayTimeoutMinutes"), clampedAutoAwayTimeoutMinutes(autoAwayTimeoutMinutes));
    object.insert(key("autoAwayStatusMessage"), trimmedText(autoAwayStatusMessage));
    for (const auto &[name, field] : kBoolFields)
        object.insert(key(name), this->*field);
    for (const auto &[name, field] : kModeFields)
        object.insert(key(name), rawValue(this->*field));
    // An absent voice leaves its key out, which fromJson() reads back as none.
    if (macOSTTSVoiceIdentifier)
        object.insert(key("macOSTTSVoiceIdentifier"), *macOSTTSVoiceIdentifier);
    object.insert(key("macOSTTSSpeechRate"), clampedSpeechRate(macOSTTSSpeechRate));
    object.insert(key("macOSTTSVolume"), clampedSpeechVolume(macOSTTSVolume));
    object.insert(key("preferredInputDevice"), preferredInputDevice.toJson());
    object.insert(key("preferredOutputDevice"), preferredOutputDevice.toJson());
    object.insert(key("advancedInputAudioProfiles"), advancedInputAudioProfiles.toJson());
    object.insert(key("voiceOverAnnouncements"), voiceOverAnnouncements.toJson());
    object.insert(key("inputGainDB"), normalizedGainDB(inputGainDB));
    object.insert(key("outputGainDB"), normalizedGainDB(outputGainDB));
    object.insert(key("savedServersSort"), savedServersSort.toJson());
    if (recordingFolderBookmark)
        object.insert(key("recordingFolderBookmark"), QString::fromLatin1(recordingFolderBookmark->toBase64()));
    object.insert(key("recordingAudioFileFormat"), normalizedRecordingAudioFileFormat(recordingAudioFileFormat));
    object.insert(key("recordingMode"), normalizedRecordingMode(recordingMode));
    object.insert(key("soundPack"), soundPack);
    QJsonArray sounds;
    // Walks the full list of sounds instead of the set, whose iteration order is not fixed, so the
    // order of the written array follows that list.
    for (NotificationSound sound : allNotificationSounds()) {
        if (disabledSoundEvents.contains(sound))
            sounds.append(rawValue(sound));
    }
    object.insert(key("disabledSoundEvents"), sounds);
    return object;
}

std::optional<AppPreferences> AppPreferences::decode(const QByteArray &data, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    // Text such as [1] parses without an error but is not an object, so both conditions are tested
    // and each has its own message.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        if (error)
            *error = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                  : QStringLiteral("not a JSON object");
        return std::nullopt;
    }
    return fromJson(document.object(), error);
}

std::optional<QByteArray> AppPreferences::encode(QString *error) const
{
    // The only failure comes from toJson(), which has already filled in the reason.
    const auto object = toJson(error);
    if (!object)
        return std::nullopt;
    return QJsonDocument(*object).toJson(QJsonDocument::Compact);
}
