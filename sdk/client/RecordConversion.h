/*
 * Declares the static conversions between protocol records and C structs, as overloads chosen by
 * argument type. The class holds no state, so a call depends only on its arguments.
 */
#pragma once

#include "TeamTalkSdk.h"
#include "protocol/BanRecord.h"
#include "protocol/ChannelRecord.h"
#include "protocol/FileTransferRecord.h"
#include "protocol/RemoteFileRecord.h"
#include "protocol/ServerPropertiesRecord.h"
#include "protocol/ServerStatisticsRecord.h"
#include "protocol/TextMessageRecord.h"
#include "protocol/UserAccountRecord.h"
#include "protocol/UserRecord.h"

// Between the wire records and the C records of the public header.
class RecordConversion
{
public:
    // Each toC overwrites all of out, so values set in it beforehand are lost.
    static void toC(const protocol::UserRecord &in, User &out);
    static void toC(const protocol::ChannelRecord &in, Channel &out);
    static void toC(const protocol::TextMessageRecord &in, TextMessage &out);
    static void toC(const protocol::RemoteFileRecord &in, RemoteFile &out);
    static void toC(const protocol::UserAccountRecord &in, UserAccount &out);
    static void toC(const protocol::BanRecord &in, BannedUser &out);
    static void toC(const protocol::ServerPropertiesRecord &in, ServerProperties &out);
    static void toC(const protocol::ServerStatisticsRecord &in, ServerStatistics &out);
    static void toC(const protocol::AudioCodec &in, AudioCodec &out);

    // Users, remote files and statistics have no fromC: they are converted only towards C. Texts
    // are read up to the array's end, so a missing NUL does not run past it.
    static protocol::ChannelRecord fromC(const Channel &in);
    static protocol::TextMessageRecord fromC(const TextMessage &in);
    static protocol::UserAccountRecord fromC(const UserAccount &in);
    static protocol::BanRecord fromC(const BannedUser &in);
    static protocol::ServerPropertiesRecord fromC(const ServerProperties &in);
    static protocol::AudioCodec fromC(const AudioCodec &in);
};
