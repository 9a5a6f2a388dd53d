#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstddef>
#include <cstdint>

// Splits fuzz input into a few small numbers and texts. The first byte holds
// flags, the next four two 16-bit numbers, the rest texts separated by 0xFF.
// With flag 0x80 the texts are UTF-16 (lone surrogates and all), otherwise
// UTF-8.
struct FuzzFields
{
    quint8 flags = 0;
    int first = 0;
    int second = 0;
    QList<QString> texts;

    FuzzFields(const uint8_t *data, size_t size)
    {
        const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
        flags = size > 0 ? quint8(bytes[0]) : 0;
        if (size >= 5) {
            first = (quint8(bytes[1]) << 8) | quint8(bytes[2]);
            second = (quint8(bytes[3]) << 8) | quint8(bytes[4]);
        }
        for (const QByteArray &piece : bytes.mid(5).split('\xff')) {
            if (flags & 0x80)
                texts.append(QString(reinterpret_cast<const QChar *>(piece.constData()), piece.size() / 2));
            else
                texts.append(QString::fromUtf8(piece));
        }
    }

    QString text(qsizetype i) const { return texts.value(i); }
};
