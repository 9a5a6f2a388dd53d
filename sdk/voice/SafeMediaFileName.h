#pragma once

#include <QString>

namespace voice {

// Turns a user's name into a file name that stays inside a chosen folder on
// every desktop system.
class SafeMediaFileName
{
public:
    static constexpr int kMaxBaseNameBytes = 180; // room for a prefix and an extension within 255

    // One path component: separators, control and reserved characters become
    // "_", leading and trailing dots and spaces go, device names such as "con"
    // gain a "_", and the UTF-8 length is capped. fallback when nothing is left.
    static QString baseName(const QString &name, const QString &fallback = QStringLiteral("user"));
    // folder/<safe base name><suffix><extension>; empty when the result would
    // not lie directly inside folder. The suffix (such as " (2)", which keeps
    // two files of one name apart) is kept whole: it must be safe already.
    static QString filePath(const QString &folder, const QString &name, const QString &extension,
                            const QString &suffix = QString());
};

} // namespace voice
