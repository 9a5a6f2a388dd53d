/*
 * Drives the saved-servers list through its TeamTalk import and its .tt export, with dialogs
 * answered by code and files in temporary places. The view tests first register an answer for the
 * coming dialog, then call the import or export, then run serveModals, which turns the event loop
 * until the dialogs are answered. Only then are the list, the keychain and the written files
 * compared. An answer for a second dialog is registered from inside the first one's handler. The
 * last test needs no view and runs a table of names through the function that proposes export file
 * names.
 */
#include "SavedServersTestSupport.h"
#include "SavedServersViewFixture.h"

#include "platform/Keychain.h"
#include "settings/TTFileService.h"
#include "settings/TeamTalkConfigAccessStore.h"
#include "settings/TeamTalkConfigImporter.h"

#include <QAbstractButton>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

using Kind = ServerPasswordStore::Kind;
using saved_servers_test::onNextModal;
using saved_servers_test::serveModals;

namespace {

// The macro has to expand to a string literal, because QStringLiteral builds its data at compile
// time.
const QString fixtures = QStringLiteral(SAVED_SERVERS_FIXTURES);

// Puts a copy of a fixture at the path and returns that path, so that a test can use the result as
// the chosen file.
QString installFixture(const QString &fixture, const QString &path)
{
    // QFile::copy neither creates folders nor overwrites a file, so the folder is made and an old
    // file removed first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    EXPECT_TRUE(QFile::copy(fixtures + QLatin1Char('/') + fixture, path));
    return path;
}

// Serves the next file panel: checks it, then chooses `path` (none cancels).
void answerFilePanel(const QString &expectedTitle, const std::function<void(QFileDialog *)> &check,
                     const std::optional<QString> &path)
{
    // The handler runs from a timer after this function has returned, so it captures everything by
    // copy. Whatever the caller's check refers to must live until serveModals is done.
    onNextModal<QFileDialog>([=](QFileDialog *panel) {
        EXPECT_EQ(panel->windowTitle(), expectedTitle);
        check(panel);
        if (!path) {
            panel->reject();
            return;
        }
        panel->selectFile(*path);
        // QFileDialog::accept is protected, while the same slot is public in QDialog. The call is
        // virtual, so the file dialog's own accept still runs, with its check of the file and its
        // default suffix.
        static_cast<QDialog *>(panel)->accept();
    });
}

// Checks the icon and the message, keeps the informative text for the caller and presses OK. The
// string behind the pointer is written during serveModals, so it must outlive that call.
void answerMessageBox(QMessageBox::Icon icon, const QString &expectedMessage, QString *informative)
{
    onNextModal<QMessageBox>([=](QMessageBox *box) {
        EXPECT_EQ(box->icon(), icon);
        EXPECT_EQ(box->text(), expectedMessage);
        *informative = box->informativeText();
        box->button(QMessageBox::Ok)->click();
    });
}

QString summary(int imported, int skipped, const QString &fileName)
{
    // The three-argument arg() fills all the places in one pass, so a percent sign in a file name
    // is not taken for another place.
    return qtTrId("teamTalkImport.alert.success.message")
        .arg(QString::number(imported), QString::number(skipped), fileName);
}

} // namespace

class SavedServersImportExportTest : public SavedServersViewFixture
{
protected:
    QString defaultIniPath() const
    {
        return m_home + QStringLiteral("/.config/") + TeamTalkConfigImporter::vendorFolderName()
            + QStringLiteral("/TeamTalk5.ini");
    }
    QString defaultPlistPath() const
    {
        return m_home + QStringLiteral("/Library/Preferences/") + TeamTalkConfigImporter::preferencesFileName();
    }
    // Asks a new access store over the same defaults, so the answer comes from what was saved
    // there and not from an object the view keeps.
    std::optional<QString> rememberedImportFile()
    {
        TeamTalkConfigAccessStore access(*m_defaults);
        return access.resolveURL();
    }
};

// With detection on and a file at the default place, one message box is all that may appear. The
// registered wait is for a QMessageBox, so a file panel would be closed and fail the test as an
// unexpected window.
TEST_F(SavedServersImportExportTest, AutomaticDetectionImportsTheDefaultFileWithoutAskingAndKeepsTheSelection)
{
    const SavedServerRecord kept = addServer("Kept");
    m_store->setSelectedServer(kept.id);
    installFixture(QStringLiteral("TeamTalk5.ini"), defaultIniPath());
    m_preferences->updatePrefersAutomaticTeamTalkConfigDetection(true);

    QString informative;
    answerMessageBox(QMessageBox::Information, qtTrId("teamTalkImport.alert.success.title"), &informative);
    view().importTeamTalkServers();
    EXPECT_TRUE(serveModals());

    // The fixture gives three imported servers and one skipped one; the names shown next are the
    // earlier server and those three.
    EXPECT_EQ(informative, summary(3, 1, QStringLiteral("TeamTalk5.ini")));
    EXPECT_EQ(shownNames(), QStringList({"Kept", "Home", "Work", "Lab"}));
    EXPECT_EQ(selectedName(), "Kept");
    // Row 0 is the server that was there before, so the first imported one is at row 1.
    const SavedServerRecord home = view().records().at(1);
    EXPECT_EQ(home.initialChannelPath, "/Lobby/");
    EXPECT_EQ(keychainPassword(home.id, Kind::server), "homepw");
    EXPECT_EQ(keychainPassword(home.id, Kind::channel), "homechan");
}

// The same plist lies at the default place and, under another name, in a folder of its own. The
// panel has to suggest the first, and the import has to use the second, which is what the answer
// chooses.
TEST_F(SavedServersImportExportTest, WithoutAutomaticDetectionThePanelAsksAndRemembersTheChosenFile)
{
    m_preferences->updatePrefersAutomaticTeamTalkConfigDetection(false);
    installFixture(QStringLiteral("dk.bearware.TeamTalk5.plist"), defaultPlistPath());
    const QString chosen = installFixture(QStringLiteral("dk.bearware.TeamTalk5.plist"),
                                          m_dir.filePath(QStringLiteral("chosen/Mac.plist")));

    QString informative;
    answerFilePanel(
        qtTrId("teamTalkImport.openPanel.title"),
        [&](QFileDialog *panel) {
            EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptOpen);
            EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFile);
            EXPECT_EQ(panel->labelText(QFileDialog::Accept), qtTrId("teamTalkImport.openPanel.prompt"));
            EXPECT_EQ(panel->accessibleDescription(), qtTrId("teamTalkImport.openPanel.message"));
            // Canonical paths are compared, so a symbolic link somewhere above the temporary
            // folder makes no difference.
            EXPECT_EQ(QDir(panel->directory()).canonicalPath(),
                      QDir(QFileInfo(defaultPlistPath()).absolutePath()).canonicalPath());
            EXPECT_EQ(QFileInfo(panel->selectedFiles().value(0)).fileName(),
                      TeamTalkConfigImporter::preferencesFileName());
            // Registered only here, while the panel is being answered: a wait for a message box
            // that was already running would meet the file panel and fail it as the wrong type.
            // The panel is accepted within the same timer call, before the new wait can look.
            answerMessageBox(QMessageBox::Information, qtTrId("teamTalkImport.alert.success.title"), &informative);
        },
        chosen);
    view().importTeamTalkServers();
    EXPECT_TRUE(serveModals());

    EXPECT_EQ(informative, summary(1, 0, QStringLiteral("Mac.plist")));
    ASSERT_EQ(shownNames(), QStringList({"Mac Server"}));
    const SavedServerRecord mac = view().records().constFirst();
    EXPECT_EQ(mac.host, "mac.example");
    EXPECT_EQ(mac.tcpPort, 10400);
    EXPECT_EQ(mac.udpPort, 10401);
    EXPECT_TRUE(mac.encrypted);
    EXPECT_EQ(keychainPassword(mac.id, Kind::server), "macpw");
    // The chosen path is remembered, not the suggested default one.
    EXPECT_EQ(rememberedImportFile(), chosen);
}

// No default file is installed here, and the panel still suggests the name TeamTalk5.ini. The
// first run cancels and must leave both the list and the remembered file untouched; the second
// chooses a file without servers.
TEST_F(SavedServersImportExportTest, CancellingThePanelImportsNothingAndAFailedImportIsShown)
{
    m_preferences->updatePrefersAutomaticTeamTalkConfigDetection(false);
    addServer("Only");

    answerFilePanel(
        qtTrId("teamTalkImport.openPanel.title"),
        [](QFileDialog *panel) { EXPECT_EQ(QFileInfo(panel->selectedFiles().value(0)).fileName(), "TeamTalk5.ini"); },
        std::nullopt);
    view().importTeamTalkServers();
    EXPECT_TRUE(serveModals());
    EXPECT_EQ(shownNames(), QStringList({"Only"}));
    EXPECT_EQ(rememberedImportFile(), std::nullopt);

    QFile empty(m_dir.filePath(QStringLiteral("empty.ini")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    // A section with a nickname but no server entry: the file can be read and yet gives nothing to
    // import.
    empty.write("[general_]\nnickname=x\n");
    // Closing flushes the buffered text, which the import has to find on disk.
    empty.close();
    QString informative;
    answerFilePanel(
        qtTrId("teamTalkImport.openPanel.title"),
        [&](QFileDialog *) {
            answerMessageBox(QMessageBox::Critical, qtTrId("savedServers.alert.error.title"), &informative);
        },
        empty.fileName());
    view().importTeamTalkServers();
    EXPECT_TRUE(serveModals());
    EXPECT_EQ(informative, qtTrId("teamTalkImport.error.noServersFound"));
    EXPECT_EQ(shownNames(), QStringList({"Only"}));
}

// Exports a record and loads the file again with TTFileService. The record has neither a status
// message nor a gender, so these two can only come from the preferences set at the start.
TEST_F(SavedServersImportExportTest, ExportWritesAFileTheReaderReadsBackWithThePasswordsAndDefaults)
{
    m_preferences->updateDefaultStatusMessage(QStringLiteral("Around"));
    m_preferences->updateDefaultGender(TeamTalkGender::female);
    SavedServerRecord record;
    record.id = QUuid::createUuid();
    // The slash cannot be part of a file name: the panel must suggest Team-Room.tt, while the name
    // inside the file keeps the slash.
    record.name = QStringLiteral("Team/Room");
    record.host = QStringLiteral("team.example");
    record.tcpPort = 10333;
    record.udpPort = 10444;
    record.encrypted = true;
    record.nickname = QStringLiteral("Nick");
    record.username = QStringLiteral("user");
    record.initialChannelPath = QStringLiteral("/Lobby/");
    // No channel password in the keychain: the record's own goes into the file.
    record.initialChannelPassword = QStringLiteral("recordchan");
    m_store->add(record);
    // The call returns an error if it fails, so false means the password was stored.
    ASSERT_FALSE(m_passwords->setStoredPassword(QStringLiteral("pw"), record.id, Kind::server));
    selectRow(0);

    // Chosen without a suffix on purpose: the panel's default suffix turns room into room.tt,
    // which is the file loaded below.
    const QString target = m_dir.filePath(QStringLiteral("exported/room"));
    QDir().mkpath(QFileInfo(target).absolutePath());
    answerFilePanel(
        qtTrId("ttFile.export.panel.title"),
        [](QFileDialog *panel) {
            EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptSave);
            EXPECT_EQ(QFileInfo(panel->selectedFiles().value(0)).fileName(), "Team-Room.tt");
            EXPECT_EQ(panel->defaultSuffix(), "tt");
        },
        target);
    view().exportSelectedTTFile();
    EXPECT_TRUE(serveModals());

    const TTFileService::LoadResult read = TTFileService().load(QUrl::fromLocalFile(target + QStringLiteral(".tt")));
    ASSERT_TRUE(read.payload) << (read.error ? read.error->localizedDescription().toStdString() : "");
    const TTFilePayload &file = *read.payload;
    EXPECT_EQ(file.name, record.name);
    EXPECT_EQ(file.host, record.host);
    EXPECT_EQ(file.tcpPort, 10333);
    EXPECT_EQ(file.udpPort, 10444);
    EXPECT_TRUE(file.encrypted);
    // The order is user name, password, nickname and status message. The password is the one from
    // the keychain, the last value the one from the preferences.
    EXPECT_EQ(file.auth, (TTFilePayload::Auth{"user", "pw", "Nick", "Around"}));
    ASSERT_TRUE(file.join);
    EXPECT_EQ(*file.join, (TTFilePayload::Join{"/Lobby/", "recordchan", false}));
    ASSERT_TRUE(file.clientSetup);
    EXPECT_EQ(file.clientSetup->gender, TeamTalkGender::female);

    // Without an initial channel the file has no channel to join; cancelling writes nothing.
    SavedServerRecord noChannel = record;
    noChannel.initialChannelPath.clear();
    m_store->update(noChannel);
    // Drops the view, so that the next use builds a new one from the updated record.
    m_view.reset();
    selectRow(0);
    answerFilePanel(qtTrId("ttFile.export.panel.title"), [](QFileDialog *) {}, target + QStringLiteral("2.tt"));
    view().exportSelectedTTFile();
    EXPECT_TRUE(serveModals());
    const TTFileService::LoadResult second = TTFileService().load(QUrl::fromLocalFile(target + QStringLiteral("2.tt")));
    ASSERT_TRUE(second.payload);
    EXPECT_FALSE(second.payload->join);

    answerFilePanel(qtTrId("ttFile.export.panel.title"), [](QFileDialog *) {}, std::nullopt);
    view().exportSelectedTTFile();
    EXPECT_TRUE(serveModals());
    // The folder holds room.tt and room2.tt, so the cancelled export added no file.
    EXPECT_EQ(QDir(QFileInfo(target).absolutePath()).entryList(QDir::Files).size(), 2);
}

// The name holds the control character \a. The wait is for a message box, so a file panel opened
// before the check of the name would fail the test.
TEST_F(SavedServersImportExportTest, AServerTheFileCannotCarryIsReportedAndNothingIsAsked)
{
    SavedServerRecord record;
    record.id = QUuid::createUuid();
    record.name = QStringLiteral("Bell\aserver");
    record.host = QStringLiteral("bell.example");
    m_store->add(record);
    selectRow(0);
    QString informative;
    answerMessageBox(QMessageBox::Critical, qtTrId("savedServers.alert.error.title"), &informative);
    view().exportSelectedTTFile();
    EXPECT_TRUE(serveModals());
    EXPECT_TRUE(informative.startsWith(qtTrId("ttFile.export.error.unreadable")));
}

// Separators and other reserved characters each become one hyphen, control characters vanish, and
// spaces and dots at the ends are cut. If nothing is left, the name is server. A device name gets
// -server before its first dot, so con.txt becomes con-server.txt.tt, while Console, COM0 and NULL
// are no device names and stay. The last case is cut by bytes: 126 letters of two UTF-8 bytes plus
// .tt make 255, the usual limit for a file name.
TEST(SavedServersExportName, IsASafeFileNameMadeFromTheServerName)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("  Team/Room  "), QStringLiteral("Team-Room.tt")},
        {QStringLiteral(""), QStringLiteral("server.tt")},
        {QStringLiteral(" \t\n"), QStringLiteral("server.tt")},
        {QStringLiteral("a/b/c"), QStringLiteral("a-b-c.tt")},
        {QStringLiteral("back\\slash: what? *\"<x>|"), QStringLiteral("back-slash- what- ---x--.tt")},
        {QStringLiteral("bell\a\x01ring"), QStringLiteral("bellring.tt")},
        {QStringLiteral(".."), QStringLiteral("server.tt")},
        // Neither hidden nor a device's name on any system the file may reach.
        {QStringLiteral(".profile"), QStringLiteral("profile.tt")},
        {QStringLiteral(" . .profile"), QStringLiteral("profile.tt")},
        {QStringLiteral("CON"), QStringLiteral("CON-server.tt")},
        {QStringLiteral("con.txt"), QStringLiteral("con-server.txt.tt")},
        {QStringLiteral("Lpt1"), QStringLiteral("Lpt1-server.tt")},
        {QStringLiteral("COM9.lobby"), QStringLiteral("COM9-server.lobby.tt")},
        {QStringLiteral("Console"), QStringLiteral("Console.tt")},
        {QStringLiteral("COM0"), QStringLiteral("COM0.tt")},
        {QStringLiteral("NULL"), QStringLiteral("NULL.tt")},
        {QStringLiteral("ends with dots..."), QStringLiteral("ends with dots.tt")},
        {QStringLiteral("Café 日本"), QStringLiteral("Café 日本.tt")},
        {QString(300, QChar(0x00E9)), QString(126, QChar(0x00E9)) + QStringLiteral(".tt")},
    };
    for (const auto &[name, expected] : cases) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(SavedServersViewController::proposedExportFileName(name), expected);
    }
}
