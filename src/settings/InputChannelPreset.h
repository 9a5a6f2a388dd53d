#pragma once

#include <QHashFunctions>
#include <QJsonObject>
#include <QString>
#include <optional>

// Which channels of the input device make up the microphone signal. Channels
// count from 1. Whether a preset fits a device is the audio engine's concern.
class InputChannelPreset
{
public:
    // Stored as "auto", "mono", "stereoPair", "monoMix"; `auto` is a C++
    // keyword, so the first case is called `automatic` here.
    enum class Kind { automatic, mono, stereoPair, monoMix };

    InputChannelPreset() = default;

    static InputChannelPreset automatic() { return {}; }
    static InputChannelPreset mono(int channel) { return {Kind::mono, channel, 0}; }
    static InputChannelPreset stereoPair(int first, int second) { return {Kind::stereoPair, first, second}; }
    static InputChannelPreset monoMix(int first, int second) { return {Kind::monoMix, first, second}; }

    Kind kind() const { return m_kind; }
    // The channel of `mono`, the first channel of a pair; 0 for `automatic`.
    int first() const { return m_first; }
    // The second channel of a pair; 0 otherwise.
    int second() const { return m_second; }

    bool operator==(const InputChannelPreset &) const = default;

    // "auto", "mono:3", "stereo:1:2", "mix:3:4".
    QString identifier() const;

    // {"kind": ..., "first": ..., "second": ...} with only the numbers the kind has.
    QJsonObject toJson() const;
    // "kind" is required and must be one of the four; the numbers the kind
    // needs are required integers; the others are ignored.
    static std::optional<InputChannelPreset> fromJson(const QJsonObject &object,
                                                      QString *error = nullptr);

    static QString kindRawValue(Kind kind);
    static std::optional<Kind> kindFromRawValue(const QString &text);

private:
    InputChannelPreset(Kind kind, int first, int second)
        : m_kind(kind), m_first(first), m_second(second)
    {
    }

    Kind m_kind = Kind::automatic;
    int m_first = 0;
    int m_second = 0;
};

inline size_t qHash(const InputChannelPreset &preset, size_t seed = 0) noexcept
{
    return qHashMulti(seed, static_cast<int>(preset.kind()), preset.first(), preset.second());
}
