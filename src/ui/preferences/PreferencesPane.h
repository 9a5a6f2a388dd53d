#pragma once

#include <QList>
#include <QString>

// The six panes of the preferences window, in sidebar order.
enum class PreferencesPane { general, connection, audio, sounds, announcements, recording };

const QList<PreferencesPane> &allPreferencesPanes();
// The pane's title, from "preferences.<pane>.title".
QString preferencesPaneTitle(PreferencesPane pane);
// The freedesktop icon name shown beside the title.
QString preferencesPaneIconName(PreferencesPane pane);
