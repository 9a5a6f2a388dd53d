/*
 * Turns an input channel preset into JSON and back, and into a short identifier. The kind decides
 * which channels are written and which are demanded on reading: none for automatic, the first for
 * mono, both for the other two. In fromJson one reader collects failures from the kind and the
 * channels alike, and they are reported once at the end.
 */
#include "settings/InputChannelPreset.h"

#include "settings/JsonFieldReader.h"

#include <limits>

namespace {

// Reads a channel the kind cannot do without. When it returns none, the reader holds a failure, so
// the caller need not report one.
std::optional<int> requiredChannel(JsonFieldReader &reader, const QString &key)
{
    const auto value = reader.integer(key);
    if (!reader.ok())
        return std::nullopt;
    if (!value) {
        reader.fail(QStringLiteral("preset needs \"%1\"").arg(key));
        return std::nullopt;
    }
    // Checked before the cast, which would otherwise change the value: 2147483648 is refused.
    if (*value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max()) {
        reader.fail(QStringLiteral("\"%1\" is out of range").arg(key));
        return std::nullopt;
    }
    return static_cast<int>(*value);
}

} // namespace

QString InputChannelPreset::kindRawValue(Kind kind)
{
    switch (kind) {
    case Kind::automatic:
        return QStringLiteral("auto");
    case Kind::mono:
        return QStringLiteral("mono");
    case Kind::stereoPair:
        return QStringLiteral("stereoPair");
    case Kind::monoMix:
        return QStringLiteral("monoMix");
    }
    return {};
}

std::optional<InputChannelPreset::Kind> InputChannelPreset::kindFromRawValue(const QString &text)
{
    // A new kind must be listed here too, or its stored text would not read back.
    for (Kind kind : {Kind::automatic, Kind::mono, Kind::stereoPair, Kind::monoMix}) {
        if (kindRawValue(kind) == text)
            return kind;
    }
    return std::nullopt;
}

// The prefixes differ from the stored kind texts: a stereo pair of 1 and 2 gives "stereo:1:2",
// while its JSON kind is "stereoPair".
QString InputChannelPreset::identifier() const
{
    switch (m_kind) {
    case Kind::automatic:
        return QStringLiteral("auto");
    case Kind::mono:
        return QStringLiteral("mono:%1").arg(m_first);
    case Kind::stereoPair:
        return QStringLiteral("stereo:%1:%2").arg(m_first).arg(m_second);
    case Kind::monoMix:
        return QStringLiteral("mix:%1:%2").arg(m_first).arg(m_second);
    }
    return {};
}

QJsonObject InputChannelPreset::toJson() const
{
    QJsonObject object{{QStringLiteral("kind"), kindRawValue(m_kind)}};
    if (m_kind != Kind::automatic)
        object.insert(QStringLiteral("first"), m_first);
    if (m_kind == Kind::stereoPair || m_kind == Kind::monoMix)
        object.insert(QStringLiteral("second"), m_second);
    return object;
}

std::optional<InputChannelPreset> InputChannelPreset::fromJson(const QJsonObject &object,
                                                               QString *error)
{
    JsonFieldReader reader(object);
    const auto kindText = reader.string(QStringLiteral("kind"));
    std::optional<Kind> kind;
    // Skipped after a failed read, so a key of the wrong type is not also reported as missing.
    if (reader.ok()) {
        kind = kindText ? kindFromRawValue(*kindText) : std::nullopt;
        if (!kind)
            reader.fail(kindText ? QStringLiteral("unknown preset kind \"%1\"").arg(*kindText)
                                 : QStringLiteral("preset needs \"kind\""));
    }
    std::optional<InputChannelPreset> result;
    if (kind == Kind::automatic) {
        result = automatic();
    } else if (kind == Kind::mono) {
        if (const auto channel = requiredChannel(reader, QStringLiteral("first")))
            result = mono(*channel);
    } else if (kind) {
        // Only the two kinds with two channels get here.
        const auto first = requiredChannel(reader, QStringLiteral("first"));
        const auto second = requiredChannel(reader, QStringLiteral("second"));
        if (first && second)
            result = InputChannelPreset(*kind, *first, *second);
    }
    if (!reader.report(error))
        return std::nullopt;
    return result;
}
