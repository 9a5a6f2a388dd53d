#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <optional>

// The column by which the saved-servers list is sorted.
enum class SavedServersSortField { manual, name, host, tcpPort, udpPort };

// The stored text: the case name.
QString rawValue(SavedServersSortField field);
// The field whose stored text is exactly the text (letter case counts), else none.
std::optional<SavedServersSortField> savedServersSortFieldFromRawValue(const QString &text);
const QList<SavedServersSortField> &allSavedServersSortFields();

inline size_t qHash(SavedServersSortField field, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(field), seed);
}
