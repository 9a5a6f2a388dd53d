/*
 * Moves text between QString and the SDK's fixed char fields, shortening long text between
 * characters.
 */
#include "session/TeamTalkText.h"

#include <cstring>

namespace TeamTalkText {

QByteArray prefixAtCodePoint(const QByteArray &utf8, int maxLength)
{
    if (utf8.size() <= maxLength)
        return utf8;
    // A negative limit counts as 0. With "aé" (61 C3 A9) and a limit of 2, the byte at 2 is the
    // continuation A9, so cut goes back to 1 and "a" remains.
    int cut = qMax(0, maxLength);
    // Continuation bytes are 10xxxxxx: step back to the start of their character.
    while (cut > 0 && (static_cast<unsigned char>(utf8.at(cut)) & 0xC0) == 0x80)
        --cut;
    return utf8.left(cut);
}

void copy(const QString &text, char *field)
{
    const QByteArray bytes = prefixAtCodePoint(text.toUtf8(), maxBytes);
    std::memcpy(field, bytes.constData(), static_cast<size_t>(bytes.size()));
    field[bytes.size()] = '\0';
}

void assign(const QString &text, char *field)
{
    std::memset(field, 0, fieldSize);
    copy(text, field);
}

QByteArray readBytes(const char *field)
{
    return QByteArray(field, static_cast<qsizetype>(strnlen(field, fieldSize)));
}

QString read(const char *field)
{
    return QString::fromUtf8(readBytes(field));
}

} // namespace TeamTalkText
