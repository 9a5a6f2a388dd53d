/*
 * Checks number text character by character before converting it, and builds the port check on the
 * integer check.
 */
#include "settings/StrictNumberText.h"

namespace StrictNumberText {

std::optional<qint64> integer(const QString &text)
{
    const qsizetype start = (text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-'))) ? 1 : 0;
    if (start == text.size())
        return std::nullopt;
    // Needed because toLongLong() alone would accept surrounding spaces.
    for (qsizetype i = start; i < text.size(); ++i) {
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    // Out of 64-bit range fails to convert.
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<int> port(const QString &text)
{
    // "+80" gives 80, while "0", "65536" and "80a" give none.
    const auto value = integer(text);
    if (!value || *value < 1 || *value > 65535)
        return std::nullopt;
    return int(*value);
}

} // namespace StrictNumberText
