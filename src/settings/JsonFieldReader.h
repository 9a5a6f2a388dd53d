#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <optional>

// Reads the keys of one stored JSON object. An absent key and a key holding
// null both read as none; a present value of another JSON type is an error.
// After the first error every read gives none and ok() stays false, so a
// reader can read all its keys and test once at the end.
class JsonFieldReader
{
public:
    explicit JsonFieldReader(QJsonObject object);

    // The key holds a value other than null.
    bool has(const QString &key) const;

    std::optional<bool> boolean(const QString &key);
    // A whole number within qint64; a fraction is the wrong type.
    std::optional<qint64> integer(const QString &key);
    std::optional<double> number(const QString &key);
    std::optional<QString> string(const QString &key);
    std::optional<QJsonObject> object(const QString &key);
    std::optional<QJsonArray> array(const QString &key);

    // Records an error found by the caller (a required key missing, a text
    // outside its list); the first error is kept.
    void fail(const QString &reason);

    bool ok() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }

    // Copies the error to an optional out-parameter; returns ok().
    bool report(QString *error) const;

    // Helpers for values that stand outside an object (array elements).
    static std::optional<qint64> wholeNumber(const QJsonValue &value);

private:
    std::optional<QJsonValue> present(const QString &key) const;
    void wrongType(const QString &key, const char *expected);

    QJsonObject m_object;
    QString m_error;
};
