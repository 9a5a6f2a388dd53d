#pragma once

#include <QList>

// Appends value and drops the oldest entries beyond limit.
template<typename T>
void appendBounded(QList<T> &list, const T &value, int limit)
{
    list.append(value);
    if (list.size() > limit)
        list.remove(0, list.size() - limit);
}
