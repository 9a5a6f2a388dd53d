/*
 * Finds the grapheme boundaries of a text, packs the graphemes greedily into byte chunks and wraps
 * each chunk in a copy of a template message.
 */
#include "session/TextMessageSplitter.h"

#include "session/TeamTalkText.h"

#include <QTextBoundaryFinder>
#include <cstring>

QList<QByteArray> TextMessageSplitter::splitUtf8(const QString &text, int maxBytes)
{
    QList<QByteArray> parts;
    // A UTF-8 character takes up to 4 bytes. With a smaller limit prefixAtCodePoint could return
    // nothing, and the cutting loop below would never end.
    if (text.isEmpty() || maxBytes < 4)
        return parts;

    // Grapheme boundaries as UTF-16 positions, then the text between each pair.
    QList<qsizetype> boundaries;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    boundaries.append(0);
    while (finder.toNextBoundary() != -1)
        boundaries.append(finder.position());
    if (boundaries.last() != text.size())
        boundaries.append(text.size());

    QByteArray current;
    for (qsizetype i = 0; i + 1 < boundaries.size(); ++i) {
        QByteArray grapheme = QStringView(text).mid(boundaries[i], boundaries[i + 1] - boundaries[i]).toUtf8();
        // With a limit of 5, "abc" and "é" (3 + 2 bytes) share a part, and the next grapheme
        // starts a new one.
        if (current.size() + grapheme.size() <= maxBytes) {
            current += grapheme;
            continue;
        }
        if (!current.isEmpty()) {
            parts.append(current);
            current.clear();
        }
        while (grapheme.size() > maxBytes) {
            const QByteArray head = TeamTalkText::prefixAtCodePoint(grapheme, maxBytes);
            parts.append(head);
            grapheme.remove(0, head.size());
        }
        // What is left of a cut grapheme, or a whole one that did not fit, opens the next part and
        // can still be joined by later graphemes.
        current = grapheme;
    }
    if (!current.isEmpty())
        parts.append(current);
    return parts;
}

QList<TextMessage> TextMessageSplitter::split(const TextMessage &templateMessage, const QString &text)
{
    const QList<QByteArray> chunks = splitUtf8(text, TeamTalkText::maxBytes);
    QList<TextMessage> parts;
    parts.reserve(chunks.size());
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        TextMessage part = templateMessage;
        // The template may already hold a text, and copy leaves the bytes after its NUL untouched.
        std::memset(part.szMessage, 0, sizeof part.szMessage);
        TeamTalkText::copy(QString::fromUtf8(chunks[i]), part.szMessage);
        part.bMore = i + 1 < chunks.size() ? 1 : 0;
        parts.append(part);
    }
    return parts;
}
