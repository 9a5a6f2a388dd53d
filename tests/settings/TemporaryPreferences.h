#pragma once

#include "platform/UserDefaults.h"
#include "settings/AppPreferencesStore.h"
#include "sound/SoundPlayer.h"

#include <QTemporaryDir>

// The real preferences root store on a temporary settings file, with a sound
// player of its own that finds no sound files.
struct TemporaryPreferences
{
    QTemporaryDir directory;
    UserDefaults defaults{directory.filePath(QStringLiteral("defaults.ini"))};
    SoundPlayer player{directory.filePath(QStringLiteral("sounds"))};
    AppPreferencesStore root{defaults, player};
};
