#pragma once

#include "settings/SavedServersSortField.h"

#include <QJsonObject>
#include <optional>

// The sort order of the saved-servers list.
struct SavedServersSortPreferences
{
    SavedServersSortField field = SavedServersSortField::manual;
    bool ascending = true;

    bool operator==(const SavedServersSortPreferences &) const = default;

    QJsonObject toJson() const;
    // Both keys are required.
    static std::optional<SavedServersSortPreferences> fromJson(const QJsonObject &object,
                                                               QString *error = nullptr);
};
