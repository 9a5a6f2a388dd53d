#pragma once

#include "TeamTalkSdk.h"

#include <QList>
#include <QtGlobal>
#include <cstring>

// The SDK lists records in two calls: one without a buffer for the count, one
// that fills a buffer of that many. get(buffer, &count) makes either call.
// Gives the records filled, or none when either call fails.
template<typename Record, typename Get>
QList<Record> fetchSdkListing(Get get)
{
    INT32 count = 0;
    if (!get(nullptr, &count) || count <= 0)
        return {};
    QList<Record> records(count);
    std::memset(static_cast<void *>(records.data()), 0, sizeof(Record) * size_t(count));
    INT32 filled = count;
    if (!get(records.data(), &filled))
        return {};
    records.resize(qBound(0, filled, count));
    return records;
}
