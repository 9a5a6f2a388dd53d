#pragma once

// How much audio a recording file on disk would play, read the way a player
// reads it: a WAV file by its header, an Ogg Opus file by its whole pages.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <array>
#include <cstdint>

namespace recorded {

inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Seconds the header says the file holds; -1 without a readable header or
// when the header claims more than the file has.
inline double waveSeconds(const QByteArray &file)
{
    if (file.size() < 44 || !file.startsWith("RIFF") || file.mid(8, 8) != "WAVEfmt " || file.mid(36, 4) != "data")
        return -1;
    const quint32 byteRate = qFromLittleEndian<quint32>(file.constData() + 28);
    const quint32 dataBytes = qFromLittleEndian<quint32>(file.constData() + 40);
    if (byteRate == 0 || 44 + qint64(dataBytes) > file.size())
        return -1;
    return double(dataBytes) / byteRate;
}

inline std::uint32_t oggCrc(const char *data, qsizetype size)
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t r = i << 24;
            for (int bit = 0; bit < 8; ++bit)
                r = (r & 0x80000000u) ? (r << 1) ^ 0x04c11db7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    std::uint32_t crc = 0;
    for (qsizetype i = 0; i < size; ++i)
        crc = (crc << 8) ^ table[((crc >> 24) ^ std::uint8_t(data[i])) & 0xff];
    return crc;
}

// Seconds of audio up to the end of the last whole page whose checksum holds,
// less the stream's pre-skip; -1 when the file does not begin with an Opus
// stream's header page.
inline double oggOpusSeconds(const QByteArray &file)
{
    qsizetype at = 0;
    qint64 granule = -1;
    int preSkip = -1;
    while (at + 27 <= file.size() && file.mid(at, 4) == "OggS") {
        const int segments = std::uint8_t(file[at + 26]);
        if (at + 27 + segments > file.size())
            break;
        qsizetype body = 0;
        for (int i = 0; i < segments; ++i)
            body += std::uint8_t(file[at + 27 + i]);
        const qsizetype size = 27 + segments + body;
        if (at + size > file.size())
            break;
        QByteArray page = file.mid(at, size);
        const std::uint32_t stored = qFromLittleEndian<quint32>(page.constData() + 22);
        page.replace(22, 4, QByteArray(4, '\0'));
        if (oggCrc(page.constData(), page.size()) != stored)
            break;
        if (preSkip < 0) {
            const QByteArray head = page.mid(27 + segments);
            if (!head.startsWith("OpusHead") || head.size() < 12)
                return -1;
            preSkip = qFromLittleEndian<quint16>(head.constData() + 10);
        }
        const qint64 pageGranule = qFromLittleEndian<qint64>(page.constData() + 6);
        if (pageGranule >= 0)
            granule = std::max(granule, pageGranule);
        at += size;
    }
    if (preSkip < 0)
        return -1;
    return granule <= preSkip ? 0.0 : double(granule - preSkip) / 48000.0;
}

} // namespace recorded
