// Connections that start outside the application: tt:// links and .tt server files.
#include "app/AppDelegate.h"

#include "settings/AppPreferences.h"
#include "settings/AppPreferencesStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrlQuery>

namespace {

// A whole decimal integer with an optional sign and nothing else.
std::optional<qint64> decimalNumber(const QString &text)
{
    // The pattern runs first because toLongLong() on its own ignores surrounding spaces: " 5000"
    // would convert there but is refused here, as is an empty text.
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    // Digits that pass the pattern can still exceed 64 bits. Then ok turns false and the caller
    // gets no value, the same as for text that is no number.
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// suffix() takes what follows the last dot, so "a.b.TT" matches, while a file named just "tt" does
// not.
bool hasTTExtension(const QUrl &url)
{
    return QFileInfo(url.path()).suffix().compare(QStringLiteral("tt"), Qt::CaseInsensitive) == 0;
}

// Gives differently spelled URLs of one file the same form, so that the duplicate check in
// enqueueTTFileURLs() can compare them: /a/b/../c.tt becomes /a/c.tt. The path is cleaned as text;
// symbolic links are not resolved.
QUrl standardized(const QUrl &url)
{
    if (url.isLocalFile())
        return QUrl::fromLocalFile(QDir::cleanPath(QFileInfo(url.toLocalFile()).absoluteFilePath()));
    return url.adjusted(QUrl::NormalizePathSegments);
}

} // namespace

// Sorts by scheme alone. Whatever is not a tt link goes on as a file, and enqueueTTFileURLs()
// drops those without the right extension.
void AppDelegate::openURLs(const QList<QUrl> &urls)
{
    QList<QUrl> links;
    QList<QUrl> files;
    for (const QUrl &url : urls) {
        if (url.scheme().toLower() == QStringLiteral("tt"))
            links.append(url);
        else
            files.append(url);
    }
    // Of several links only the first is opened and the others are dropped. Files are passed on as
    // a whole list.
    if (!links.isEmpty())
        handleTTLink(links.first());
    if (!files.isEmpty())
        enqueueTTFileURLs(files);
}

// Turns the link into a draft and shows it in the server editor. No connection starts until the
// user confirms, and what is then used is the confirmed draft with the user's edits, not the link.
void AppDelegate::handleTTLink(const QUrl &url)
{
    const QString host = url.host();
    if (host.isEmpty())
        return;
    const QUrlQuery query(url);
    const auto value = [&query](const QString &name) { return query.queryItemValue(name, QUrl::FullyDecoded); };
    // A missing or malformed port counts as absent. With tcpport=5000 alone both ports become
    // 5000; with udpport=7000 alone they are 10333 and 7000; with neither, both are 10333.
    const qint64 tcpPort = decimalNumber(value(QStringLiteral("tcpport"))).value_or(10333);
    const qint64 udpPort = decimalNumber(value(QStringLiteral("udpport"))).value_or(tcpPort);
    const QString encrypted = value(QStringLiteral("encrypted"));

    SavedServerDraft draft;
    draft.name = host;
    draft.host = host;
    draft.tcpPort = QString::number(tcpPort);
    draft.udpPort = QString::number(udpPort);
    // The comparison is exact: "true" and "1" turn encryption on, while "True", "yes" or a missing
    // item leave it off.
    draft.encrypted = encrypted == QStringLiteral("true") || encrypted == QStringLiteral("1");
    draft.nickname = m_preferencesStore->preferences().defaultNickname;
    draft.username = value(QStringLiteral("username"));
    draft.password = value(QStringLiteral("password"));
    draft.initialChannelPath = value(QStringLiteral("channel"));
    draft.initialChannelPassword = value(QStringLiteral("chanpasswd"));

    QPointer<AppDelegate> guard(this);
    m_prompts->showServerEditor(SavedServerEditorMode::add, draft, nullptr,
                                [guard](const std::optional<SavedServerDraft> &confirmed) {
                                    // The guard is null once the delegate has been destroyed, and
                                    // an empty result means there is no draft to connect with.
                                    if (guard && confirmed)
                                        guard->connectToConfirmedLink(*confirmed);
                                });
}

// Connects at once when there is no session, otherwise only after the user agrees to give up the
// current one.
void AppDelegate::connectToConfirmedLink(const SavedServerDraft &confirmed)
{
    // The editor's texts may not form a valid record; in that case nothing is connected and a
    // running session stays untouched.
    const std::optional<SavedServerRecord> record = confirmed.makeRecord(QUuid::createUuid());
    if (!record)
        return;
    TeamTalkConnectOptions options;
    // A path of nothing but blanks leaves the option unset instead of passing an empty path on.
    const QString channelPath = AppPreferences::trimmedText(confirmed.initialChannelPath);
    if (!channelPath.isEmpty())
        options.initialChannelPath = channelPath;
    options.initialChannelPassword = confirmed.initialChannelPassword;
    const QString password = confirmed.password;
    if (!connectionController().sessionSnapshot()) {
        connectFromOutside(*record, password, options);
        return;
    }
    QPointer<AppDelegate> guard(this);
    m_prompts->showModalAlert(
        {AppPrompts::Style::informational, qtTrId("ttFile.alert.connected.title"),
         qtTrId("ttFile.alert.connected.message").arg(record->host),
         {qtTrId("ttFile.alert.connected.confirm"), qtTrId("ttFile.alert.connected.cancel")}},
        mainWindowForDialogs(), [guard, record = *record, password, options](int answer) {
            // Answers are button positions: 0 is the confirm button, listed first above. Changing
            // the order of the buttons would reverse the meaning of this test.
            if (!guard || answer != 0)
                return;
            guard->connectionController().disconnect();
            guard->connectFromOutside(record, password, options);
        });
}

// The common last step for links and server files. Callers deal with an existing session
// beforehand, since this method does not look for one.
void AppDelegate::connectFromOutside(const SavedServerRecord &record, const QString &password,
                                     const TeamTalkConnectOptions &options)
{
    QPointer<AppDelegate> guard(this);
    connectionController().connect(record, password, options,
                                   [guard](const std::optional<TeamTalkConnectionError> &error) {
                                       // Success needs nothing: the first snapshot shows the session.
                                       if (!guard || !error)
                                           return;
                                       guard->m_prompts->showModalAlert({AppPrompts::Style::critical,
                                                                         qtTrId("ttFile.alert.connectionError.title"),
                                                                         error->errorDescription(),
                                                                         {}},
                                                                        guard->mainWindowForDialogs());
                                   });
}

// Collects files until launching has finished, then hands over the whole queue. Files that arrive
// earlier stay in m_pendingTTFileURLs, in order of arrival and without duplicates.
void AppDelegate::enqueueTTFileURLs(const QList<QUrl> &urls)
{
    bool any = false;
    for (const QUrl &url : urls) {
        if (!hasTTExtension(url))
            continue;
        // Set for a duplicate too, so a file that is already waiting still triggers the hand-over
        // below. A call without a single .tt file leaves the queue alone.
        any = true;
        const QUrl file = standardized(url);
        if (!m_pendingTTFileURLs.contains(file))
            m_pendingTTFileURLs.append(file);
    }
    if (!any)
        return;
    // The queue is emptied before the files are handled, so a call that comes in during the
    // handling starts with an empty queue and does not process the same files again.
    if (!m_pendingTTFileURLs.isEmpty() && m_hasFinishedLaunching)
        handleIncomingTTFiles(std::exchange(m_pendingTTFileURLs, {}));
}

QList<QUrl> AppDelegate::commandLineURLs(const QStringList &arguments)
{
    QList<QUrl> urls;
    // Starts at 1 because the first argument is the program itself.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // The desktop hands links, and sometimes files, over as URLs.
        if (argument.startsWith(QStringLiteral("tt:"), Qt::CaseInsensitive)) {
            urls.append(QUrl(argument));
            continue;
        }
        if (argument.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive)) {
            const QUrl url(argument);
            if (url.isLocalFile() && hasTTExtension(url))
                urls.append(url);
            // A file URL that is not local or has another extension is dropped here, so it is not
            // tried as a plain path below.
            continue;
        }
        if (!argument.toLower().endsWith(QStringLiteral(".tt")))
            continue;
        QString path = argument;
        // Expands a leading tilde that no shell has replaced: "~/a.tt" becomes the home directory
        // followed by "/a.tt".
        if (path.startsWith(QLatin1Char('~')))
            path = QDir::homePath() + path.mid(1);
        // A relative path is resolved against the current directory of this process.
        urls.append(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
    }
    return urls;
}

void AppDelegate::handleLaunchTTFilesIfNeeded()
{
    // Arguments set in m_environment take the place of the real command line.
    const QList<QUrl> urls = commandLineURLs(m_environment.arguments.value_or(QCoreApplication::arguments()));
    if (!urls.isEmpty())
        openURLs(urls);
}

void AppDelegate::openHandedOverURLs(const QList<QUrl> &urls)
{
    // A plain second start asks for the application itself.
    restoreMainWindow();
    if (!urls.isEmpty())
        openURLs(urls);
}

// Opens one file per call, the first with the right extension: from b.tt and c.tt only b.tt is
// loaded, and c.tt is not kept for later.
void AppDelegate::handleIncomingTTFiles(const QList<QUrl> &urls)
{
    const auto first = std::find_if(urls.cbegin(), urls.cend(), hasTTExtension);
    if (first == urls.cend())
        return;
    const QUrl url = *first;
    const TTFileService::LoadResult loaded = m_ttFileService.load(url);
    if (!loaded.payload) {
        const QString description = loaded.error ? loaded.error->localizedDescription() : QString();
        // Both texts go into one arg() call, which fills the places in a single pass. With chained
        // calls, a "%2" inside the file name would be replaced by the description.
        m_prompts->showModalAlert({AppPrompts::Style::critical, qtTrId("ttFile.alert.openError.title"),
                                   qtTrId("ttFile.alert.openError.message").arg(QFileInfo(url.path()).fileName(),
                                                                                 description),
                                   {}},
                                  mainWindowForDialogs());
        return;
    }
    if (!connectionController().sessionSnapshot()) {
        openTTFilePayload(*loaded.payload);
        return;
    }
    QPointer<AppDelegate> guard(this);
    // The callback needs its own copy, because loaded belongs to this call and the answer may come
    // after it has returned.
    const TTFilePayload payload = *loaded.payload;
    confirmOpenTTFileWhileConnected(payload, [guard, payload](bool confirmed) {
        if (!guard || !confirmed)
            return;
        // The old session ends with its report, so its view, recording and channel
        // bookkeeping are reset whatever becomes of the new connection; the
        // controller's queue runs the disconnection before the connection.
        guard->connectionController().disconnect();
        guard->openTTFilePayload(payload);
    });
}

void AppDelegate::confirmOpenTTFileWhileConnected(const TTFilePayload &payload, std::function<void(bool)> answered)
{
    m_prompts->showModalAlert({AppPrompts::Style::warning, qtTrId("ttFile.alert.connected.title"),
                               qtTrId("ttFile.alert.connected.message").arg(payload.name),
                               {qtTrId("ttFile.alert.connected.confirm"), qtTrId("ttFile.alert.connected.cancel")}},
                              mainWindowForDialogs(),
                              [answered = std::move(answered)](int answer) { answered(answer == 0); });
}

// Builds the record and options from the file, asks about client settings if the file brings any,
// and then connects. The file's own nickname wins; a blank one gives way to the default from the
// preferences.
void AppDelegate::openTTFilePayload(const TTFilePayload &payload)
{
    QString nickname = AppPreferences::trimmedText(payload.auth.nickname);
    if (nickname.isEmpty())
        nickname = m_preferencesStore->preferences().defaultNickname;

    SavedServerRecord record;
    record.id = QUuid::createUuid();
    record.name = payload.name;
    record.host = payload.host;
    record.tcpPort = payload.tcpPort;
    record.udpPort = payload.udpPort;
    record.encrypted = payload.encrypted;
    record.nickname = nickname;
    record.username = payload.auth.username;

    TeamTalkConnectOptions options;
    options.nicknameOverride = nickname;
    options.statusMessage = payload.auth.statusMessage;
    // Without a join section the channel options keep their defaults.
    if (payload.join) {
        options.initialChannelPath = payload.join->channelPath;
        options.initialChannelPassword = payload.join->password;
        options.preferJoinLastChannelFromServer = payload.join->joinLastChannel;
    }
    const QString password = payload.auth.password;

    if (payload.clientSetup) {
        const TTFilePayload::ClientSetup &setup = *payload.clientSetup;
        // These four conditions match the four lines confirmApplyClientSetup() can list, so the
        // question is not shown with an empty list. A new setting has to be added in both places.
        if (!setup.nickname.isEmpty() || setup.gender || setup.voiceActivated || !setup.unsupportedFields.isEmpty()) {
            QPointer<AppDelegate> guard(this);
            const std::optional<TeamTalkGender> gender = setup.gender;
            // The answer decides only about the settings; the connection is made either way. The
            // lambda is mutable because it changes its own copy of options.
            applyClientSetupIfConfirmed(setup, QFileInfo(payload.fileURL.path()).fileName(),
                                        [guard, record, password, options, gender](bool accepted) mutable {
                                            if (!guard)
                                                return;
                                            // Declined settings stay unused, the gender included.
                                            if (accepted)
                                                options.genderOverride = gender;
                                            guard->connectFromOutside(record, password, options);
                                        });
            // The callback makes the connection in this case. Going on to the call below would
            // connect a second time.
            return;
        }
    }
    connectFromOutside(record, password, options);
}

// Saves accepted settings as the new defaults and then passes the answer on through applied.
void AppDelegate::applyClientSetupIfConfirmed(const TTFilePayload::ClientSetup &clientSetup, const QString &fileName,
                                              std::function<void(bool)> applied)
{
    QPointer<AppDelegate> guard(this);
    confirmApplyClientSetup(clientSetup, fileName,
                            [guard, clientSetup, applied = std::move(applied)](bool confirmed) {
                                if (!guard)
                                    return;
                                if (confirmed) {
                                    // The nickname is trimmed before it is saved, and one that is
                                    // blank after that leaves the default unchanged.
                                    const QString nickname = AppPreferences::trimmedText(clientSetup.nickname);
                                    if (!nickname.isEmpty())
                                        guard->m_preferencesStore->updateDefaultNickname(nickname);
                                    if (clientSetup.gender)
                                        guard->m_preferencesStore->updateDefaultGender(*clientSetup.gender);
                                }
                                // Called after the preferences are written, so whatever applied
                                // starts already finds the new defaults. It runs after a refusal
                                // too, since the caller's connection depends on it.
                                applied(confirmed);
                            });
}

void AppDelegate::confirmApplyClientSetup(const TTFilePayload::ClientSetup &clientSetup, const QString &fileName,
                                          std::function<void(bool)> answered)
{
    QStringList lines;
    if (!clientSetup.nickname.isEmpty())
        lines.append(qtTrId("ttFile.clientSetup.nickname"));
    if (clientSetup.gender)
        lines.append(qtTrId("ttFile.clientSetup.gender"));
    // Voice activation and the unsupported fields are listed for information only; accepting does
    // not change anything for them.
    if (clientSetup.voiceActivated)
        lines.append(qtTrId("ttFile.clientSetup.voiceActivatedIgnored"));
    if (!clientSetup.unsupportedFields.isEmpty())
        lines.append(qtTrId("ttFile.clientSetup.unsupportedFields").arg(clientSetup.unsupportedFields.join(QStringLiteral(", "))));
    m_prompts->showModalAlert({AppPrompts::Style::informational, qtTrId("ttFile.alert.clientSetup.title"),
                               qtTrId("ttFile.alert.clientSetup.message").arg(fileName, lines.join(QLatin1Char('\n'))),
                               {qtTrId("ttFile.alert.clientSetup.confirm"), qtTrId("ttFile.alert.clientSetup.cancel")}},
                              mainWindowForDialogs(),
                              [answered = std::move(answered)](int answer) { answered(answer == 0); });
}
