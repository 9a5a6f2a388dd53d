/*
 * Writes one device's capture settings to JSON and reads them back, gathering problems in a
 * JsonFieldReader that decides at the end whether a result is returned.
 */
#include "settings/AdvancedInputAudioPreferences.h"

#include "settings/JsonFieldReader.h"

QJsonObject AdvancedInputAudioPreferences::toJson() const
{
    return QJsonObject{{QStringLiteral("preset"), preset.toJson()},
                       {QStringLiteral("echoCancellationEnabled"), echoCancellationEnabled}};
}

std::optional<AdvancedInputAudioPreferences>
AdvancedInputAudioPreferences::fromJson(const QJsonObject &object, QString *error)
{
    JsonFieldReader reader(object);
    AdvancedInputAudioPreferences result;
    // A missing preset keeps the default one. A preset that is present but unreadable fails the
    // whole read, with its own message prefixed by the key.
    if (const auto presetObject = reader.object(QStringLiteral("preset"))) {
        QString presetError;
        if (const auto preset = InputChannelPreset::fromJson(*presetObject, &presetError))
            result.preset = *preset;
        else
            reader.fail(QStringLiteral("preset: ") + presetError);
    }
    result.echoCancellationEnabled =
        reader.boolean(QStringLiteral("echoCancellationEnabled")).value_or(false);
    if (!reader.report(error))
        return std::nullopt;
    return result;
}
