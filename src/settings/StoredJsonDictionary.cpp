/*
 * Stores a dictionary as compact JSON under one user-defaults key. Reading and writing share one
 * parser, so the bytes that read() rejects are exactly those that write() hands over for keeping
 * before it replaces them.
 */
#include "settings/StoredJsonDictionary.h"

#include "settings/UnreadableStoredValue.h"
#include "platform/UserDefaults.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace {

std::optional<QJsonObject> parse(const QByteArray &data, QString *error = nullptr)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = parseError.errorString();
        return std::nullopt;
    }
    // Valid JSON is not enough: the text [1,2] parses but is an array, so it is refused.
    if (!document.isObject()) {
        if (error)
            *error = QStringLiteral("not a dictionary");
        return std::nullopt;
    }
    return document.object();
}

} // namespace

StoredJsonDictionary::StoredJsonDictionary(UserDefaults &defaults, QString key)
    : m_defaults(defaults)
    , m_key(std::move(key))
{
}

std::optional<QJsonObject> StoredJsonDictionary::read() const
{
    const auto data = m_defaults.data(m_key);
    if (!data)
        return std::nullopt;
    return parse(*data);
}

QJsonObject StoredJsonDictionary::readForUpdate() const
{
    // An unreadable entry also starts empty here; its old bytes stay in place until write() runs.
    return read().value_or(QJsonObject());
}

void StoredJsonDictionary::write(const QJsonObject &dictionary)
{
    // The entry is parsed again on every write, so no earlier read() is needed for the backup.
    if (const auto data = m_defaults.data(m_key)) {
        QString error;
        if (!parse(*data, &error))
            UnreadableStoredValue::keep(m_defaults, m_key, *data, error);
    }
    m_defaults.setData(m_key, QJsonDocument(dictionary).toJson(QJsonDocument::Compact));
}
