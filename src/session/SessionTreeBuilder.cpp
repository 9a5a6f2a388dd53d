/*
 * Builds a whole channel tree in one pass over the SDK's lists. build() first groups users by
 * channel and channels by parent and works out their names, then buildLevel() descends from parent
 * id 0, sorting each level and filling each node with its users and sub-channels. The static
 * helpers each make one piece from plain arguments and keep no state, so a tree built piece by
 * piece comes out the same.
 */
#include "session/SessionTreeBuilder.h"

#include "session/StatusWord.h"
#include "session/TeamTalkText.h"

#include <QCollator>
#include <algorithm>

namespace {

// Lookup tables for one build() call. The pointers refer to elements of the input's own lists, so
// the input must stay alive and unchanged until the tree is finished.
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

// Joins the two halves of a user row: what the record gives by itself, then what depends on the
// viewer and the place.
ConnectedServerUser makeUser(const Context &context, const User &user, const QList<QString> &path)
{
    ConnectedServerUser result = SessionTreeBuilder::makeUser(user);
    // Without an operator callback no user counts as an operator.
    const bool isOperator = context.input.isChannelOperator
        && context.input.isChannelOperator(user.nUserID, user.nChannelID);
    SessionTreeBuilder::place(result, context.input.ownUserID, context.input.voiceTransmissionEnabled, isOperator,
                              path);
    return result;
}

// Builds the channels under parentID and, by recursion, everything below them. The recursion ends
// at a channel that no other channel names as its parent.
QList<ConnectedServerChannel> buildLevel(const Context &context, qint32 parentID, const QList<QString> &path)
{
    QList<const Channel *> channels = context.channelsByParent.value(parentID);
    if (channels.isEmpty())
        return {};
    std::sort(channels.begin(), channels.end(), [&](const Channel *a, const Channel *b) {
        return SessionTreeBuilder::isOrderedBefore(context.collator, context.channelNames.value(a->nChannelID),
                                                   a->nChannelID, context.channelNames.value(b->nChannelID),
                                                   b->nChannelID);
    });

    QList<ConnectedServerChannel> result;
    result.reserve(channels.size());
    for (const Channel *channel : std::as_const(channels)) {
        // The node comes first because its pathComponents, which already end in its own name, are
        // handed to its users and sub-channels.
        ConnectedServerChannel node = SessionTreeBuilder::makeChannel(
            *channel, context.channelNames.value(channel->nChannelID), context.input.currentChannelID, path);
        QList<const User *> users = context.usersByChannel.value(channel->nChannelID);
        std::sort(users.begin(), users.end(), [&](const User *a, const User *b) {
            return SessionTreeBuilder::isOrderedBefore(context.collator, context.displayNames.value(a->nUserID),
                                                       a->nUserID, context.displayNames.value(b->nUserID),
                                                       b->nUserID);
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

// Both lists are indexed before the descent, since sorting a level needs the names of its channels
// and users.
SessionTreeBuilder::Result SessionTreeBuilder::build(const Input &input)
{
    Context context{input, {}, {}, {}, {}, {}, makeCollator()};
    for (const User &user : input.users) {
        context.usersByChannel[user.nChannelID].append(&user);
        context.displayNames.insert(user.nUserID, displayName(user));
        context.subscriptions.insert(user.nUserID, subscriptionStates(user.uPeerSubscriptions));
    }
    for (const Channel &channel : input.channels) {
        context.channelsByParent[channel.nParentID].append(&channel);
        context.channelNames.insert(channel.nChannelID, treeName(channel, input.rootChannelID, input.serverName));
    }
    Result result;
    // Parent id 0 stands for the top level. A channel whose chain of parents does not lead to 0 is
    // never reached and stays out of the tree, while the name and subscription tables still cover
    // each listed user.
    result.rootChannels = buildLevel(context, 0, {});
    result.displayNames = context.displayNames;
    result.subscriptionStates = context.subscriptions;
    return result;
}

// The talking flag set here is the SDK's; place() replaces it for the own user. Current-user flag,
// operator flag and channel path are left to place() too.
ConnectedServerUser SessionTreeBuilder::makeUser(const User &user)
{
    // Mode and gender are both decoded from this one status word.
    const quint32 word = static_cast<quint32>(user.nStatusMode);
    ConnectedServerUser result;
    result.id = user.nUserID;
    result.username = TeamTalkText::read(user.szUsername);
    result.nickname = displayName(user);
    result.channelID = user.nChannelID;
    result.statusMode = StatusWord::mode(word);
    result.statusMessage = TeamTalkText::read(user.szStatusMsg);
    result.gender = StatusWord::gender(word);
    result.isAdministrator = (user.uUserType & USERTYPE_ADMIN) != 0;
    result.isTalking = (user.uUserState & USERSTATE_VOICE) != 0;
    result.isMuted = (user.uUserState & USERSTATE_MUTE_VOICE) != 0;
    result.isAway = result.statusMode == TeamTalkStatusMode::away;
    result.isQuestion = result.statusMode == TeamTalkStatusMode::question;
    result.ipAddress = TeamTalkText::read(user.szIPAddress);
    result.clientName = TeamTalkText::read(user.szClientName);
    result.clientVersion = clientVersion(user.uVersion);
    result.volumeVoice = user.nVolumeVoice;
    result.subscriptionStates = subscriptionStates(user.uPeerSubscriptions);
    return result;
}

// Needs user.id to be set already, as the own user is recognised by it. The talking flag of other
// users is left as it was.
void SessionTreeBuilder::place(ConnectedServerUser &user, qint32 ownUserID, bool voiceTransmissionEnabled,
                               bool isChannelOperator, const QList<QString> &channelPath)
{
    user.isCurrentUser = user.id == ownUserID;
    user.isChannelOperator = isChannelOperator;
    if (user.isCurrentUser)
        user.isTalking = voiceTransmissionEnabled;
    user.channelPathComponents = channelPath;
}

// The path includes the channel itself: parent path [A] and name B give [A, B].
ConnectedServerChannel SessionTreeBuilder::makeChannel(const Channel &channel, const QString &name,
                                                       qint32 currentChannelID, const QList<QString> &parentPath)
{
    ConnectedServerChannel node;
    node.id = channel.nChannelID;
    node.parentID = channel.nParentID;
    node.name = name;
    node.topic = TeamTalkText::read(channel.szTopic);
    node.isPasswordProtected = channel.bPassword != 0;
    node.isHidden = (channel.uChannelType & CHANNEL_HIDDEN) != 0;
    node.isCurrentChannel = channel.nChannelID == currentChannelID;
    node.pathComponents = parentPath;
    node.pathComponents.append(name);
    return node;
}

// The id breaks ties, so the order does not depend on how the SDK lists the records: "Lobby" with
// id 3 and "lobby" with id 7 compare equal by name, and 3 goes first. std::sort also needs this to
// be a strict order.
bool SessionTreeBuilder::isOrderedBefore(const QCollator &collator, const QString &nameA, qint32 idA,
                                         const QString &nameB, qint32 idB)
{
    const int order = collator.compare(nameA, nameB);
    return order != 0 ? order < 0 : idA < idB;
}

QString SessionTreeBuilder::treeName(const Channel &channel, qint32 rootChannelID, const QString &serverName)
{
    return channel.nChannelID == rootChannelID ? serverName : TeamTalkText::read(channel.szName);
}

QCollator SessionTreeBuilder::makeCollator()
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

QString SessionTreeBuilder::displayName(const User &user)
{
    const QString nickname = TeamTalkText::read(user.szNickname);
    return nickname.isEmpty() ? TeamTalkText::read(user.szUsername) : nickname;
}

// The lowest two bytes are patch and minor, and all bits above them are major: 0x050F02 gives
// "5.15.2".
QString SessionTreeBuilder::clientVersion(quint32 packedVersion)
{
    return QStringLiteral("%1.%2.%3")
        .arg(QString::number(packedVersion >> 16), QString::number((packedVersion >> 8) & 0xFF),
             QString::number(packedVersion & 0xFF));
}

// Options whose bit is clear get an entry too, with false, so a reader can tell "off" from a
// missing key.
QMap<UserSubscriptionOption, bool> SessionTreeBuilder::subscriptionStates(quint32 peerSubscriptions)
{
    QMap<UserSubscriptionOption, bool> states;
    for (UserSubscriptionOption option : allUserSubscriptionOptions())
        states.insert(option, (peerSubscriptions & sdkBit(option)) != 0);
    return states;
}
