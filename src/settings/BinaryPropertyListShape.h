#pragma once

#include <QByteArrayView>
#include <QSet>
#include <QString>

// What a binary property list ("bplist00") would make libplist build, read
// from its object table alone, in time linear in the file. libplist 2.2
// recurses once per nesting level (a file nested 100,000 deep overflows the
// stack) and parses an object again for every reference to it (a few shared
// arrays expand to billions of nodes), so outside files are measured first
// and refused when they exceed the given limits.
struct BinaryPropertyListShape
{
    // False when the object table does not hold together (offsets, sizes or
    // references out of range, a reference cycle) or a limit was exceeded.
    bool acceptable = false;
    // Container nesting, the top object counting as 1.
    int depth = 0;
    // Objects and string or data bytes as libplist would build them, shared
    // objects counted once per reference.
    qint64 expandedObjects = 0;
    qint64 expandedBytes = 0;
    // Names of the top dictionary's entries whose text value holds a NUL
    // character: libplist cuts such text short without a word.
    QSet<QString> keysOfValuesHoldingNul;
    // Whether a key of the top dictionary holds a NUL: libplist aborts the
    // program when such a key is read.
    bool topKeyHoldsNul = false;

    struct Limits
    {
        int depth = 64;
        qint64 expandedObjects = 100'000;
        qint64 expandedBytes = 16 * 1024 * 1024;
    };

    static BinaryPropertyListShape measure(QByteArrayView bytes, const Limits &limits);
    static BinaryPropertyListShape measure(QByteArrayView bytes) { return measure(bytes, Limits()); }
};
