#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>

// Texts of the C records: fixed arrays of NUL-terminated UTF-8.
class FixedText
{
public:
    // Writes at most size - 1 bytes, never splitting a code point, then a NUL;
    // bytes after the NUL are zeroed so that records compare cleanly.
    static void write(char *dest, std::size_t size, const QString &text);
    static void writeUtf8(char *dest, std::size_t size, const QByteArray &utf8);

    // Reads up to the first NUL or the end of the array. A character cut
    // short at the end is left out; a malformed sequence elsewhere becomes
    // U+FFFD rather than failing.
    static QString read(const char *src, std::size_t size);
    // A caller's zero-terminated argument; null reads as empty.
    static QString fromArgument(const char *text);

    template <std::size_t N>
    static void write(char (&dest)[N], const QString &text) { write(dest, N, text); }
    template <std::size_t N>
    static QString read(const char (&src)[N]) { return read(src, N); }
};
