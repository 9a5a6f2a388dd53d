#pragma once

#include "TeamTalkSdk.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Cuts a text into the parts of at most 511 UTF-8 bytes that the SDK's message
// field holds.
class TextMessageSplitter
{
public:
    // Each part is the longest run of whole characters (grapheme clusters) that
    // fits; nothing is added between parts. A single character longer than the
    // limit is cut on a code-point boundary instead, so cutting always advances.
    static QList<QByteArray> splitUtf8(const QString &text, int maxBytes = 511);

    // Copies of the template with szMessage and bMore set; every part but the
    // last has bMore 1. An empty text gives no parts.
    static QList<TextMessage> split(const TextMessage &templateMessage, const QString &text);
};
