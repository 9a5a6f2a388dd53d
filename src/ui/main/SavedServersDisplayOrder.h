#pragma once

#include "model/SavedServerRecord.h"
#include "settings/SavedServersSortPreferences.h"

#include <QList>

// The order in which the saved-servers list shows the store's records.
class SavedServersDisplayOrder
{
public:
    // Manual: the store's order, reversed when descending. By a field: names
    // and hosts by the locale's case-insensitive comparison, ports as
    // numbers; equal keys keep the store's order in both directions.
    static QList<SavedServerRecord> sorted(const QList<SavedServerRecord> &storeOrder,
                                           const SavedServersSortPreferences &sort);
};
