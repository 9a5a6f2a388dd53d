#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtEndian>
#include <utility>

// Writes binary property lists ("bplist00") object by object, so that tests
// and fuzz seeds can hold what libplist itself would never write: NUL inside
// text, nesting 100,000 deep, objects shared many times over, cycles.
// Objects are numbered in the order they are added; references may name
// objects added later.
class BinaryPlistBuilder
{
public:
    int ascii(const QByteArray &text) { return add(marker(0x5, text.size()) + text); }

    int data(const QByteArray &bytes) { return add(marker(0x4, bytes.size()) + bytes); }

    int utf16(const QString &text)
    {
        QByteArray bytes = marker(0x6, text.size());
        for (const QChar c : text) {
            bytes.append(char(c.unicode() >> 8));
            bytes.append(char(c.unicode() & 0xFF));
        }
        return add(bytes);
    }

    int integer(quint32 value)
    {
        QByteArray bytes(1, char(0x12));
        bytes.append(bigEndian(value));
        return add(bytes);
    }

    int array(const QList<int> &references)
    {
        QByteArray bytes = marker(0xA, references.size());
        for (const int reference : references)
            bytes.append(bigEndian(quint32(reference)));
        return add(bytes);
    }

    int dictionary(const QList<std::pair<int, int>> &entries)
    {
        QByteArray bytes = marker(0xD, entries.size());
        for (const auto &entry : entries)
            bytes.append(bigEndian(quint32(entry.first)));
        for (const auto &entry : entries)
            bytes.append(bigEndian(quint32(entry.second)));
        return add(bytes);
    }

    // A dictionary of text keys and ASCII text values.
    int textDictionary(const QList<std::pair<QByteArray, QByteArray>> &entries)
    {
        QList<std::pair<int, int>> references;
        for (const auto &[key, value] : entries)
            references.append({ascii(key), ascii(value)});
        return dictionary(references);
    }

    int count() const { return int(m_objects.size()); }

    // One server entry beside arrays that each name the next one twice,
    // `levels` deep: a file of a few hundred bytes that libplist would expand
    // to 2^levels objects.
    static QByteArray serverBesideSharedArrays(int levels)
    {
        BinaryPlistBuilder b;
        for (int i = 0; i < levels; ++i)
            b.array({i + 1, i + 1});
        b.ascii("leaf");
        const int host = b.ascii("shared.example");
        return b.build(b.dictionary({{b.ascii("serverentries/0_hostaddr"), host}, {b.ascii("wide"), 0}}));
    }

    QByteArray build(int top) const
    {
        QByteArray data("bplist00");
        QList<quint32> offsets;
        for (const QByteArray &object : m_objects) {
            offsets.append(quint32(data.size()));
            data.append(object);
        }
        const quint64 tableOffset = quint64(data.size());
        for (const quint32 offset : offsets)
            data.append(bigEndian(offset));
        data.append(QByteArray(6, '\0'));
        data.append(char(4)); // offset size
        data.append(char(4)); // reference size
        data.append(bigEndian64(quint64(m_objects.size())));
        data.append(bigEndian64(quint64(top)));
        data.append(bigEndian64(tableOffset));
        return data;
    }

private:
    static QByteArray bigEndian(quint32 value)
    {
        QByteArray bytes(4, '\0');
        qToBigEndian(value, bytes.data());
        return bytes;
    }

    static QByteArray bigEndian64(quint64 value)
    {
        QByteArray bytes(8, '\0');
        qToBigEndian(value, bytes.data());
        return bytes;
    }

    static QByteArray marker(int type, qsizetype count)
    {
        if (count < 15)
            return QByteArray(1, char((type << 4) | int(count)));
        QByteArray bytes(1, char((type << 4) | 0xF));
        bytes.append(char(0x12));
        bytes.append(bigEndian(quint32(count)));
        return bytes;
    }

    int add(const QByteArray &object)
    {
        m_objects.append(object);
        return int(m_objects.size()) - 1;
    }

    QList<QByteArray> m_objects;
};
