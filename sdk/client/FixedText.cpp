#include "client/FixedText.h"

#include <QStringDecoder>

#include <cstring>

void FixedText::writeUtf8(char *dest, std::size_t size, const QByteArray &utf8)
{
    if (!dest || size == 0)
        return;
    std::size_t length = std::min<std::size_t>(std::size_t(utf8.size()), size - 1);
    if (length < std::size_t(utf8.size())) {
        // Step back over continuation bytes so the cut falls before a lead byte.
        while (length > 0 && (uchar(utf8[qsizetype(length)]) & 0xC0) == 0x80)
            --length;
    }
    // A NUL inside the text would end it early anyway; keep the copy honest.
    const qsizetype nul = utf8.left(qsizetype(length)).indexOf('\0');
    if (nul >= 0)
        length = std::size_t(nul);
    std::memcpy(dest, utf8.constData(), length);
    std::memset(dest + length, 0, size - length);
}

void FixedText::write(char *dest, std::size_t size, const QString &text)
{
    writeUtf8(dest, size, text.toUtf8());
}

QString FixedText::read(const char *src, std::size_t size)
{
    if (!src)
        return {};
    const void *end = std::memchr(src, 0, size);
    const std::size_t length = end ? std::size_t(static_cast<const char *>(end) - src) : size;
    // A caller may cut a text at the field's end inside a character. The
    // decoder keeps such an unfinished last character back instead of making
    // each of its bytes a U+FFFD, which would both garble the text and push
    // it past the limit that the server holds every text to.
    QStringDecoder decoder(QStringDecoder::Utf8);
    return decoder.decode(QByteArrayView(src, qsizetype(length)));
}

QString FixedText::fromArgument(const char *text)
{
    return text ? QString::fromUtf8(text) : QString();
}
