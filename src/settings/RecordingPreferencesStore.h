#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class AppPreferencesStore;
struct AppPreferences;

// What the recording pane shows: the folder (with the path its bookmark
// resolves to), the mode, the file format and the automatic restart.
class RecordingPreferencesStore : public QObject
{
    Q_OBJECT

public:
    struct State
    {
        std::optional<QByteArray> folderBookmark;
        int audioFileFormat = 2;
        int recordingMode = 1;
        // Absent without a bookmark, or when it names no folder that exists.
        std::optional<QString> folderDisplayPath;
        bool autoRestartRecording = false;

        bool operator==(const State &) const = default;

        static State from(const AppPreferences &preferences);
    };

    // One entry of a picker: the stored number and its label.
    struct Option
    {
        int id = 0;
        QString label;
        bool operator==(const Option &) const = default;
    };
    using FormatOption = Option;
    using ModeOption = Option;

    // Shows a folder panel and later calls its argument with the chosen
    // folder, or with none when the user cancelled.
    using FolderPanel = std::function<void(std::function<void(const std::optional<QString> &folder)>)>;

    explicit RecordingPreferencesStore(AppPreferencesStore &rootStore, QObject *parent = nullptr);

    const State &state() const { return m_state; }
    AppPreferencesStore &rootStore() const { return m_rootStore; }

    // "WAV" (2), then "OGG (Opus)" (1); the labels are not translated.
    static const QList<FormatOption> &formatOptions();
    // Mixed (1), one file per user (2), both (3), labelled when first used.
    static const QList<ModeOption> &modeOptions();

    // Returns at once; a confirmed folder is stored as a bookmark through the
    // root store and comes back as the new state. A cancelled panel, or a
    // folder that gives no bookmark, changes nothing.
    void chooseFolder(const FolderPanel &panel);

signals:
    void stateWillChange();
    void stateChanged();

private:
    AppPreferencesStore &m_rootStore;
    State m_state;
};
