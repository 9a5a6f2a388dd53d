#pragma once

#include "model/TeamTalkGender.h"
#include "model/TeamTalkStatusMode.h"
#include "model/UserSubscriptionOption.h"

#include <QList>
#include <QMap>
#include <QString>

// One user of a session snapshot.
struct ConnectedServerUser
{
    qint32 id = 0;
    QString username;
    // The nickname, or the user name when the nickname is empty.
    QString nickname;
    qint32 channelID = 0;
    TeamTalkStatusMode statusMode = TeamTalkStatusMode::available;
    QString statusMessage;
    TeamTalkGender gender = TeamTalkGender::neutral;
    bool isCurrentUser = false;
    bool isAdministrator = false;
    bool isChannelOperator = false;
    bool isTalking = false;
    bool isMuted = false;
    bool isAway = false;
    bool isQuestion = false;
    QString ipAddress;
    QString clientName;
    QString clientVersion;
    qint32 volumeVoice = 0;
    QMap<UserSubscriptionOption, bool> subscriptionStates;
    QList<QString> channelPathComponents;

    bool operator==(const ConnectedServerUser &) const = default;

    // "nickname (username)", or the nickname alone without a user name.
    QString displayName() const;
};
