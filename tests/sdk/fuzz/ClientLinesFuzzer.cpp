// Feeds arbitrary bytes to the client as if a server had sent them, through the
// same line splitting and state handling as a real connection.
#include "client/ClientState.h"
#include "client/MessageQueue.h"
#include "protocol/LineReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    MessageQueue queue(256);
    ClientState state(queue);
    state.setConnecting(false);
    // Commands in flight so that answers, logins and transfers find something to match.
    const ClientState::PendingKind kinds[] = {ClientState::PendingKind::Login, ClientState::PendingKind::Generic,
                                              ClientState::PendingKind::Upload, ClientState::PendingKind::Download,
                                              ClientState::PendingKind::Ping};
    qint32 id = 1;
    for (const ClientState::PendingKind kind : kinds) {
        ClientState::PendingCommand command;
        command.kind = kind;
        command.localPath = QStringLiteral("/nonexistent/folder");
        state.addPending(id++, command);
    }

    protocol::LineReader reader;
    reader.append(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    qint64 now = 0;
    while (const std::optional<QByteArray> line = reader.nextLine()) {
        if (state.handleLine(*line, now += 7).result == ControlConnection::LineResult::Fatal)
            break;
        TTMessage message;
        while (queue.take(&message, 0)) {
        }
    }

    // The getters must cope with whatever the lines left behind.
    Channel channel;
    User user;
    UserAccount account;
    ServerProperties properties;
    QString path;
    for (const qint32 channelId : state.channelIds()) {
        state.channel(channelId, &channel);
        state.channelPath(channelId, &path);
        state.channelFiles(channelId);
    }
    for (const qint32 userId : state.userIds())
        state.user(userId, &user);
    state.channelIdFromPath(QStringLiteral("/Lobby/"));
    state.rootChannelId();
    state.myUserAccount(&account);
    state.serverProperties(&properties);
    state.flags();
    return 0;
}
