/*
 * Builds the list in display order as a new list, leaving the store's own untouched. Manual order
 * is a copy, reversed when descending; any other field sorts row positions by one comparison and
 * then copies the records out in that order.
 */
#include "ui/main/SavedServersDisplayOrder.h"

#include <QCollator>
#include <algorithm>
#include <numeric>

QList<SavedServerRecord> SavedServersDisplayOrder::sorted(const QList<SavedServerRecord> &storeOrder,
                                                          const SavedServersSortPreferences &sort)
{
    if (sort.field == SavedServersSortField::manual) {
        QList<SavedServerRecord> records = storeOrder;
        if (!sort.ascending)
            std::reverse(records.begin(), records.end());
        return records;
    }

    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The sign is for ascending order whatever the preference says; the sort below turns it round.
    const auto compareKeys = [&](const SavedServerRecord &a, const SavedServerRecord &b) -> int {
        switch (sort.field) {
        case SavedServersSortField::name:
            return collator.compare(a.name, b.name);
        case SavedServersSortField::host:
            return collator.compare(a.host, b.host);
        case SavedServersSortField::tcpPort:
            // Each test counts as 0 or 1: 10333 against 10334 gives 0 - 1 = -1, and equal ports
            // give 0.
            return (a.tcpPort > b.tcpPort) - (a.tcpPort < b.tcpPort);
        case SavedServersSortField::udpPort:
            return (a.udpPort > b.udpPort) - (a.udpPort < b.udpPort);
        case SavedServersSortField::manual:
            break;
        }
        return 0;
    };

    // Positions in the store break ties, so equal keys never swap places,
    // descending included.
    QList<qsizetype> positions(storeOrder.size());
    std::iota(positions.begin(), positions.end(), 0);
    std::stable_sort(positions.begin(), positions.end(), [&](qsizetype left, qsizetype right) {
        const int order = compareKeys(storeOrder.at(left), storeOrder.at(right));
        if (order == 0)
            return left < right;
        // Descending flips the test rather than the finished list, which would also turn round the
        // ties.
        return sort.ascending ? order < 0 : order > 0;
    });

    QList<SavedServerRecord> records;
    records.reserve(storeOrder.size());
    for (const qsizetype position : std::as_const(positions))
        records.append(storeOrder.at(position));
    return records;
}
