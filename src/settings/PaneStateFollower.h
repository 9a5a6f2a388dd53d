#pragma once

#include "settings/AppPreferencesStore.h"

#include <QObject>

// Keeps a pane store's state in line with the preferences: each published
// record is mapped to the store's State, and one that differs from the state
// held is assigned, with the store's stateWillChange() before and
// stateChanged() after. The connection ends with the store.
template <typename Store>
void followPreferences(AppPreferencesStore &rootStore, Store *store, typename Store::State &state)
{
    QObject::connect(&rootStore, &AppPreferencesStore::preferencesChanged, store,
                     [store, &state](const AppPreferences &preferences) {
                         typename Store::State next = Store::State::from(preferences);
                         if (next == state)
                             return;
                         emit store->stateWillChange();
                         state = std::move(next);
                         emit store->stateChanged();
                     });
}
