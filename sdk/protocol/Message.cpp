/*
 * Turns a protocol line into a Message and a Message back into a line. Parsing runs one cursor
 * over the bytes: a name, then space-separated key=value fields, where the first character of a
 * value selects string, list or integer. Serializing walks the fields in their stored order and
 * escapes strings so that parsing gives the same text back. Keys stay unique on both paths, as
 * parse refuses a repeat and set replaces the old value.
 */
#include "protocol/Message.h"

#include <QSet>
#include <QStringDecoder>

namespace protocol {

namespace {

// Plain ASCII ranges, so the result does not depend on the locale.
bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isNameChar(char c) { return isLower(c) || isDigit(c) || (c >= 'A' && c <= 'Z'); }

// The inverse of takeString: a"b becomes "a\"b". Escaping "\n" is essential, as a raw one would
// end the line early. Working byte by byte cannot split a character, because the bytes of a
// multi-byte UTF-8 sequence are all 0x80 or above and match no case.
void appendEscaped(QByteArray &out, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    out.reserve(out.size() + utf8.size() + 2);
    out.append('"');
    for (const char c : utf8) {
        switch (c) {
        case '\\': out.append("\\\\"); break;
        case '"': out.append("\\\""); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default: out.append(c); break;
        }
    }
    out.append('"');
}

} // namespace

// Parses one line and is used once: m_pos only moves forward, and each take method leaves it just
// after what it read. The line is a view, so its bytes must stay alive until run returns; the
// message gets its own copies.
class MessageParser
{
public:
    explicit MessageParser(QByteArrayView line) : m_line(line) {}

    std::optional<Message> run(QString *error, Message::ParseError *kind)
    {
        // Set first so that every early return already reports Malformed; only the field limit and
        // success change it.
        if (kind)
            *kind = Message::ParseError::Malformed;
        const QByteArrayView name = takeName();
        if (!Message::isValidName(name))
            return fail(error, QStringLiteral("invalid line name"));
        Message message{name.toByteArray()};
        // Holds views into the line, not copies. The lookup replaces a scan of the earlier fields
        // for each new key, which keeps parsing linear.
        QSet<QByteArrayView> keys;
        while (true) {
            if (atEnd())
                break;
            if (m_line[m_pos] != ' ')
                return fail(error, QStringLiteral("expected a space before a field"));
            // Runs of spaces count as one, and trailing spaces are allowed: "ok  id=1 " has the
            // single field id.
            while (!atEnd() && m_line[m_pos] == ' ')
                ++m_pos;
            if (atEnd())
                break;
            // Tested before the next field is read, so 256 fields pass and the start of a 257th
            // fails.
            if (message.m_fields.size() >= Message::kMaxFields) {
                if (kind)
                    *kind = Message::ParseError::TooManyFields;
                return fail(error, QStringLiteral("too many fields"));
            }
            const QByteArrayView key = takeName();
            if (!Message::isValidName(key))
                return fail(error, QStringLiteral("invalid key"));
            if (atEnd() || m_line[m_pos] != '=')
                return fail(error, QStringLiteral("expected '=' after key"));
            ++m_pos;
            if (keys.contains(key))
                return fail(error, QStringLiteral("repeated key"));
            keys.insert(key);
            std::optional<Value> value = takeValue(error);
            if (!value)
                return std::nullopt;
            // Appended directly instead of through set(), since the key is already known to be
            // new.
            message.m_fields.append(Field{key.toByteArray(), std::move(*value)});
        }
        // Copied last, once every string of the line has been decoded.
        message.m_invalidText = m_invalidText;
        if (kind)
            *kind = Message::ParseError::None;
        return message;
    }

private:
    static std::nullopt_t fail(QString *error, const QString &text)
    {
        if (error)
            *error = text;
        return std::nullopt;
    }

    bool atEnd() const { return m_pos >= m_line.size(); }

    // May return an empty view without moving; the callers rely on isValidName to refuse it.
    QByteArrayView takeName()
    {
        const qsizetype start = m_pos;
        while (!atEnd() && isNameChar(m_line[m_pos]))
            ++m_pos;
        return m_line.sliced(start, m_pos - start);
    }

    std::optional<qint64> takeInteger(QString *error)
    {
        const qsizetype start = m_pos;
        if (!atEnd() && m_line[m_pos] == '-')
            ++m_pos;
        const qsizetype digits = m_pos;
        while (!atEnd() && isDigit(m_line[m_pos]))
            ++m_pos;
        // No digits after the optional sign, as in "-", "+5" or an empty list item.
        if (m_pos == digits)
            return fail(error, QStringLiteral("invalid value"));
        bool ok = false;
        // Digits alone do not ensure a fit: 9223372036854775808 is one above the largest qint64
        // and fails here.
        const qint64 v = m_line.sliced(start, m_pos - start).toLongLong(&ok);
        if (!ok)
            return fail(error, QStringLiteral("integer out of range"));
        return v;
    }

    std::optional<Value> takeValue(QString *error)
    {
        if (atEnd())
            return fail(error, QStringLiteral("missing value"));
        const char c = m_line[m_pos];
        if (c == '"')
            return takeString(error);
        if (c == '[') {
            ++m_pos;
            QList<qint64> list;
            if (!atEnd() && m_line[m_pos] == ']') {
                ++m_pos;
                return Value{list};
            }
            while (true) {
                const std::optional<qint64> v = takeInteger(error);
                if (!v)
                    return std::nullopt;
                list.append(*v);
                if (atEnd())
                    return fail(error, QStringLiteral("unterminated list"));
                if (m_line[m_pos] == ']') {
                    ++m_pos;
                    return Value{list};
                }
                if (m_line[m_pos] != ',')
                    return fail(error, QStringLiteral("invalid list"));
                // An integer must follow the comma, so "[1,]" fails in the next takeInteger.
                // Spaces inside a list are refused too.
                ++m_pos;
            }
        }
        // Stops at the first non-digit; for "5x" it is run that fails, when it finds "x" instead
        // of a space.
        const std::optional<qint64> v = takeInteger(error);
        if (!v)
            return std::nullopt;
        return Value{*v};
    }

    std::optional<Value> takeString(QString *error)
    {
        ++m_pos; // opening quote
        QByteArray bytes;
        while (true) {
            if (atEnd())
                return fail(error, QStringLiteral("unterminated string"));
            const char c = m_line[m_pos++];
            if (c == '"')
                break;
            if (c != '\\') {
                bytes.append(c);
                continue;
            }
            // A backslash as the last byte has nothing to escape; without this test the next read
            // would pass the end of the line.
            if (atEnd())
                return fail(error, QStringLiteral("unterminated string"));
            switch (m_line[m_pos++]) {
            case '\\': bytes.append('\\'); break;
            case '"': bytes.append('"'); break;
            case 'n': bytes.append('\n'); break;
            case 'r': bytes.append('\r'); break;
            case 't': bytes.append('\t'); break;
            default: return fail(error, QStringLiteral("invalid escape"));
            }
        }
        // Catches a="x"b=1 here, where the message can name the string as the cause.
        if (!atEnd() && m_line[m_pos] != ' ')
            return fail(error, QStringLiteral("expected a space after a string"));
        // Bad UTF-8 does not fail the parse; it sets a flag that later good strings do not clear.
        // Stateless makes a sequence cut off by the closing quote count as an error instead of
        // waiting for more bytes.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder(bytes);
        if (decoder.hasError())
            m_invalidText = true;
        return Value{std::move(text)};
    }

    QByteArrayView m_line;
    qsizetype m_pos = 0;
    bool m_invalidText = false;
};


// The name is taken unchecked, so the caller must pass one that isValidName accepts, or parse will
// refuse the serialized line.
Message::Message(QByteArray name) : m_name(std::move(name)) {}

// The first character must be a lowercase letter: "codecParams" passes, while "Codec", "2x" and an
// empty name do not.
bool Message::isValidName(QByteArrayView name)
{
    if (name.isEmpty() || !isLower(name[0]))
        return false;
    for (const char c : name)
        if (!isNameChar(c))
            return false;
    return true;
}

// The pointer leads into m_fields, so do not keep it across a set or remove, which may move or
// delete the field.
const Value *Message::value(QByteArrayView key) const
{
    for (const Field &field : m_fields)
        if (field.key == key)
            return &field.value;
    return nullptr;
}

bool Message::has(QByteArrayView key) const { return value(key) != nullptr; }

qint64 Message::integer(QByteArrayView key, qint64 defaultValue) const
{
    const Value *v = value(key);
    const qint64 *i = v ? std::get_if<qint64>(v) : nullptr;
    return i ? *i : defaultValue;
}

bool Message::boolean(QByteArrayView key, bool defaultValue) const
{
    // The default goes through integer() as 1 or 0, so a key holding a string or list also gives
    // the default.
    return integer(key, defaultValue ? 1 : 0) != 0;
}

QString Message::string(QByteArrayView key, const QString &defaultValue) const
{
    const Value *v = value(key);
    const QString *s = v ? std::get_if<QString>(v) : nullptr;
    return s ? *s : defaultValue;
}

QList<qint64> Message::integers(QByteArrayView key) const
{
    const Value *v = value(key);
    const QList<qint64> *l = v ? std::get_if<QList<qint64>>(v) : nullptr;
    return l ? *l : QList<qint64>{};
}

// The new value may have another type than the old one. Replacing in place keeps the field's
// position in the serialized line.
Message &Message::set(QByteArrayView key, Value value)
{
    for (Field &field : m_fields) {
        if (field.key == key) {
            field.value = std::move(value);
            return *this;
        }
    }
    m_fields.append(Field{key.toByteArray(), std::move(value)});
    return *this;
}

Message &Message::setInteger(QByteArrayView key, qint64 value) { return set(key, Value{value}); }
Message &Message::setBoolean(QByteArrayView key, bool value) { return set(key, Value{qint64(value ? 1 : 0)}); }
Message &Message::setString(QByteArrayView key, const QString &value) { return set(key, Value{value}); }
Message &Message::setIntegers(QByteArrayView key, const QList<qint64> &values) { return set(key, Value{values}); }

Message &Message::remove(QByteArrayView key)
{
    m_fields.removeIf([&](const Field &f) { return f.key == key; });
    return *this;
}

// A message "ok" with id 5 and a list x of 1 and 2 gives "ok id=5 x=[1,2]" plus the "\n". That
// last byte must be removed before the line goes to parse.
QByteArray Message::serialize() const
{
    QByteArray out = m_name;
    for (const Field &field : m_fields) {
        out.append(' ');
        out.append(field.key);
        out.append('=');
        if (const qint64 *i = std::get_if<qint64>(&field.value)) {
            out.append(QByteArray::number(*i));
        } else if (const QString *s = std::get_if<QString>(&field.value)) {
            appendEscaped(out, *s);
        } else {
            out.append('[');
            const auto &list = std::get<QList<qint64>>(field.value);
            for (qsizetype n = 0; n < list.size(); ++n) {
                if (n)
                    out.append(',');
                out.append(QByteArray::number(list[n]));
            }
            out.append(']');
        }
    }
    out.append('\n');
    return out;
}

std::optional<Message> Message::parse(QByteArrayView line, QString *error, ParseError *kind)
{
    // A new parser for each line, so position and text flag start clean.
    return MessageParser(line).run(error, kind);
}

} // namespace protocol
