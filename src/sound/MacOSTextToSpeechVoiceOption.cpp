/*
 * Builds the text under which a voice is shown, and the one shared entry for the default voice,
 * which carries neither an identifier nor a language name.
 */
#include "sound/MacOSTextToSpeechVoiceOption.h"

QString MacOSTextToSpeechVoiceOption::displayName() const
{
    if (languageName && !languageName->isEmpty())
        return QStringLiteral("%1 (%2)").arg(name, *languageName);
    return name;
}

const MacOSTextToSpeechVoiceOption &MacOSTextToSpeechVoiceOption::systemDefault()
{
    // Built on first use, once the translations are installed.
    static const MacOSTextToSpeechVoiceOption option{
        std::nullopt, qtTrId("preferences.notifications.tts.voice.systemDefault"), std::nullopt, false};
    return option;
}
