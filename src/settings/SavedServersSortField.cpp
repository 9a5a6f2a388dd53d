/*
 * Converts a sort field to its stored text and back. The way back tries the listed fields through
 * the forward conversion, so each text is spelled once; a new field needs both a switch case and a
 * list entry to be read again.
 */
#include "settings/SavedServersSortField.h"

QString rawValue(SavedServersSortField field)
{
    switch (field) {
    case SavedServersSortField::manual:
        return QStringLiteral("manual");
    case SavedServersSortField::name:
        return QStringLiteral("name");
    case SavedServersSortField::host:
        return QStringLiteral("host");
    case SavedServersSortField::tcpPort:
        return QStringLiteral("tcpPort");
    case SavedServersSortField::udpPort:
        return QStringLiteral("udpPort");
    }
    return {};
}

std::optional<SavedServersSortField> savedServersSortFieldFromRawValue(const QString &text)
{
    for (SavedServersSortField field : allSavedServersSortFields()) {
        if (rawValue(field) == text)
            return field;
    }
    return std::nullopt;
}

const QList<SavedServersSortField> &allSavedServersSortFields()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QList<SavedServersSortField> all{
        SavedServersSortField::manual, SavedServersSortField::name, SavedServersSortField::host,
        SavedServersSortField::tcpPort, SavedServersSortField::udpPort};
    return all;
}
