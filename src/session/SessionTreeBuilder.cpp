#include "session/SessionTreeBuilder.h"

#include "session/StatusWord.h"
#include "session/TeamTalkText.h"

#include <QCollator>
#include <algorithm>

namespace {

struct Context
{
    const SessionTreeBuilder::Input &input;
    QHash<qint32, QList<const Channel *>> channelsByParent;
    QHash<qint32, QList<const User *>> usersByChannel;
    QHash<qint32, QString> channelNames;
    QHash<qint32, QString> displayNames;
    QHash<qint32, QMap<UserSubscriptionOption, bool>> subscriptions;
    QCollator collator;
};

ConnectedServerUser makeUser(const Context &context, const User &user, const QList<QString> &path)
{
    const quint32 word = static_cast<quint32>(user.nStatusMode);
    ConnectedServerUser result;
    result.id = user.nUserID;
    result.username = TeamTalkText::read(user.szUsername);
    result.nickname = context.displayNames.value(user.nUserID);
    result.channelID = user.nChannelID;
    result.statusMode = StatusWord::mode(word);
    result.statusMessage = TeamTalkText::read(user.szStatusMsg);
    result.gender = StatusWord::gender(word);
    result.isCurrentUser = user.nUserID == context.input.ownUserID;
    result.isAdministrator = (user.uUserType & USERTYPE_ADMIN) != 0;
    result.isChannelOperator = context.input.isChannelOperator
        && context.input.isChannelOperator(user.nUserID, user.nChannelID);
    result.isTalking = result.isCurrentUser ? context.input.voiceTransmissionEnabled
                                            : (user.uUserState & USERSTATE_VOICE) != 0;
    result.isMuted = (user.uUserState & USERSTATE_MUTE_VOICE) != 0;
    result.isAway = result.statusMode == TeamTalkStatusMode::away;
    result.isQuestion = result.statusMode == TeamTalkStatusMode::question;
    result.ipAddress = TeamTalkText::read(user.szIPAddress);
    result.clientName = TeamTalkText::read(user.szClientName);
    result.clientVersion = SessionTreeBuilder::clientVersion(user.uVersion);
    result.volumeVoice = user.nVolumeVoice;
    result.subscriptionStates = context.subscriptions.value(user.nUserID);
    result.channelPathComponents = path;
    return result;
}

QList<ConnectedServerChannel> buildLevel(const Context &context, qint32 parentID, const QList<QString> &path)
{
    QList<const Channel *> channels = context.channelsByParent.value(parentID);
    if (channels.isEmpty())
        return {};
    std::sort(channels.begin(), channels.end(), [&](const Channel *a, const Channel *b) {
        const int order = context.collator.compare(context.channelNames.value(a->nChannelID),
                                                   context.channelNames.value(b->nChannelID));
        return order != 0 ? order < 0 : a->nChannelID < b->nChannelID;
    });

    QList<ConnectedServerChannel> result;
    result.reserve(channels.size());
    for (const Channel *channel : std::as_const(channels)) {
        ConnectedServerChannel node;
        node.id = channel->nChannelID;
        node.parentID = channel->nParentID;
        node.name = context.channelNames.value(channel->nChannelID);
        node.topic = TeamTalkText::read(channel->szTopic);
        node.isPasswordProtected = channel->bPassword != 0;
        node.isHidden = (channel->uChannelType & CHANNEL_HIDDEN) != 0;
        node.isCurrentChannel = channel->nChannelID == context.input.currentChannelID;
        node.pathComponents = path;
        node.pathComponents.append(node.name);

        QList<const User *> users = context.usersByChannel.value(channel->nChannelID);
        std::sort(users.begin(), users.end(), [&](const User *a, const User *b) {
            const int order = context.collator.compare(context.displayNames.value(a->nUserID),
                                                       context.displayNames.value(b->nUserID));
            return order != 0 ? order < 0 : a->nUserID < b->nUserID;
        });
        node.users.reserve(users.size());
        for (const User *user : std::as_const(users))
            node.users.append(makeUser(context, *user, node.pathComponents));
        node.children = buildLevel(context, channel->nChannelID, node.pathComponents);
        result.append(std::move(node));
    }
    return result;
}

} // namespace

SessionTreeBuilder::Result SessionTreeBuilder::build(const Input &input)
{
    Context context{input, {}, {}, {}, {}, {}, QCollator()};
    context.collator.setCaseSensitivity(Qt::CaseInsensitive);
    for (const User &user : input.users) {
        context.usersByChannel[user.nChannelID].append(&user);
        context.displayNames.insert(user.nUserID, displayName(user));
        context.subscriptions.insert(user.nUserID, subscriptionStates(user.uPeerSubscriptions));
    }
    for (const Channel &channel : input.channels) {
        context.channelsByParent[channel.nParentID].append(&channel);
        context.channelNames.insert(channel.nChannelID, channel.nChannelID == input.rootChannelID
                                                            ? input.serverName
                                                            : TeamTalkText::read(channel.szName));
    }
    Result result;
    result.rootChannels = buildLevel(context, 0, {});
    result.displayNames = context.displayNames;
    result.subscriptionStates = context.subscriptions;
    return result;
}

QString SessionTreeBuilder::displayName(const User &user)
{
    const QString nickname = TeamTalkText::read(user.szNickname);
    return nickname.isEmpty() ? TeamTalkText::read(user.szUsername) : nickname;
}

QString SessionTreeBuilder::clientVersion(quint32 packedVersion)
{
    return QStringLiteral("%1.%2.%3")
        .arg(packedVersion >> 16)
        .arg((packedVersion >> 8) & 0xFF)
        .arg(packedVersion & 0xFF);
}

QMap<UserSubscriptionOption, bool> SessionTreeBuilder::subscriptionStates(quint32 peerSubscriptions)
{
    QMap<UserSubscriptionOption, bool> states;
    for (UserSubscriptionOption option : allUserSubscriptionOptions())
        states.insert(option, (peerSubscriptions & sdkBit(option)) != 0);
    return states;
}
