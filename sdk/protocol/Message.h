#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <optional>
#include <variant>

namespace protocol {

// A field value on the wire: integer, string or integer list.
using Value = std::variant<qint64, QString, QList<qint64>>;

struct Field
{
    QByteArray key;
    Value value;

    bool operator==(const Field &) const = default;
};

class MessageParser;

// One protocol line: a name and its fields in order. Getters return the
// default when the key is missing or holds another type, so that older and
// newer peers can talk to each other.
class Message
{
public:
    // More fields than any record has, with room for newer peers; a line with
    // more is refused, so that no peer can make a line cost much to read.
    static constexpr qsizetype kMaxFields = 256;

    enum class ParseError { None, Malformed, TooManyFields };

    Message() = default;
    explicit Message(QByteArray name);

    const QByteArray &name() const { return m_name; }
    const QList<Field> &fields() const { return m_fields; }

    bool has(QByteArrayView key) const;
    const Value *value(QByteArrayView key) const;
    qint64 integer(QByteArrayView key, qint64 defaultValue = 0) const;
    bool boolean(QByteArrayView key, bool defaultValue = false) const;
    QString string(QByteArrayView key, const QString &defaultValue = {}) const;
    QList<qint64> integers(QByteArrayView key) const;

    // Setting a key that is already present replaces its value in place.
    Message &setInteger(QByteArrayView key, qint64 value);
    Message &setBoolean(QByteArrayView key, bool value);
    Message &setString(QByteArrayView key, const QString &value);
    Message &setIntegers(QByteArrayView key, const QList<qint64> &values);
    Message &set(QByteArrayView key, Value value);
    Message &remove(QByteArrayView key);

    // The line including its terminating "\n".
    QByteArray serialize() const;

    // Parses one line given without its "\n", in time linear in its length.
    // On failure returns none and, when asked, a short English reason and its kind.
    static std::optional<Message> parse(QByteArrayView line, QString *error = nullptr, ParseError *kind = nullptr);

    static bool isValidName(QByteArrayView name);

    // A string value of the parsed line was not valid UTF-8 (it reads with
    // replacement characters); a server refuses such a command.
    bool hasInvalidText() const { return m_invalidText; }

    bool operator==(const Message &other) const { return m_name == other.m_name && m_fields == other.m_fields; }

private:
    friend class MessageParser;

    QByteArray m_name;
    QList<Field> m_fields;
    bool m_invalidText = false;
};

} // namespace protocol
