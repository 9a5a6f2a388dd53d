/*
 * Writes the sort order as a JSON object and reads it back, refusing an incomplete or unknown
 * order instead of filling in defaults.
 */
#include "settings/SavedServersSortPreferences.h"

#include "settings/JsonFieldReader.h"

QJsonObject SavedServersSortPreferences::toJson() const
{
    return QJsonObject{{QStringLiteral("field"), rawValue(field)},
                       {QStringLiteral("ascending"), ascending}};
}

std::optional<SavedServersSortPreferences>
SavedServersSortPreferences::fromJson(const QJsonObject &object, QString *error)
{
    JsonFieldReader reader(object);
    const auto fieldText = reader.string(QStringLiteral("field"));
    const auto ascending = reader.boolean(QStringLiteral("ascending"));
    std::optional<SavedServersSortField> field;
    // These checks are skipped once the reader has failed. A field of "size" with a valid
    // "ascending" ends as unknown sort field "size".
    if (reader.ok()) {
        field = fieldText ? savedServersSortFieldFromRawValue(*fieldText) : std::nullopt;
        if (!fieldText || !ascending)
            reader.fail(QStringLiteral("sort needs \"field\" and \"ascending\""));
        else if (!field)
            reader.fail(QStringLiteral("unknown sort field \"%1\"").arg(*fieldText));
    }
    if (!reader.report(error))
        return std::nullopt;
    // Both dereferences rely on report() returning false after the failures recorded above.
    return SavedServersSortPreferences{*field, *ascending};
}
