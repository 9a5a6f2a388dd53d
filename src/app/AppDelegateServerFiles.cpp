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
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

bool hasTTExtension(const QUrl &url)
{
    return QFileInfo(url.path()).suffix().compare(QStringLiteral("tt"), Qt::CaseInsensitive) == 0;
}

QUrl standardized(const QUrl &url)
{
    if (url.isLocalFile())
        return QUrl::fromLocalFile(QDir::cleanPath(QFileInfo(url.toLocalFile()).absoluteFilePath()));
    return url.adjusted(QUrl::NormalizePathSegments);
}

} // namespace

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
    if (!links.isEmpty())
        handleTTLink(links.first());
    if (!files.isEmpty())
        enqueueTTFileURLs(files);
}

void AppDelegate::handleTTLink(const QUrl &url)
{
    const QString host = url.host();
    if (host.isEmpty())
        return;
    const QUrlQuery query(url);
    const auto value = [&query](const QString &name) { return query.queryItemValue(name, QUrl::FullyDecoded); };
    const qint64 tcpPort = decimalNumber(value(QStringLiteral("tcpport"))).value_or(10333);
    const qint64 udpPort = decimalNumber(value(QStringLiteral("udpport"))).value_or(tcpPort);
    const QString encrypted = value(QStringLiteral("encrypted"));

    SavedServerDraft draft;
    draft.name = host;
    draft.host = host;
    draft.tcpPort = QString::number(tcpPort);
    draft.udpPort = QString::number(udpPort);
    draft.encrypted = encrypted == QStringLiteral("true") || encrypted == QStringLiteral("1");
    draft.nickname = m_preferencesStore->preferences().defaultNickname;
    draft.username = value(QStringLiteral("username"));
    draft.password = value(QStringLiteral("password"));
    draft.initialChannelPath = value(QStringLiteral("channel"));
    draft.initialChannelPassword = value(QStringLiteral("chanpasswd"));

    QPointer<AppDelegate> guard(this);
    const std::optional<SavedServerDraft> confirmed =
        m_prompts->runServerEditor(SavedServerEditorMode::add, draft, nullptr);
    if (!guard || !confirmed)
        return;
    const std::optional<SavedServerRecord> record = confirmed->makeRecord(QUuid::createUuid());
    if (!record)
        return;
    if (connectionController().sessionSnapshot()) {
        const int answer = m_prompts->runModalAlert(
            {AppPrompts::Style::informational, qtTrId("ttFile.alert.connected.title"),
             qtTrId("ttFile.alert.connected.message").arg(record->host),
             {qtTrId("ttFile.alert.connected.confirm"), qtTrId("ttFile.alert.connected.cancel")}},
            mainWindowForDialogs());
        if (!guard || answer != 0)
            return;
        connectionController().disconnect();
    }
    TeamTalkConnectOptions options;
    const QString channelPath = AppPreferences::trimmedText(confirmed->initialChannelPath);
    if (!channelPath.isEmpty())
        options.initialChannelPath = channelPath;
    options.initialChannelPassword = confirmed->initialChannelPassword;
    connectFromOutside(*record, confirmed->password, options);
}

void AppDelegate::connectFromOutside(const SavedServerRecord &record, const QString &password,
                                     const TeamTalkConnectOptions &options)
{
    QPointer<AppDelegate> guard(this);
    connectionController().connect(record, password, options,
                                   [guard](const std::optional<TeamTalkConnectionError> &error) {
                                       // Success needs nothing: the first snapshot shows the session.
                                       if (!guard || !error)
                                           return;
                                       guard->m_prompts->runModalAlert({AppPrompts::Style::critical,
                                                                        qtTrId("ttFile.alert.connectionError.title"),
                                                                        error->errorDescription(),
                                                                        {}},
                                                                       guard->mainWindowForDialogs());
                                   });
}

void AppDelegate::enqueueTTFileURLs(const QList<QUrl> &urls)
{
    bool any = false;
    for (const QUrl &url : urls) {
        if (!hasTTExtension(url))
            continue;
        any = true;
        const QUrl file = standardized(url);
        if (!m_pendingTTFileURLs.contains(file))
            m_pendingTTFileURLs.append(file);
    }
    if (!any)
        return;
    if (!m_pendingTTFileURLs.isEmpty() && m_hasFinishedLaunching)
        handleIncomingTTFiles(std::exchange(m_pendingTTFileURLs, {}));
}

QList<QUrl> AppDelegate::commandLineURLs(const QStringList &arguments)
{
    QList<QUrl> urls;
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
            continue;
        }
        if (!argument.toLower().endsWith(QStringLiteral(".tt")))
            continue;
        QString path = argument;
        if (path.startsWith(QLatin1Char('~')))
            path = QDir::homePath() + path.mid(1);
        urls.append(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
    }
    return urls;
}

void AppDelegate::handleLaunchTTFilesIfNeeded()
{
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

void AppDelegate::handleIncomingTTFiles(const QList<QUrl> &urls)
{
    const auto first = std::find_if(urls.cbegin(), urls.cend(), hasTTExtension);
    if (first == urls.cend())
        return;
    const QUrl url = *first;
    const TTFileService::LoadResult loaded = m_ttFileService.load(url);
    QPointer<AppDelegate> guard(this);
    if (!loaded.payload) {
        const QString description = loaded.error ? loaded.error->localizedDescription() : QString();
        m_prompts->runModalAlert({AppPrompts::Style::critical, qtTrId("ttFile.alert.openError.title"),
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
    if (!confirmOpenTTFileWhileConnected(*loaded.payload) || !guard)
        return;
    // The old session ends with its report, so its view, recording and channel
    // bookkeeping are reset whatever becomes of the new connection; the
    // controller's queue runs the disconnection before the connection.
    connectionController().disconnect();
    openTTFilePayload(*loaded.payload);
}

bool AppDelegate::confirmOpenTTFileWhileConnected(const TTFilePayload &payload)
{
    return m_prompts->runModalAlert({AppPrompts::Style::warning, qtTrId("ttFile.alert.connected.title"),
                                     qtTrId("ttFile.alert.connected.message").arg(payload.name),
                                     {qtTrId("ttFile.alert.connected.confirm"), qtTrId("ttFile.alert.connected.cancel")}},
                                    mainWindowForDialogs())
        == 0;
}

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

    std::optional<TeamTalkGender> genderOverride;
    if (payload.clientSetup) {
        const TTFilePayload::ClientSetup &setup = *payload.clientSetup;
        if (!setup.nickname.isEmpty() || setup.gender || setup.voiceActivated || !setup.unsupportedFields.isEmpty()) {
            QPointer<AppDelegate> guard(this);
            const bool accepted =
                applyClientSetupIfConfirmed(setup, QFileInfo(payload.fileURL.path()).fileName());
            if (!guard)
                return;
            // Declined settings stay unused, the gender included.
            if (accepted)
                genderOverride = setup.gender;
        }
    }

    TeamTalkConnectOptions options;
    options.nicknameOverride = nickname;
    options.statusMessage = payload.auth.statusMessage;
    options.genderOverride = genderOverride;
    if (payload.join) {
        options.initialChannelPath = payload.join->channelPath;
        options.initialChannelPassword = payload.join->password;
        options.preferJoinLastChannelFromServer = payload.join->joinLastChannel;
    }
    connectFromOutside(record, payload.auth.password, options);
}

bool AppDelegate::applyClientSetupIfConfirmed(const TTFilePayload::ClientSetup &clientSetup, const QString &fileName)
{
    QPointer<AppDelegate> guard(this);
    if (!confirmApplyClientSetup(clientSetup, fileName) || !guard)
        return false;
    const QString nickname = AppPreferences::trimmedText(clientSetup.nickname);
    if (!nickname.isEmpty())
        m_preferencesStore->updateDefaultNickname(nickname);
    if (clientSetup.gender)
        m_preferencesStore->updateDefaultGender(*clientSetup.gender);
    return true;
}

bool AppDelegate::confirmApplyClientSetup(const TTFilePayload::ClientSetup &clientSetup, const QString &fileName)
{
    QStringList lines;
    if (!clientSetup.nickname.isEmpty())
        lines.append(qtTrId("ttFile.clientSetup.nickname"));
    if (clientSetup.gender)
        lines.append(qtTrId("ttFile.clientSetup.gender"));
    if (clientSetup.voiceActivated)
        lines.append(qtTrId("ttFile.clientSetup.voiceActivatedIgnored"));
    if (!clientSetup.unsupportedFields.isEmpty())
        lines.append(qtTrId("ttFile.clientSetup.unsupportedFields").arg(clientSetup.unsupportedFields.join(QStringLiteral(", "))));
    return m_prompts->runModalAlert({AppPrompts::Style::informational, qtTrId("ttFile.alert.clientSetup.title"),
                                     qtTrId("ttFile.alert.clientSetup.message").arg(fileName, lines.join(QLatin1Char('\n'))),
                                     {qtTrId("ttFile.alert.clientSetup.confirm"), qtTrId("ttFile.alert.clientSetup.cancel")}},
                                    mainWindowForDialogs())
        == 0;
}
