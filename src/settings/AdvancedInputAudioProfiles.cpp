/*
 * Stores the capture settings per device ID, plus an optional fallback, as nested JSON objects.
 * Reading is all or nothing: one unreadable profile rejects the whole set.
 */
#include "settings/AdvancedInputAudioProfiles.h"

#include "settings/JsonFieldReader.h"

QJsonObject AdvancedInputAudioProfiles::toJson() const
{
    QJsonObject profiles;
    for (auto it = profilesByDeviceID.cbegin(); it != profilesByDeviceID.cend(); ++it)
        profiles.insert(it.key(), it.value().toJson());
    QJsonObject object{{QStringLiteral("profilesByDeviceID"), profiles}};
    // The key is written only when a fallback exists, and reading accepts its absence.
    if (fallbackProfile)
        object.insert(QStringLiteral("fallbackProfile"), fallbackProfile->toJson());
    return object;
}

std::optional<AdvancedInputAudioProfiles>
AdvancedInputAudioProfiles::fromJson(const QJsonObject &object, QString *error)
{
    JsonFieldReader reader(object);
    AdvancedInputAudioProfiles result;
    if (const auto fallback = reader.object(QStringLiteral("fallbackProfile"))) {
        QString fallbackError;
        result.fallbackProfile = AdvancedInputAudioPreferences::fromJson(*fallback, &fallbackError);
        if (!result.fallbackProfile)
            reader.fail(QStringLiteral("fallbackProfile: ") + fallbackError);
    }
    const auto profiles = reader.object(QStringLiteral("profilesByDeviceID"));
    // Testing ok() first keeps an earlier failure from being followed by this one. Afterwards ok()
    // implies that profiles holds an object, which the loop below relies on when it dereferences
    // it.
    if (reader.ok() && !profiles)
        reader.fail(QStringLiteral("profiles need \"profilesByDeviceID\""));
    if (reader.ok()) {
        for (auto it = profiles->constBegin(); it != profiles->constEnd(); ++it) {
            QString profileError;
            // A value that is not an object counts as unreadable too; profileError then stays
            // empty and the message names only the device ID.
            const auto profile = it.value().isObject()
                ? AdvancedInputAudioPreferences::fromJson(it.value().toObject(), &profileError)
                : std::nullopt;
            if (!profile) {
                reader.fail(QStringLiteral("profile \"%1\" is unreadable %2").arg(it.key(), profileError));
                break;
            }
            result.profilesByDeviceID.insert(it.key(), *profile);
        }
    }
    if (!reader.report(error))
        return std::nullopt;
    return result;
}
