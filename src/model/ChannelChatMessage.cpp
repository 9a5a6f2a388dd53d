/*
 * Turns one channel message into a JSON object and back. Both directions count receivedAt in
 * seconds from one shared UTC reference date, so a change to the format has to be made on both
 * sides. Reading checks every key before it fills in a field, so the caller gets a full message or
 * none.
 */
#include "model/ChannelChatMessage.h"

#include <QJsonValue>
#include <QTimeZone>

namespace {

// The date coder's reference point: seconds are counted from here.
const QDateTime &referenceDate()
{
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return reference;
}

std::optional<qint32> readInt32(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    // toInteger returns its argument when the number is not a whole qint64, so two different
    // defaults expose that case: 2.5 gives 0 and 1 and is refused, while a real 0 gives 0 twice
    // and passes.
    const qint64 a = value.toInteger(0);
    const qint64 b = value.toInteger(1);
    if (a != b || a < std::numeric_limits<qint32>::min() || a > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return static_cast<qint32>(a);
}

} // namespace

QJsonObject ChannelChatMessage::toJson() const
{
    // Dividing by 1000.0 keeps the milliseconds: 1500 ms is written as 1.5. A date before 2001
    // comes out negative.
    const qint64 msecs = referenceDate().msecsTo(receivedAt);
    QJsonObject object{
        {QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper()},
        {QStringLiteral("channelID"), channelID},
        {QStringLiteral("senderUserID"), senderUserID},
        {QStringLiteral("senderDisplayName"), senderDisplayName},
        {QStringLiteral("message"), message},
        {QStringLiteral("isOwnMessage"), isOwnMessage},
        {QStringLiteral("receivedAt"), static_cast<double>(msecs) / 1000.0},
    };
    if (isUndelivered())
        object.insert(QStringLiteral("deliveryError"), deliveryError);
    return object;
}

std::optional<ChannelChatMessage> ChannelChatMessage::fromJson(const QJsonObject &object)
{
    const QJsonValue id = object.value(QStringLiteral("id"));
    const auto channelID = readInt32(object.value(QStringLiteral("channelID")));
    const auto senderUserID = readInt32(object.value(QStringLiteral("senderUserID")));
    const QJsonValue senderDisplayName = object.value(QStringLiteral("senderDisplayName"));
    const QJsonValue message = object.value(QStringLiteral("message"));
    const QJsonValue isOwnMessage = object.value(QStringLiteral("isOwnMessage"));
    const QJsonValue receivedAt = object.value(QStringLiteral("receivedAt"));
    const QJsonValue deliveryError = object.value(QStringLiteral("deliveryError"));
    // An absent key is fine, but an explicit null is neither undefined nor a string and refuses
    // the whole message.
    if (!deliveryError.isUndefined() && !deliveryError.isString())
        return std::nullopt;
    if (!id.isString() || !channelID || !senderUserID || !senderDisplayName.isString()
        || !message.isString() || !isOwnMessage.isBool() || !receivedAt.isDouble())
        return std::nullopt;
    const QUuid uuid = QUuid::fromString(id.toString());
    // fromString answers unreadable text with the null UUID, so a null result counts only when the
    // text itself spells it.
    if (uuid.isNull() && id.toString() != QStringLiteral("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;

    ChannelChatMessage result;
    result.id = uuid;
    result.channelID = *channelID;
    result.senderUserID = *senderUserID;
    result.senderDisplayName = senderDisplayName.toString();
    result.message = message.toString();
    result.isOwnMessage = isOwnMessage.toBool();
    // Rounding, not truncation, so a product just under a whole millisecond does not lose one.
    result.receivedAt = referenceDate().addMSecs(qRound64(receivedAt.toDouble() * 1000.0));
    result.deliveryError = deliveryError.toString();
    return result;
}
