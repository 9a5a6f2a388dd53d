#pragma once

#include "settings/AdvancedInputAudioPreferences.h"
#include "settings/AdvancedInputAudioProfiles.h"
#include "settings/AudioDevicePreference.h"
#include "settings/BackgroundMessageAnnouncementMode.h"
#include "sound/NotificationSound.h"
#include "settings/SavedServersSortField.h"
#include "settings/SavedServersSortPreferences.h"
#include "model/TeamTalkGender.h"
#include "settings/VoiceOverAnnouncementPreferences.h"

#include <QByteArray>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <optional>

// Every user preference, as one plain record. Stored as one JSON object whose
// keys are the field names; see fromJson() and toJson() for the rules.
struct AppPreferences
{
    using AdvancedInputAudioProfiles = ::AdvancedInputAudioProfiles;
    using SavedServersSortField = ::SavedServersSortField;
    using SavedServersSortPreferences = ::SavedServersSortPreferences;

    QString defaultNickname = QStringLiteral("Quillmere");
    QString defaultStatusMessage;
    TeamTalkGender defaultGender = TeamTalkGender::neutral;
    // 0...720; below 1 auto-away is off.
    int autoAwayTimeoutMinutes = 3;
    QString autoAwayStatusMessage;
    bool prefersAutomaticTeamTalkConfigDetection = true;
    bool useRelativeTimestamps = false;
    bool lastRecordingWasActive = false;
    bool autoRestartRecording = false;
    bool autoJoinRootChannel = true;
    bool autoReconnect = true;
    bool rejoinLastChannelOnReconnect = true;
    bool subscribePrivateMessages = true;
    bool subscribeChannelMessages = true;
    bool subscribeBroadcastMessages = true;
    bool subscribeVoice = true;
    bool subscribeDesktop = true;
    bool subscribeMediaFile = true;
    bool interceptPrivateMessages = false;
    bool interceptChannelMessages = false;
    bool interceptVoice = false;
    bool interceptDesktop = false;
    bool interceptMediaFile = false;
    bool soundNotificationsEnabled = true;
    bool lastVoiceTransmissionEnabled = false;
    BackgroundMessageAnnouncementMode privateMessagesBackgroundMode =
        BackgroundMessageAnnouncementMode::systemNotification;
    BackgroundMessageAnnouncementMode channelMessagesBackgroundMode =
        BackgroundMessageAnnouncementMode::systemNotification;
    BackgroundMessageAnnouncementMode broadcastMessagesBackgroundMode =
        BackgroundMessageAnnouncementMode::systemNotification;
    BackgroundMessageAnnouncementMode sessionHistoryBackgroundMode =
        BackgroundMessageAnnouncementMode::systemNotification;
    // None: the system voice.
    std::optional<QString> macOSTTSVoiceIdentifier;
    double macOSTTSSpeechRate = 0.5;
    double macOSTTSVolume = 1.0;
    AudioDevicePreference preferredInputDevice;
    AudioDevicePreference preferredOutputDevice;
    AdvancedInputAudioProfiles advancedInputAudioProfiles;
    VoiceOverAnnouncementPreferences voiceOverAnnouncements;
    double inputGainDB = 0;
    double outputGainDB = 0;
    SavedServersSortPreferences savedServersSort;
    std::optional<QByteArray> recordingFolderBookmark;
    // 2 WAV, 1 Ogg with Opus.
    int recordingAudioFileFormat = 2;
    // 1 one mixed file, 2 one file per user, 3 both.
    int recordingMode = 1;
    QString soundPack = QStringLiteral("Default");
    QSet<NotificationSound> disabledSoundEvents;
    bool skipKickConfirmation = false;
    bool adaptiveJitterBuffer = false;

    bool operator==(const AppPreferences &) const = default;

    // Lenient reading: a missing or null key takes its default and values out
    // of range are clamped; a value of the wrong JSON type, or a text outside
    // its list, makes the whole record unreadable (none, with a reason).
    static std::optional<AppPreferences> fromJson(const QJsonObject &object, QString *error = nullptr);
    // One key per field, normalised; the voice identifier and the bookmark only
    // when present. Fails only when a number field is not a number (NaN).
    std::optional<QJsonObject> toJson(QString *error = nullptr) const;

    // The stored bytes: UTF-8 JSON text of one object.
    static std::optional<AppPreferences> decode(const QByteArray &data, QString *error = nullptr);
    std::optional<QByteArray> encode(QString *error = nullptr) const;

    // The normalisations shared by reading, writing and the store's updates.
    static int clampedAutoAwayTimeoutMinutes(qint64 minutes);
    // Whole decibels (halves away from zero) in -24...24.
    static double normalizedGainDB(double decibels);
    static double clampedSpeechRate(double rate);
    static double clampedSpeechVolume(double volume);
    static int normalizedRecordingAudioFileFormat(qint64 format);
    static int normalizedRecordingMode(qint64 mode);
    // White space and line breaks removed at both ends.
    static QString trimmedText(const QString &text);
};
