// libFuzzer target for the line splitter and the line parser.
#include "protocol/ChannelRecord.h"
#include "protocol/LineReader.h"
#include "protocol/Message.h"
#include "protocol/UserRecord.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    // The first byte picks the chunk size, so that lines split anywhere.
    const qsizetype chunk = size ? (data[0] % 64) + 1 : 1;
    protocol::LineReader reader(1024);
    for (qsizetype at = 0; at < input.size(); at += chunk) {
        if (!reader.append(input.sliced(at, qMin(chunk, input.size() - at))))
            break;
        while (auto line = reader.nextLine()) {
            if (line->size() > 1024)
                std::abort();
            const auto message = protocol::Message::parse(*line);
            if (!message)
                continue;
            // Whatever parses must survive a round trip unchanged.
            const QByteArray again = message->serialize();
            const auto reparsed = protocol::Message::parse(QByteArrayView(again).chopped(1));
            if (!reparsed || !(*reparsed == *message))
                std::abort();
            (void)protocol::UserRecord::readFrom(*message);
            (void)protocol::ChannelRecord::readFrom(*message);
        }
    }
    return 0;
}
