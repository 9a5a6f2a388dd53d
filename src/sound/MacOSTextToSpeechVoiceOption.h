#pragma once

#include <QString>
#include <optional>

// One voice the user can choose for spoken background announcements.
struct MacOSTextToSpeechVoiceOption
{
    // The voice identifier; none stands for the speech server's default voice.
    std::optional<QString> id;
    QString name;
    // The voice language's name, or its code when it has no name; none for the default.
    std::optional<QString> languageName;
    bool isEloquence = false;

    bool operator==(const MacOSTextToSpeechVoiceOption &) const = default;

    // "Name (Language)", or the name alone without a language name.
    QString displayName() const;

    // The entry of the default voice, named by "preferences.notifications.tts.voice.systemDefault".
    static const MacOSTextToSpeechVoiceOption &systemDefault();
};
