/*
 * Builds spoken sentences from a pattern or from a list, trimming or adding closing marks where
 * two pieces meet. Both methods share the same idea of a closing mark: a full stop, an exclamation
 * mark, a question mark or an ellipsis.
 */
#include "platform/SpokenText.h"

namespace {

bool isClosingMark(QChar c)
{
    return c == QLatin1Char('.') || c == QLatin1Char('!') || c == QLatin1Char('?') || c == QChar(0x2026);
}

bool isClosingBracket(QChar c)
{
    return c == QLatin1Char(')') || c == QLatin1Char(']');
}

// Without trailing blanks and the closing marks before them.
QString withoutClosingMarks(const QString &text)
{
    QString result = text.trimmed();
    while (!result.isEmpty() && isClosingMark(result.back()))
        result.chop(1);
    return result.trimmed();
}

} // namespace

QString SpokenText::format(const QString &format, const QStringList &args)
{
    QString result;
    result.reserve(format.size());
    for (qsizetype i = 0; i < format.size(); ++i) {
        qsizetype end = i + 1;
        // Takes at most two digits, so "%123" is argument 12 followed by a plain "3".
        while (format.at(i) == QLatin1Char('%') && end < format.size() && end - i <= 2 && format.at(end).isDigit())
            ++end;
        const qsizetype number = end > i + 1 ? format.mid(i + 1, end - i - 1).toLongLong() : 0;
        // A lone "%" or a number without an argument is copied as it stands: with two arguments,
        // "%5" stays "%5".
        if (number < 1 || number > args.size()) {
            result += format.at(i);
            continue;
        }
        const QString &arg = args.at(number - 1);
        // A closing bracket may stand between ("file %1 (%2). The file…").
        qsizetype next = end;
        while (next < format.size() && isClosingBracket(format.at(next)))
            ++next;
        const bool fullStopFollows = next < format.size() && format.at(next) == QLatin1Char('.');
        // "Not sent: %1. Retry" with "Timed out." gives "Not sent: Timed out. Retry". The argument
        // is not scanned again, so a "%1" inside it stays.
        result += fullStopFollows ? withoutClosingMarks(arg) : arg;
        i = end - 1;
    }
    return result;
}

QString SpokenText::joined(const QStringList &texts)
{
    QStringList said;
    for (const QString &text : texts)
        if (!text.trimmed().isEmpty())
            said.append(text);
    for (qsizetype i = 0; i + 1 < said.size(); ++i) {
        const QString trimmed = said.at(i).trimmed();
        // back() needs a character, which the filter above guarantees. "Sent" and "Bye" become
        // "Sent. Bye".
        said[i] = isClosingMark(trimmed.back()) ? trimmed : trimmed + QLatin1Char('.');
    }
    return said.join(QLatin1Char(' '));
}
