#pragma once

#include <QList>
#include <QString>
#include <utility>

// The text by which the screen reader names a table row: the first value as
// it stands, then each further non-empty value after its column's title, so
// that a row reads "song.ogg, Size: 1.0 Mo, Uploader: bob".
class AccessibleRowText
{
public:
    // Pairs of column title and value, in column order.
    static QString join(const QList<std::pair<QString, QString>> &columns);
};
