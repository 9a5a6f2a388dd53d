/*
 * Builds the path of a media file from a name that may hold anything. baseName() turns the name
 * into a single path component by replacing, trimming and shortening, then steps around device
 * names. filePath() joins it with the folder, suffix and extension and gives an empty string when
 * the result does not lie directly in that folder.
 */
#include "voice/SafeMediaFileName.h"

#include <QDir>
#include <QFileInfo>

namespace voice {

namespace {

bool isReservedDeviceName(const QString &name)
{
    // Windows refuses these with any extension.
    const QString stem = name.section(QLatin1Char('.'), 0, 0).trimmed().toLower();
    static const QStringList kNames{QStringLiteral("con"), QStringLiteral("prn"), QStringLiteral("aux"),
                                    QStringLiteral("nul")};
    if (kNames.contains(stem))
        return true;
    // com1 to com9 and lpt1 to lpt9 match; com0 and com10 do not.
    return stem.size() == 4 && (stem.startsWith(QLatin1String("com")) || stem.startsWith(QLatin1String("lpt")))
        && stem[3] >= QLatin1Char('1') && stem[3] <= QLatin1Char('9');
}

QString trimDotsAndSpaces(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto strip = [](QChar c) { return c == QLatin1Char('.') || c.isSpace(); };
    while (begin < end && strip(text[begin]))
        ++begin;
    while (end > begin && strip(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// Cuts at a code point boundary so no surrogate pair is split.
QString capUtf8(const QString &text, int maxBytes)
{
    QString out;
    int bytes = 0;
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair is taken as one character of four UTF-8 bytes, so with three bytes left
        // it is dropped whole.
        const qsizetype step = (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2 : 1;
        const QString character = text.mid(i, step);
        const int characterBytes = int(character.toUtf8().size());
        if (bytes + characterBytes > maxBytes)
            break;
        out += character;
        bytes += characterBytes;
        i += step;
    }
    return out;
}

} // namespace

QString SafeMediaFileName::baseName(const QString &name, const QString &fallback)
{
    static const QString kReserved = QStringLiteral("/\\:*?\"<>|");
    QString cleaned;
    cleaned.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        const bool lone = (c.isHighSurrogate() && !(i + 1 < name.size() && name[i + 1].isLowSurrogate()))
                       || (c.isLowSurrogate() && !(i > 0 && name[i - 1].isHighSurrogate()));
        // Each refused code unit becomes one underscore: "a/b" turns into "a_b". A surrogate
        // without its partner has no valid UTF-8 form.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || kReserved.contains(c) || lone
            || c.category() == QChar::Other_Control)
            cleaned += QLatin1Char('_');
        else
            cleaned += c;
    }
    // Trimmed first so that leading dots and spaces do not use up the byte limit, and again
    // because the cut can leave a dot or space at the end.
    cleaned = trimDotsAndSpaces(capUtf8(trimDotsAndSpaces(cleaned), kMaxBaseNameBytes));
    // A name of nothing but dots and spaces ends here; the fallback is returned as given.
    if (cleaned.isEmpty())
        return fallback;
    // Tested after trimming, which can bring such a name out: " con." becomes "con", then "_con".
    if (isReservedDeviceName(cleaned))
        cleaned.prepend(QLatin1Char('_'));
    return cleaned;
}

QString SafeMediaFileName::filePath(const QString &folder, const QString &name, const QString &extension,
                                    const QString &suffix)
{
    // "wav" and ".wav" both give ".wav"; a lone dot falls back to it as well.
    const QString safeExtension = extension.isEmpty() ? QString() : QLatin1Char('.') + baseName(extension.mid(extension.startsWith(QLatin1Char('.')) ? 1 : 0), QStringLiteral("wav"));
    const QString dir = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QString path = QDir::cleanPath(dir + QLatin1Char('/') + baseName(name) + suffix + safeExtension);
    // The suffix is joined as it came, so a slash in it can move the file: "/a" would make the
    // name a folder. Both sides are absolute and cleaned, so they compare as text.
    if (QFileInfo(path).absolutePath() != dir)
        return QString();
    return path;
}

} // namespace voice
