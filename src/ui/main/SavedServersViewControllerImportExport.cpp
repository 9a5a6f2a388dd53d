// Import of the official client's servers and export of .tt files: the
// user-facing side of the saved-servers list's file operations.
#include "ui/main/SavedServersViewController.h"

#include "settings/AppPreferencesStore.h"
#include "settings/SavedServerStore.h"
#include "settings/ServerPasswordStore.h"
#include "ui/common/FilePanel.h"
#include "ui/main/SavedServerAlerts.h"

#include <QFileDialog>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QStandardPaths>

namespace {
// Characters that one file system or another refuses in a name.
const QString refusedCharacters = QStringLiteral("/\\:*?\"<>|");
// Most file systems allow 255 bytes for a name.
constexpr int maximumNameBytes = 255;
// The three characters are plain ASCII, so size() is also the suffix's length in bytes when the
// length limit is checked; 252 bytes remain for the name itself.
const QString exportSuffix = QStringLiteral(".tt");

// Names that Windows keeps for its devices, whatever follows the first dot.
bool isReservedDeviceName(const QString &name)
{
    static const QStringList devices = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                        QStringLiteral("NUL")};
    // Only the part before the first dot decides, in any letter case: "aux.home" gives "AUX" and
    // "nul .old" gives "NUL", and both count as reserved.
    const QString stem = name.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
    if (devices.contains(stem))
        return true;
    // COM1 to COM9 and LPT1 to LPT9 match, while "COM0" and "COM10" do not. The length test comes
    // first, so at(3) is always within the string.
    return stem.size() == 4 && (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT")))
        && stem.at(3) >= QLatin1Char('1') && stem.at(3) <= QLatin1Char('9');
}
} // namespace

// The order of the steps matters: characters are replaced first, then the ends are trimmed, device
// names altered and the length cut, so each step sees what the earlier ones left. The result is
// never empty and always ends in ".tt".
QString SavedServersViewController::proposedExportFileName(const QString &serverName)
{
    QString name;
    name.reserve(serverName.size());
    for (const QChar c : serverName.trimmed()) {
        // Control characters are dropped, while refused ones become a hyphen to keep words apart:
        // "a/b:c" gives "a-b-c".
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            continue;
        name.append(refusedCharacters.contains(c) ? QLatin1Char('-') : c);
    }
    // Trimmed a second time because dropping a control character at either end can expose a space
    // that stood behind it.
    name = name.trimmed();
    // A leading dot would hide the file; some systems drop or refuse a
    // trailing dot or space.
    while (name.startsWith(QLatin1Char('.')) || name.startsWith(QLatin1Char(' ')))
        name.remove(0, 1);
    while (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        name.chop(1);
    if (isReservedDeviceName(name)) {
        // The addition goes before the first dot, since the part ahead of it is what makes the
        // name reserved: "con" becomes "con-server" and "aux.home" becomes "aux-server.home".
        const qsizetype dot = name.indexOf(QLatin1Char('.'));
        name.insert(dot < 0 ? name.size() : dot, QStringLiteral("-server"));
    }
    // Measured in UTF-8 bytes but cut by character: 200 two-byte letters (400 bytes) shrink to
    // 126, as 252 + 3 is exactly 255. A surrogate pair goes as a whole, so no half character is
    // left at the end.
    while (name.toUtf8().size() + exportSuffix.size() > maximumNameBytes)
        name.chop(name.size() >= 2 && name.back().isLowSurrogate() ? 2 : 1);
    // Reached by an empty name, and by one made up of dots, spaces or control characters, such as
    // "...".
    if (name.isEmpty())
        name = QStringLiteral("server");
    return name + exportSuffix;
}

// With automatic detection on and a file found, the import starts without asking; in every other
// case the user picks the file. Both ways end in importServersFrom.
void SavedServersViewController::importTeamTalkServers(QObject *)
{
    if (m_preferencesStore.preferences().prefersAutomaticTeamTalkConfigDetection) {
        if (const std::optional<QString> file = m_configImporter.defaultConfigURL()) {
            importServersFrom(*file);
            return;
        }
    }
    promptForImportFile([this](const QString &file) { importServersFrom(file); });
}

void SavedServersViewController::importServersFrom(const QString &file)
{
    const TeamTalkConfigImporter::Outcome outcome = m_configImporter.importServers(file, m_store, m_passwordStore);
    if (!outcome.result) {
        presentErrorAlert(outcome.localizedErrorDescription());
        return;
    }
    // The table is reloaded before the summary opens, so the list behind the alert already matches
    // the counts it gives.
    refresh(m_store.cachedSelectedID());
    presentImportSummary(*outcome.result);
}

void SavedServersViewController::promptForImportFile(std::function<void(const QString &)> chosen)
{
    QFileDialog *panel = FilePanel::make(qtTrId("teamTalkImport.openPanel.title"));
    panel->setObjectName(QStringLiteral("importPanel"));
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setLabelText(QFileDialog::Accept, qtTrId("teamTalkImport.openPanel.prompt"));
    // The dialog has no place for a message: the screen reader reads it as
    // the window's description.
    panel->setAccessibleDescription(qtTrId("teamTalkImport.openPanel.message"));
    panel->setNameFilter(qtTrId("teamTalkImport.openPanel.filter") + QStringLiteral(" (*.ini *.plist)"));
    panel->setDirectory(m_configImporter.defaultConfigDirectoryURL());
    const std::optional<QString> defaultFile = m_configImporter.defaultConfigURL();
    // A bare file name, which the dialog resolves against the directory set just before.
    panel->selectFile(defaultFile ? QFileInfo(*defaultFile).fileName() : QStringLiteral("TeamTalk5.ini"));
    // The callback owns `chosen`, so it stays valid for as long as the panel waits for an answer.
    // An empty path means that the user cancelled.
    FilePanel::open(panel, this, this, [this, chosen = std::move(chosen)](const QString &file) {
        if (file.isEmpty())
            return;
        // Without the bookmark the next automatic import merely asks again.
        (void)m_configAccessStore.saveBookmark(file);
        chosen(file);
    });
}

void SavedServersViewController::presentImportSummary(const TeamTalkImportResult &result)
{
    // The counts are turned into text first so that one arg() call can fill all three places in a
    // single pass; a file name that contains "%1" is then left as it is.
    const QLocale locale;
    //: %1 servers imported, %2 skipped, %3 the name of the file read.
    const QString message = qtTrId("teamTalkImport.alert.success.message")
                                .arg(locale.toString(result.importedCount), locale.toString(result.skippedCount),
                                     QFileInfo(result.sourceURL).fileName());
    QMessageBox *box = SavedServerAlerts::make(QMessageBox::Information, qtTrId("teamTalkImport.alert.success.title"),
                                               message, this);
    box->setStandardButtons(QMessageBox::Ok);
    box->setDefaultButton(QMessageBox::Ok);
    SavedServerAlerts::open(box, this);
}

// The contents are generated before the panel opens, so a missing password or a failed generation
// is reported before the user is asked for a place to save.
void SavedServersViewController::exportSelectedTTFile(QObject *)
{
    const auto record = selectedRecord();
    if (!record)
        return;
    const auto passwords = readConnectionPasswords(*record);
    // Silent, because readConnectionPasswords has already shown its alert.
    if (!passwords)
        return;

    // An empty path is passed on as no channel at all, not as a channel with an empty name.
    const std::optional<QString> joinChannel =
        record->initialChannelPath.isEmpty() ? std::nullopt : std::optional<QString>(record->initialChannelPath);
    const AppPreferences preferences = m_preferencesStore.preferences();
    const TTFileService::GenerateResult generated =
        m_ttFileService.generateFileContents(*record, passwords->server, joinChannel, passwords->channel,
                                             preferences.defaultStatusMessage, preferences.defaultGender);
    if (!generated.contents) {
        QString message = qtTrId("ttFile.export.error.unreadable");
        if (generated.error)
            message += QStringLiteral("\n\n") + generated.error->localizedDescription();
        presentErrorAlert(message);
        return;
    }

    QFileDialog *panel = FilePanel::make(qtTrId("ttFile.export.panel.title"));
    panel->setObjectName(QStringLiteral("exportPanel"));
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setNameFilter(qtTrId("ttFile.export.panel.filter") + QStringLiteral(" (*.tt)"));
    panel->setDefaultSuffix(QStringLiteral("tt"));
    // The location may be empty or name a folder that does not exist, so the home directory takes
    // its place.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    panel->setDirectory(folder);
    panel->selectFile(proposedExportFileName(record->name));
    // Copied out because `generated` ends with this method, while the callback needs the bytes
    // when the user answers.
    const QByteArray contents = *generated.contents;
    FilePanel::open(panel, this, this, [this, contents](const QString &path) {
        if (!path.isEmpty())
            writeExport(path, contents);
    });
}

bool SavedServersViewController::writeExport(const QString &filePath, const QByteArray &contents)
{
    // Written beside the target and moved over it at the end, so a failure
    // leaves any earlier file as it was.
    QSaveFile file(filePath);
    // The tests run in order and stop at the first failure. A short write and the -1 of a failed
    // one both differ from the size, and then commit(), which replaces the target, is not reached.
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size() || !file.commit()) {
        // Read before cancelWriting(), which puts its own text in place of the real reason when
        // the file is still open.
        const QString reason = file.errorString();
        file.cancelWriting();
        presentErrorAlert(reason);
        return false;
    }
    return true;
}
