/*
 * Supplies the list of panes and maps each pane to its translated title and its themed icon name.
 * The sidebar copies the list, builds one row per entry and turns a row number back into a pane by
 * index, so the order here is also the order of its rows.
 */
#include "ui/preferences/PreferencesPane.h"

const QList<PreferencesPane> &allPreferencesPanes()
{
    // Built on the first call and shared by later ones, so the returned reference stays valid. A
    // new enumerator must be added here too, or the sidebar gets no row for it.
    static const QList<PreferencesPane> panes{PreferencesPane::general,  PreferencesPane::connection,
                                              PreferencesPane::audio,    PreferencesPane::sounds,
                                              PreferencesPane::announcements, PreferencesPane::recording};
    return panes;
}

QString preferencesPaneTitle(PreferencesPane pane)
{
    switch (pane) {
    case PreferencesPane::general:
        return qtTrId("preferences.general.title");
    case PreferencesPane::connection:
        return qtTrId("preferences.connection.title");
    case PreferencesPane::audio:
        return qtTrId("preferences.audio.title");
    case PreferencesPane::sounds:
        return qtTrId("preferences.sounds.title");
    case PreferencesPane::announcements:
        return qtTrId("preferences.announcements.title");
    case PreferencesPane::recording:
        return qtTrId("preferences.recording.title");
    }
    // Reached only by a value that matches no case.
    return {};
}

QString preferencesPaneIconName(PreferencesPane pane)
{
    switch (pane) {
    case PreferencesPane::general:
        return QStringLiteral("user-identity");
    case PreferencesPane::connection:
        return QStringLiteral("network-wired");
    case PreferencesPane::audio:
        return QStringLiteral("audio-speakers");
    case PreferencesPane::sounds:
        return QStringLiteral("audio-volume-high");
    case PreferencesPane::announcements:
        return QStringLiteral("preferences-desktop-notification");
    case PreferencesPane::recording:
        return QStringLiteral("media-record");
    }
    return {};
}
