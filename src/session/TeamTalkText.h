#pragma once

#include <QByteArray>
#include <QString>

// The SDK's fixed text fields: 512 bytes of NUL-terminated UTF-8.
namespace TeamTalkText {
constexpr int fieldSize = 512;
constexpr int maxBytes = fieldSize - 1;

// The longest prefix of utf8 of at most maxLength bytes that does not end inside
// a multi-byte character.
QByteArray prefixAtCodePoint(const QByteArray &utf8, int maxLength);
// Writes at most 511 bytes of text, cut on a code-point boundary, and a NUL.
// Bytes after the NUL are left as they are (callers zero the field first).
void copy(const QString &text, char *field);
// Clears the whole field, then copies text into it.
void assign(const QString &text, char *field);
// Reads up to the first NUL, never past the field.
QByteArray readBytes(const char *field);
QString read(const char *field);
}
