// libFuzzer target for tt:// links: whatever the record holds, the link reads
// back (through QUrl, as a link reader parses it) with exactly the query items
// written, and either with no valid host or with the record's own host; never
// with another host, a port or a path of the host's making.
#include "FuzzFields.h"
#include "model/SavedServerRecord.h"

#include <QUrl>
#include <cstdlib>

namespace {

// The host as a link reader normalises it (letter case, IDN, IPv4 forms).
QString normalisedHost(const QString &host)
{
    QUrl url;
    url.setHost(host, QUrl::StrictMode);
    return url.isValid() ? url.host() : QString();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const FuzzFields f(data, size);
    SavedServerRecord record;
    record.host = f.text(0);
    record.username = f.text(1);
    record.tcpPort = f.first;
    record.udpPort = f.second;
    record.encrypted = f.flags & 0x02;
    const std::optional<QString> password = (f.flags & 0x04) ? std::optional<QString>(f.text(2)) : std::nullopt;
    const std::optional<QString> channel = (f.flags & 0x08) ? std::optional<QString>(f.text(3)) : std::nullopt;
    const std::optional<QString> channelPassword = (f.flags & 0x10) ? std::optional<QString>(f.text(4)) : std::nullopt;
    const QString link = record.generateLink(password, channel, channelPassword);

    // The query, read by itself, holds exactly what was written.
    QList<std::pair<QString, QString>> expected = {
        {QStringLiteral("tcpport"), QString::number(record.tcpPort)},
        {QStringLiteral("udpport"), QString::number(record.udpPort)},
        {QStringLiteral("encrypted"), record.encrypted ? QStringLiteral("true") : QStringLiteral("false")},
    };
    // Text that is not valid UTF-16 cannot survive UTF-8 encoding; compare
    // with what it becomes.
    const auto clean = [](const QString &text) { return QString::fromUtf8(text.toUtf8()); };
    if (!record.username.isEmpty())
        expected.append({QStringLiteral("username"), clean(record.username)});
    if (password && !password->isEmpty())
        expected.append({QStringLiteral("password"), clean(*password)});
    if (channel && !channel->isEmpty())
        expected.append({QStringLiteral("channel"), clean(*channel)});
    if (channelPassword && !channelPassword->isEmpty())
        expected.append({QStringLiteral("chanpasswd"), clean(*channelPassword)});
    // Split and decoded by hand: QUrlQuery's decoder turns noncharacters such
    // as U+FDD0 into U+FFFD, which says nothing about the link's encoding.
    const qsizetype question = link.indexOf(QLatin1Char('?'));
    if (question < 0)
        std::abort();
    QList<std::pair<QString, QString>> items;
    for (const QString &item : link.mid(question + 1).split(QLatin1Char('&'))) {
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        if (equals < 0)
            std::abort();
        items.append({item.left(equals),
                      QString::fromUtf8(QByteArray::fromPercentEncoding(item.mid(equals + 1).toUtf8()))});
    }
    if (items != expected)
        std::abort();

    const QUrl url(link);
    if (url.isValid() && !url.host().isEmpty()) {
        if (url.host() != normalisedHost(record.host) || url.port() != -1 || !url.path().isEmpty()
            || !url.userInfo().isEmpty())
            std::abort();
    }
    if (SavedServerRecord::isValidHost(record.host) && (!url.isValid() || url.host().isEmpty()))
        std::abort();
    return 0;
}
