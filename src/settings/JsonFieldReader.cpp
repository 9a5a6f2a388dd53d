/*
 * Turns the members of one JSON object into optionals of the wanted type and remembers the first
 * thing that went wrong. The typed getters look their key up through present(), give none when an
 * error is already held or the value is missing, and record a mismatch through wrongType() and
 * fail(). The error text is the only state that changes, and ok() tests whether it is empty, so a
 * caller needs ok() or report() to tell an absent key from a bad one.
 */
#include "settings/JsonFieldReader.h"

#include <QJsonValue>

JsonFieldReader::JsonFieldReader(QJsonObject object)
    : m_object(std::move(object))
{
}

// Looks at the object alone, so it still answers after an error, unlike the typed getters.
bool JsonFieldReader::has(const QString &key) const
{
    return present(key).has_value();
}

std::optional<QJsonValue> JsonFieldReader::present(const QString &key) const
{
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return value;
}

void JsonFieldReader::wrongType(const QString &key, const char *expected)
{
    fail(QStringLiteral("\"%1\" is not %2").arg(key, QLatin1String(expected)));
}

void JsonFieldReader::fail(const QString &reason)
{
    // An empty reason is replaced because ok() takes an empty m_error for success; the failure
    // would otherwise go unnoticed.
    if (m_error.isEmpty())
        m_error = reason.isEmpty() ? QStringLiteral("unreadable value") : reason;
}

bool JsonFieldReader::report(QString *error) const
{
    // On success the caller's text is left as it was, not cleared.
    if (error && !ok())
        *error = m_error;
    return ok();
}

std::optional<qint64> JsonFieldReader::wholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    // toInteger() falls back to its default for fractions and out-of-range
    // numbers; two different defaults tell those apart from a real value.
    const qint64 a = value.toInteger(0);
    // For 2.5 the two calls give 0 and 1, so the result is none; for a stored 0 both give 0, which
    // is accepted.
    const qint64 b = value.toInteger(1);
    if (a != b)
        return std::nullopt;
    return a;
}

std::optional<bool> JsonFieldReader::boolean(const QString &key)
{
    const auto value = present(key);
    if (!ok() || !value)
        return std::nullopt;
    if (!value->isBool()) {
        wrongType(key, "a boolean");
        return std::nullopt;
    }
    return value->toBool();
}

std::optional<qint64> JsonFieldReader::integer(const QString &key)
{
    const auto value = present(key);
    if (!ok() || !value)
        return std::nullopt;
    // A text and a fraction such as 1.5 both come back as none here and share one message.
    const auto number = wholeNumber(*value);
    if (!number)
        wrongType(key, "an integer");
    return number;
}

std::optional<double> JsonFieldReader::number(const QString &key)
{
    const auto value = present(key);
    if (!ok() || !value)
        return std::nullopt;
    if (!value->isDouble()) {
        wrongType(key, "a number");
        return std::nullopt;
    }
    return value->toDouble();
}

std::optional<QString> JsonFieldReader::string(const QString &key)
{
    const auto value = present(key);
    if (!ok() || !value)
        return std::nullopt;
    if (!value->isString()) {
        wrongType(key, "a text");
        return std::nullopt;
    }
    return value->toString();
}

std::optional<QJsonObject> JsonFieldReader::object(const QString &key)
{
    const auto value = present(key);
    if (!ok() || !value)
        return std::nullopt;
    if (!value->isObject()) {
        wrongType(key, "an object");
        return std::nullopt;
    }
    return value->toObject();
}

std::optional<QJsonArray> JsonFieldReader::array(const QString &key)
{
    const auto value = present(key);
    if (!ok() || !value)
        return std::nullopt;
    if (!value->isArray()) {
        wrongType(key, "an array");
        return std::nullopt;
    }
    return value->toArray();
}
