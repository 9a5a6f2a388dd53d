/*
 * Has VoiceOver speak a text by running a generated AppleScript, or hands the text to the
 * announcer when no script can run. The script is built around the escaped text, and its outcome
 * arrives later in a callback that just logs failures. Runner and announcer are held by reference
 * and must outlive the service.
 */
#include "sound/VoiceOverAppleScriptAnnouncementService.h"

#include "platform/AccessibilityAnnouncer.h"
#include "platform/ScriptRunner.h"

#include <QDebug>

VoiceOverAppleScriptAnnouncementService::VoiceOverAppleScriptAnnouncementService(QString voiceOverApplicationName,
                                                                                 ScriptRunner &runner,
                                                                                 AccessibilityAnnouncer &announcer)
    : m_voiceOverApplicationName(std::move(voiceOverApplicationName)), m_runner(runner), m_announcer(announcer)
{
}

QString VoiceOverAppleScriptAnnouncementService::escapedForStringLiteral(const QString &text)
{
    QString escaped = text;
    // Escaping the quotes first would add backslashes that this step then doubled, ending the
    // literal early. In the right order, a"b\c becomes a\"b\\c.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return escaped;
}

QString VoiceOverAppleScriptAnnouncementService::script(const QString &text) const
{
    return QStringLiteral("tell application \"") + m_voiceOverApplicationName + QStringLiteral("\"\n")
        + QStringLiteral("    output \"") + escapedForStringLiteral(text) + QStringLiteral("\"\n")
        + QStringLiteral("end tell");
}

void VoiceOverAppleScriptAnnouncementService::announce(const QString &text)
{
    if (text.isEmpty())
        return;
    if (!m_runner.isAvailable()) {
        m_announcer.announce(text);
        return;
    }
    // The callback captures nothing of the service, so it may still run after the service is gone.
    m_runner.run(script(text), [](const ScriptRunner::Result &result) {
        if (!result.started)
            qWarning().noquote() << "Quillmere: unable to create VoiceOver AppleScript";
        else if (result.timedOut || result.exitCode != 0)
            qWarning().noquote() << QStringLiteral("Quillmere: VoiceOver AppleScript announcement failed: %1")
                                        .arg(result.timedOut ? QStringLiteral("no answer") : result.errorOutput);
    });
}
