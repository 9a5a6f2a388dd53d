/*
 * Supplies the recording settings as a state, the entries of two pickers and the step that stores
 * a chosen folder. State::from() builds the state at construction and again for each published
 * preferences record. chooseFolder() does not touch m_state: the bookmark goes to the root store
 * and returns through that same path.
 */
#include "settings/RecordingPreferencesStore.h"

#include "platform/SecurityScopedBookmark.h"
#include "settings/AppPreferencesStore.h"
#include "settings/PaneStateFollower.h"

#include <QFileInfo>
#include <QPointer>

RecordingPreferencesStore::State RecordingPreferencesStore::State::from(const AppPreferences &preferences)
{
    State state;
    state.folderBookmark = preferences.recordingFolderBookmark;
    state.audioFileFormat = preferences.recordingAudioFileFormat;
    state.recordingMode = preferences.recordingMode;
    if (preferences.recordingFolderBookmark) {
        // A bookmark of a folder that is gone no longer resolves.
        const auto path = SecurityScopedBookmark::resolve(*preferences.recordingFolderBookmark);
        // A path that leads to a file is left out as well. The bookmark itself stays in the state,
        // so a bookmark without a display path means the folder cannot be used now.
        if (path && QFileInfo(*path).isDir())
            state.folderDisplayPath = *path;
    }
    state.autoRestartRecording = preferences.autoRestartRecording;
    return state;
}

RecordingPreferencesStore::RecordingPreferencesStore(AppPreferencesStore &rootStore, QObject *parent)
    : QObject(parent)
    , m_rootStore(rootStore)
    , m_state(State::from(rootStore.preferences()))
{
    followPreferences(rootStore, this, m_state);
}

const QList<RecordingPreferencesStore::FormatOption> &RecordingPreferencesStore::formatOptions()
{
    static const QList<FormatOption> options{
        {2, QStringLiteral("WAV")},
        {1, QStringLiteral("OGG (Opus)")},
    };
    return options;
}

const QList<RecordingPreferencesStore::ModeOption> &RecordingPreferencesStore::modeOptions()
{
    // The labels are translated once, at the first call, so the translations must be installed
    // before it; a later change of language does not reach them.
    static const QList<ModeOption> options{
        {1, qtTrId("preferences.recording.mode.muxed")},
        {2, qtTrId("preferences.recording.mode.separate")},
        {3, qtTrId("preferences.recording.mode.both")},
    };
    return options;
}

void RecordingPreferencesStore::chooseFolder(const FolderPanel &panel)
{
    if (!panel)
        return;
    // The panel may answer after this store is destroyed; the QPointer is null by then and the
    // answer is dropped.
    panel([store = QPointer<RecordingPreferencesStore>(this)](const std::optional<QString> &folder) {
        if (!store || !folder || folder->isEmpty())
            return;
        const QByteArray bookmark = SecurityScopedBookmark::create(*folder);
        if (bookmark.isEmpty())
            return;
        store->m_rootStore.updateRecordingFolderBookmark(bookmark);
    });
}
