// libFuzzer target for .tt server files. Flag 0x01 of the first byte: the
// input is a document to read, which must be read or refused without a crash.
// Otherwise the input gives the values of a server to write; what the writer
// accepts must read back identical.
#include "FuzzFields.h"
#include "settings/TTFileService.h"

#include <QUrl>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const TTFileService service;
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/fuzz.tt"));
    if (size > 0 && (data[0] & 0x01)) {
        const auto result = service.parse(QByteArray(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1)), url);
        if (result.payload.has_value() == result.error.has_value())
            std::abort();
        if (result.payload && (result.payload->name.isEmpty() || result.payload->host.isEmpty()))
            std::abort();
        return 0;
    }
    const FuzzFields f(data, size);
    SavedServerRecord record;
    record.name = f.text(0);
    record.host = f.text(1);
    record.username = f.text(2);
    record.nickname = f.text(3);
    record.tcpPort = f.first;
    record.udpPort = f.second;
    record.encrypted = f.flags & 0x02;
    const QString password = f.text(4);
    const std::optional<QString> channel = (f.flags & 0x04) ? std::optional<QString>(f.text(5)) : std::nullopt;
    const QString channelPassword = f.text(6);
    const QString status = f.text(7);
    const std::optional<TeamTalkGender> gender =
        (f.flags & 0x08) ? std::optional<TeamTalkGender>((f.flags & 0x10) ? TeamTalkGender::female : TeamTalkGender::male)
                         : std::nullopt;
    const auto written = service.generateFileContents(record, password, channel, channelPassword, status, gender);
    if (written.contents.has_value() == written.error.has_value())
        std::abort();
    if (!written.contents)
        return 0;
    const auto read = service.parse(*written.contents, url);
    if (!read.payload) {
        // Only a server without a name or address is refused on reading.
        if (!record.name.isEmpty() && !record.host.isEmpty())
            std::abort();
        return 0;
    }
    const TTFilePayload &p = *read.payload;
    const bool withAuth = !record.username.isEmpty() || !password.isEmpty() || !record.nickname.isEmpty()
        || !status.isEmpty();
    if (p.name != record.name || p.host != record.host || p.tcpPort != record.tcpPort
        || p.udpPort != record.udpPort || p.encrypted != record.encrypted)
        std::abort();
    if (withAuth && !(p.auth == TTFilePayload::Auth{record.username, password, record.nickname, status}))
        std::abort();
    if (channel && !channel->isEmpty()
        && !(p.join == TTFilePayload::Join{*channel, channelPassword, false}))
        std::abort();
    if (gender && (!p.clientSetup || p.clientSetup->gender != gender))
        std::abort();
    return 0;
}
