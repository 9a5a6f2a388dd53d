#pragma once

#include <cstring>

// An SDK record with every byte zero, as the SDK expects records it fills or
// reads: texts empty, counts 0, no stray bytes after a text's end.
template<typename Record>
Record zeroedRecord()
{
    Record record;
    std::memset(static_cast<void *>(&record), 0, sizeof record);
    return record;
}
