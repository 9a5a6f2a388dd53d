#pragma once

#include <QString>
#include <optional>

// Numbers read from text that came from outside (server files, links, the
// official client's configuration): an optional sign and ASCII digits only,
// never wrapping.
namespace StrictNumberText {

// The value when the text is an optional sign followed by ASCII digits within
// 64 bits; none otherwise.
std::optional<qint64> integer(const QString &text);

// The port when the text is a whole number in 1...65535; none otherwise, so an
// out-of-range port counts like one that is not a number.
std::optional<int> port(const QString &text);

} // namespace StrictNumberText
