#pragma once

#include <QString>

class AccessibilityAnnouncer;
class ScriptRunner;

// Makes the screen reader itself speak a text, also while the application is
// in the background: a three-line AppleScript tells the VoiceOver application
// to output the text. Where no script interpreter exists, the text goes to the
// speech server that the screen reader speaks through, by the announcer.
// The script runs on the runner's queue; announce() returns at once.
class VoiceOverAppleScriptAnnouncementService
{
public:
    VoiceOverAppleScriptAnnouncementService(QString voiceOverApplicationName, ScriptRunner &runner,
                                            AccessibilityAnnouncer &announcer);

    QString voiceOverApplicationName() const { return m_voiceOverApplicationName; }

    // An empty text sends nothing. Failures go to the system log only.
    void announce(const QString &text);

    // The text as the body of an AppleScript string literal: backslashes
    // doubled first, then each double quote preceded by a backslash.
    static QString escapedForStringLiteral(const QString &text);
    // The whole script for the text.
    QString script(const QString &text) const;

private:
    QString m_voiceOverApplicationName;
    ScriptRunner &m_runner;
    AccessibilityAnnouncer &m_announcer;
};
