// libFuzzer target for the import of the official client's configuration.
// Flag 0x01 of the first byte: the rest is an INI file, otherwise a property
// list. Either is read or refused quickly and without a crash, and every
// server it yields is one a saved server can hold.
#include "settings/TeamTalkConfigFileReader.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const auto servers = (data[0] & 0x01) ? TeamTalkConfigFileReader::readINI(bytes)
                                          : TeamTalkConfigFileReader::readPlist(bytes);
    if (!servers)
        return 0;
    for (const auto &server : *servers) {
        const SavedServerRecord &r = server.record;
        if (r.host.isEmpty() || r.name.isEmpty() || r.tcpPort < 1 || r.tcpPort > 65535 || r.udpPort < 1
            || r.udpPort > 65535)
            std::abort();
        for (const QString &text : {r.host, r.name, r.username, r.nickname, r.initialChannelPath, server.password,
                                    server.channelPassword}) {
            if (text.contains(QChar(0)))
                std::abort();
        }
    }
    return 0;
}
