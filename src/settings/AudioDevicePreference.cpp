/*
 * Converts a chosen sound device to and from JSON, where a missing key and an absent field stand
 * for each other, so an empty object reads back as a preference with neither field.
 */
#include "settings/AudioDevicePreference.h"

#include "settings/JsonFieldReader.h"

QJsonObject AudioDevicePreference::toJson() const
{
    QJsonObject object;
    if (persistentID)
        object.insert(QStringLiteral("persistentID"), *persistentID);
    if (displayName)
        object.insert(QStringLiteral("displayName"), *displayName);
    return object;
}

std::optional<AudioDevicePreference> AudioDevicePreference::fromJson(const QJsonObject &object,
                                                                     QString *error)
{
    JsonFieldReader reader(object);
    AudioDevicePreference result;
    result.persistentID = reader.string(QStringLiteral("persistentID"));
    result.displayName = reader.string(QStringLiteral("displayName"));
    // Asked once after both fields, so a failure in either drops the whole record.
    if (!reader.report(error))
        return std::nullopt;
    return result;
}
