/*
 * Quillmere's conferencing SDK: a C interface to our conference server.
 *
 * Model
 * - An instance comes from TT_InitTeamTalkPoll and ends with TT_Disconnect then
 *   TT_CloseTeamTalk. Results reach the caller only through TT_GetMessage (polling,
 *   never callbacks) and the getters. Use one instance from one thread at a time.
 * - Every TT_Do* returns a command id >= 1 when the command was accepted, or a value
 *   below 1 when it was refused at once (not connected, not logged in, bad
 *   arguments). An accepted command is answered later by exactly one event 220
 *   (success) or 210 (error, payload a ClientErrorMsg with the server's number and
 *   text); the message's nSource is the command id. A command still unanswered when
 *   the connection ends gets no answer: the connection event (30) stands for it.
 * - While connected the library pings the server every 3 s, or at a third of the
 *   server's user timeout when that is shorter, which keeps the session alive and
 *   measures ClientStatistics.nTcpPingTimeMs. A connection from which nothing at all
 *   has come for ping intervals that make 12 s while a ping waited (12 s and one
 *   interval at most after it went silent) is ended as lost (event 30), as a
 *   connection the server closed is.
 * - Texts are TTCHAR[512] arrays of NUL-terminated UTF-8. The library writes at most
 *   511 bytes, cut on a code-point boundary; it reads up to the first NUL and accepts
 *   a text cut inside a multi-byte character.
 * - Listings take two calls: the first with a NULL buffer sets *lpnHowMany to the
 *   count; the second fills at most *lpnHowMany records and writes back how many.
 * - The message queue is bounded (TT_MESSAGE_QUEUE_CAPACITY). When it is full new
 *   messages are dropped and one internal error TT_INTERR_QUEUE_OVERFLOW (event 1000)
 *   takes their place as soon as there is room again. Events that change the
 *   connection's state (10, 15, 20, 30, 230, 240) are never dropped.
 *
 * Encryption: TT_Connect with bEncrypted makes the control and file-transfer
 * connections TLS. The server certificate is checked against the system trust store
 * plus the PEM certificates in the file named by the environment variable
 * QUILLMERE_SDK_CA_FILE (read at each TT_Connect). An untrusted certificate ends the
 * connect with event 15.
 *
 * Audio: devices are Qt Multimedia's (szDeviceID = QAudioDevice::id()); the only
 * input is the virtual device 1978 fed by TT_InsertAudioBlock. Playback is mixed at
 * 48000 Hz stereo; audio blocks and recordings take the own channel codec's channel
 * count (recordings also its sample rate). Recording formats: 1 Ogg Opus, 2 WAV.
 */
#ifndef QUILLMERE_TEAMTALK_SDK_H
#define QUILLMERE_TEAMTALK_SDK_H

#include <stdint.h>

#if defined(_WIN32)
#  if defined(TEAMTALK_SDK_BUILD)
#    define TEAMTALKDLL_API __declspec(dllexport)
#  else
#    define TEAMTALKDLL_API __declspec(dllimport)
#  endif
#else
#  define TEAMTALKDLL_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef char TTCHAR;
typedef int32_t TTBOOL;
typedef int32_t INT32;
typedef uint32_t UINT32;
typedef int64_t INT64;

#ifndef TRUE
#  define TRUE 1
#endif
#ifndef FALSE
#  define FALSE 0
#endif

#define TT_STRLEN 512
#define TT_MESSAGE_QUEUE_CAPACITY 16384

typedef struct TTInstance TTInstance;

/* ---- Event codes (TTMessage.nEvent) ---- */
typedef enum ClientEvent {
    TT_EVENT_NONE = 0,
    TT_EVENT_CON_SUCCESS = 10,            /* connection established */
    TT_EVENT_CON_CRYPT_ERROR = 15,        /* TLS handshake or certificate failure */
    TT_EVENT_CON_FAILED = 20,             /* connection could not be made */
    TT_EVENT_CON_LOST = 30,               /* connection lost after it was made (not after 240) */
    TT_EVENT_CMD_ERROR = 210,             /* nSource = command id, payload ClientErrorMsg */
    TT_EVENT_CMD_SUCCESS = 220,           /* nSource = command id */
    TT_EVENT_MYSELF_LOGGEDIN = 230,       /* own login done; channels, own user and account readable */
    TT_EVENT_MYSELF_LOGGEDOUT = 240,      /* the server logged us out (also after a kick off the
                                             server); the connection then ends without event 30 */
    TT_EVENT_MYSELF_KICKED = 250,         /* nSource = channel kicked from (0 = off the server); payload the
                                             kicker's User with nChannelID = that channel, or none */
    TT_EVENT_USER_LOGGEDIN = 260,         /* payload User */
    TT_EVENT_USER_LOGGEDOUT = 270,        /* payload User */
    TT_EVENT_USER_UPDATE = 280,           /* payload User */
    TT_EVENT_USER_JOINED = 290,           /* payload User */
    TT_EVENT_USER_LEFT = 300,             /* payload User, nChannelID = channel left */
    TT_EVENT_USER_TEXTMSG = 310,          /* nSource = sender, payload TextMessage (one part) */
    TT_EVENT_CHANNEL_NEW = 320,           /* payload Channel */
    TT_EVENT_CHANNEL_UPDATE = 330,        /* payload Channel */
    TT_EVENT_CHANNEL_REMOVE = 340,        /* payload Channel */
    TT_EVENT_SERVER_UPDATE = 350,         /* payload ServerProperties */
    TT_EVENT_SERVER_STATISTICS = 360,     /* payload ServerStatistics */
    TT_EVENT_FILE_NEW = 370,              /* payload RemoteFile */
    TT_EVENT_FILE_REMOVE = 380,           /* payload RemoteFile */
    TT_EVENT_USERACCOUNT = 390,           /* listing row, payload UserAccount */
    TT_EVENT_BANNEDUSER = 400,            /* listing row, payload BannedUser */
    TT_EVENT_USER_STATECHANGE = 500,      /* nSource = user id, payload User */
    TT_EVENT_USER_RECORD_MEDIAFILE = 560, /* payload MediaFileInfo; nSource below at the recording calls */
    TT_EVENT_USER_AUDIOBLOCK = 570,       /* nSource = user id (0x1001 mixed playback) */
    TT_EVENT_INTERNAL_ERROR = 1000,       /* payload ClientErrorMsg; never ends the session */
    TT_EVENT_FILETRANSFER = 1040          /* nSource = transfer id, payload FileTransfer; the first one of a
                                             transfer has status 2, at most one more every 100 ms while it
                                             runs, then exactly one with status 3 or 1; a lost connection
                                             ends the running ones with status 1 before its event 30 */
} ClientEvent;

/* ---- Payload types (TTMessage.ttType) ---- */
typedef enum TTType {
    TTTYPE_NONE = 0,
    TTTYPE_CHANNEL = 5,
    TTTYPE_REMOTEFILE = 7,
    TTTYPE_FILETRANSFER = 8,
    TTTYPE_BANNEDUSER = 11,
    TTTYPE_SERVERPROPERTIES = 13,
    TTTYPE_SERVERSTATISTICS = 14,
    TTTYPE_TEXTMESSAGE = 16,
    TTTYPE_USER = 17,
    TTTYPE_USERACCOUNT = 18,
    TTTYPE_MEDIAFILEINFO = 22,
    TTTYPE_CLIENTERRORMSG = 28,
    TTTYPE_INT32 = 30
} TTType;

/* ---- Error numbers (ClientErrorMsg.nErrorNo): the server's numbers, passed on ---- */
enum {
    TT_ERR_SUCCESS = 0,
    TT_ERR_SYNTAX = 1000,
    TT_ERR_UNKNOWN_COMMAND = 1001,
    TT_ERR_INVALID_PARAMETER = 1002,
    TT_ERR_NOT_LOGGEDIN = 1003,
    TT_ERR_ALREADY_LOGGEDIN = 1004,
    TT_ERR_NOT_AUTHORIZED = 2000,
    TT_ERR_INCORRECT_CHANNEL_PASSWORD = 2001,
    TT_ERR_INVALID_ACCOUNT = 2002,    /* wrong user name or password */
    TT_ERR_SERVER_FULL = 2003,
    TT_ERR_SERVER_BANNED = 2004,
    TT_ERR_CHANNEL_FULL = 2005,
    TT_ERR_TRANSMISSION_BLOCKED = 2006,
    TT_ERR_CHANNEL_NOT_FOUND = 2007,
    TT_ERR_USER_NOT_FOUND = 2008,
    TT_ERR_CHANNEL_EXISTS = 2009,
    TT_ERR_FILE_NOT_FOUND = 2010,
    TT_ERR_FILE_EXISTS = 2011,
    TT_ERR_ACCOUNT_NOT_FOUND = 2012,
    TT_ERR_BAN_NOT_FOUND = 2013,
    TT_ERR_NOT_IN_CHANNEL = 2014,
    TT_ERR_ALREADY_IN_CHANNEL = 2015,
    TT_ERR_INCORRECT_OP_PASSWORD = 2016,
    TT_ERR_ACCOUNT_DISABLED = 2017,
    TT_ERR_TRANSFER_NOT_FOUND = 2018,
    TT_ERR_TOO_MANY_ATTEMPTS = 2019,  /* failed logins or passwords: wait, then try again */
    TT_ERR_QUOTA_EXCEEDED = 2020,     /* upload larger than the server allows or the channel holds */
    TT_ERR_LIMIT_REACHED = 2021,      /* too many channels, transfers or connections of one user */
    TT_ERR_SERVER_INTERNAL = 3000,
    TT_INTERR_SNDOUTPUT_FAILURE = 10001,
    TT_INTERR_QUEUE_OVERFLOW = 10004,
    TT_INTERR_SERVER_LINE_DROPPED = 10005, /* a line from the server was too long or had too many
                                              fields; it was dropped and the session goes on */
    TT_ERR_CONNECTION_CLOSED = 10010, /* a command lost with the connection */
    TT_ERR_FILETRANSFER = 10100       /* a file transfer failed locally */
};

/* ---- Client flags (TT_GetFlags) ---- */
enum {
    TT_FLAG_CLOSED = 0x0,
    TT_FLAG_CONNECTING = 0x1000,
    TT_FLAG_CONNECTED = 0x2000,
    TT_FLAG_ENCRYPTED = 0x4000,
    TT_FLAG_AUTHORIZED = 0x8000       /* logged in */
};

/* ---- Stream types ---- */
typedef UINT32 StreamTypes;
enum {
    STREAMTYPE_NONE = 0x0,
    STREAMTYPE_VOICE = 0x1,
    STREAMTYPE_MEDIAFILE_AUDIO = 0x4
};

/* Playback volumes (TT_SetUserVolume, TT_SetSoundOutputVolume, User.nVolumeVoice). */
#define SOUND_VOLUME_MIN 0
#define SOUND_VOLUME_DEFAULT 1000
#define SOUND_VOLUME_MAX 32000

/* Special user ids. */
#define TT_MUXED_USERID 0x1001         /* mixed playback of all users */
#define TT_LOCAL_USERID 0
#define TT_SOUNDDEVICE_ID_VIRTUAL 1978 /* virtual input fed by TT_InsertAudioBlock */

/* ---- Subscription bits (User.uPeerSubscriptions, TT_DoSubscribe) ---- */
typedef UINT32 Subscriptions;
enum {
    SUBSCRIBE_NONE = 0x0,
    SUBSCRIBE_USER_MSG = 0x1,
    SUBSCRIBE_CHANNEL_MSG = 0x2,
    SUBSCRIBE_BROADCAST_MSG = 0x4,
    SUBSCRIBE_VOICE = 0x10,
    SUBSCRIBE_DESKTOP = 0x40,
    SUBSCRIBE_MEDIAFILE = 0x100,
    SUBSCRIBE_INTERCEPT_USER_MSG = 0x10000,
    SUBSCRIBE_INTERCEPT_CHANNEL_MSG = 0x20000,
    SUBSCRIBE_INTERCEPT_VOICE = 0x100000,
    SUBSCRIBE_INTERCEPT_DESKTOP = 0x400000,
    SUBSCRIBE_INTERCEPT_MEDIAFILE = 0x1000000
};

/* ---- Channel-type bits (Channel.uChannelType) ---- */
enum {
    CHANNEL_DEFAULT = 0x0,
    CHANNEL_PERMANENT = 0x1,
    CHANNEL_SOLO_TRANSMIT = 0x2,
    CHANNEL_NO_VOICEACTIVATION = 0x10,
    CHANNEL_NO_RECORDING = 0x20,
    CHANNEL_HIDDEN = 0x40
};

/* ---- Status word (User.nStatusMode, TT_DoChangeStatus) ----
 * Low byte: mode (0 available, 1 away, 2 question); 0x100 female; 0x1000 neutral;
 * other bits are kept as given. */
enum {
    STATUSMODE_AVAILABLE = 0x0,
    STATUSMODE_AWAY = 0x1,
    STATUSMODE_QUESTION = 0x2,
    STATUSMODE_MODE_MASK = 0xFF,
    STATUSMODE_FEMALE = 0x100,
    STATUSMODE_NEUTRAL = 0x1000
};

/* ---- User types (UserAccount.uUserType, User.uUserType) ---- */
enum {
    USERTYPE_NONE = 0x0,     /* disabled */
    USERTYPE_DEFAULT = 0x1,
    USERTYPE_ADMIN = 0x2
};

/* ---- User state bits (User.uUserState) ---- */
enum {
    USERSTATE_NONE = 0x0,
    USERSTATE_VOICE = 0x1,       /* voice coming from the user */
    USERSTATE_MUTE_VOICE = 0x2   /* the user's voice muted locally */
};

/* ---- User rights (UserAccount.uUserRights, TT_GetMyUserRights) ---- */
enum {
    USERRIGHT_NONE = 0x0,
    USERRIGHT_MULTI_LOGIN = 0x1,
    USERRIGHT_VIEW_ALL_USERS = 0x2,
    USERRIGHT_CREATE_TEMPORARY_CHANNEL = 0x4,
    USERRIGHT_MODIFY_CHANNELS = 0x8,
    USERRIGHT_TEXTMESSAGE_BROADCAST = 0x10,
    USERRIGHT_KICK_USERS = 0x20,
    USERRIGHT_BAN_USERS = 0x40,
    USERRIGHT_MOVE_USERS = 0x80,
    USERRIGHT_OPERATOR_ENABLE = 0x100,
    USERRIGHT_UPLOAD_FILES = 0x200,
    USERRIGHT_DOWNLOAD_FILES = 0x400,
    USERRIGHT_UPDATE_SERVERPROPERTIES = 0x800,
    USERRIGHT_TRANSMIT_VOICE = 0x1000,
    USERRIGHT_TRANSMIT_VIDEOCAPTURE = 0x2000,
    USERRIGHT_TRANSMIT_DESKTOP = 0x4000,
    USERRIGHT_TRANSMIT_DESKTOPINPUT = 0x8000,
    USERRIGHT_TRANSMIT_MEDIAFILE_AUDIO = 0x10000,
    USERRIGHT_TRANSMIT_MEDIAFILE_VIDEO = 0x20000,
    USERRIGHT_LOCKED_NICKNAME = 0x40000,
    USERRIGHT_LOCKED_STATUS = 0x80000,
    USERRIGHT_RECORD_VOICE = 0x100000,
    USERRIGHT_VIEW_HIDDEN_CHANNELS = 0x200000,
    USERRIGHT_TEXTMESSAGE_USER = 0x400000,
    USERRIGHT_TEXTMESSAGE_CHANNEL = 0x800000,
    USERRIGHT_DEFAULT = 0xC01607,
    USERRIGHT_ALL = 0xFFFFFF
};

/* ---- Ban types (BannedUser.uBanTypes, TT_DoBanUserEx) ---- */
enum {
    BANTYPE_NONE = 0x0,
    BANTYPE_CHANNEL = 0x1,
    BANTYPE_IPADDR = 0x2,
    BANTYPE_USERNAME = 0x4
};

/* ---- Text message types (TextMessage.nMsgType) ---- */
typedef enum TextMsgType {
    MSGTYPE_NONE = 0,
    MSGTYPE_USER = 1,
    MSGTYPE_CHANNEL = 2,
    MSGTYPE_BROADCAST = 3
} TextMsgType;

/* ---- File transfer status (FileTransfer.nStatus) ---- */
typedef enum FileTransferStatus {
    FILETRANSFER_CLOSED = 0,
    FILETRANSFER_ERROR = 1,
    FILETRANSFER_ACTIVE = 2,
    FILETRANSFER_FINISHED = 3
} FileTransferStatus;

/* ---- Media-file status (MediaFileInfo.nStatus) ---- */
typedef enum MediaFileStatus {
    MFS_CLOSED = 0,
    MFS_ERROR = 1,
    MFS_STARTED = 2,
    MFS_FINISHED = 3,
    MFS_ABORTED = 4
} MediaFileStatus;

/* ---- Audio file formats ---- */
typedef UINT32 AudioFileFormat;
enum {
    AFF_NONE = 0,
    AFF_CHANNELCODEC_FORMAT = 1, /* Ogg with Opus */
    AFF_WAVE_FORMAT = 2,
    AFF_MP3_16KBIT_FORMAT = 3,
    AFF_MP3_32KBIT_FORMAT = 4,
    AFF_MP3_64KBIT_FORMAT = 5,
    AFF_MP3_128KBIT_FORMAT = 6,
    AFF_MP3_256KBIT_FORMAT = 7,
    AFF_MP3_320KBIT_FORMAT = 8
};

/* ---- Codecs ---- */
typedef enum Codec {
    NO_CODEC = 0,
    SPEEX_CODEC = 1,
    SPEEX_VBR_CODEC = 2,
    OPUS_CODEC = 3
} Codec;

#define OPUS_APPLICATION_VOIP 2048
#define OPUS_APPLICATION_AUDIO 2049

typedef struct SpeexCodec {
    INT32 nBandmode;          /* 0 8000 Hz, 1 16000 Hz, 2 32000 Hz */
    INT32 nQuality;
    INT32 nTxIntervalMSec;
    TTBOOL bStereoPlayback;
} SpeexCodec;

typedef struct SpeexVBRCodec {
    INT32 nBandmode;
    INT32 nQuality;
    INT32 nTxIntervalMSec;
    TTBOOL bStereoPlayback;
    INT32 nBitRate;
    INT32 nMaxBitRate;
    TTBOOL bDTX;
} SpeexVBRCodec;

typedef struct OpusCodec {
    INT32 nSampleRate;
    INT32 nChannels;
    INT32 nApplication;
    INT32 nComplexity;
    TTBOOL bFEC;
    TTBOOL bDTX;
    INT32 nBitRate;
    TTBOOL bVBR;
    TTBOOL bVBRConstraint;
    INT32 nTxIntervalMSec;
    INT32 nFrameSizeMSec;
} OpusCodec;

/* The three parameter blocks share their bytes. */
typedef struct AudioCodec {
    Codec nCodec;
    union {
        SpeexCodec speex;
        SpeexVBRCodec speex_vbr;
        OpusCodec opus;
    };
} AudioCodec;

typedef struct AudioConfig {
    TTBOOL bEnableAGC;
    INT32 nGainLevel;
} AudioConfig;

/* ---- Records ---- */
typedef struct User {
    INT32 nUserID;
    TTCHAR szUsername[TT_STRLEN];
    TTCHAR szNickname[TT_STRLEN];
    INT32 nChannelID;
    INT32 nStatusMode;
    TTCHAR szStatusMsg[TT_STRLEN];
    UINT32 uUserType;
    UINT32 uUserState;
    TTCHAR szIPAddress[TT_STRLEN];
    TTCHAR szClientName[TT_STRLEN];
    UINT32 uVersion;              /* major << 16 | minor << 8 | patch */
    INT32 nVolumeVoice;           /* 0..32000, 1000 unity */
    Subscriptions uLocalSubscriptions; /* what this user receives from us */
    Subscriptions uPeerSubscriptions;  /* what we receive from this user */
    TTBOOL stereoPlaybackVoice[2];     /* left, right */
} User;

typedef struct Channel {
    INT32 nParentID;              /* 0 for the root channel */
    INT32 nChannelID;
    TTCHAR szName[TT_STRLEN];
    TTCHAR szTopic[TT_STRLEN];
    TTCHAR szPassword[TT_STRLEN];
    TTBOOL bPassword;             /* joining needs a password */
    UINT32 uChannelType;
    INT32 nMaxUsers;
    AudioCodec audiocodec;
    AudioConfig audiocfg;
} Channel;

typedef struct TextMessage {
    TextMsgType nMsgType;
    INT32 nFromUserID;
    TTCHAR szFromUsername[TT_STRLEN];
    INT32 nToUserID;
    INT32 nChannelID;
    TTCHAR szMessage[TT_STRLEN];
    TTBOOL bMore;                 /* more parts of the same text follow */
} TextMessage;

typedef struct RemoteFile {
    INT32 nChannelID;
    INT32 nFileID;
    TTCHAR szFileName[TT_STRLEN];
    INT64 nFileSize;
    TTCHAR szUsername[TT_STRLEN]; /* uploader */
} RemoteFile;

typedef struct FileTransfer {
    FileTransferStatus nStatus;
    INT32 nTransferID;
    INT32 nChannelID;
    TTCHAR szLocalFilePath[TT_STRLEN];
    TTCHAR szRemoteFileName[TT_STRLEN];
    INT64 nFileSize;
    INT64 nTransferred;
    TTBOOL bInbound;              /* download */
} FileTransfer;

/* The user-type word follows the first two texts and the rights word follows it. */
typedef struct UserAccount {
    TTCHAR szUsername[TT_STRLEN];
    TTCHAR szPassword[TT_STRLEN];
    UINT32 uUserType;
    UINT32 uUserRights;
    TTCHAR szNote[TT_STRLEN];
    TTCHAR szInitChannel[TT_STRLEN];
    INT32 nAudioCodecBpsLimit;
    INT32 nCommandsLimit;
    INT32 nCommandsIntervalMSec;
    TTCHAR szLastLoginTime[TT_STRLEN]; /* read only */
} UserAccount;

typedef struct BannedUser {
    TTCHAR szIPAddress[TT_STRLEN];
    TTCHAR szChannelPath[TT_STRLEN];
    TTCHAR szBanTime[TT_STRLEN];
    TTCHAR szNickname[TT_STRLEN];
    TTCHAR szUsername[TT_STRLEN];
    UINT32 uBanTypes;
    TTCHAR szOwner[TT_STRLEN];
} BannedUser;

typedef struct ClientErrorMsg {
    INT32 nErrorNo;
    TTCHAR szErrorMsg[TT_STRLEN];
} ClientErrorMsg;

typedef struct ServerProperties {
    TTCHAR szServerName[TT_STRLEN];
    TTCHAR szMOTD[TT_STRLEN];       /* message of the day with its variables expanded */
    TTCHAR szMOTDRaw[TT_STRLEN];
    INT32 nMaxUsers;
    INT32 nMaxLoginAttempts;
    INT32 nMaxLoginsPerIPAddress;
    INT32 nMaxVoiceTxPerSecond;
    INT32 nMaxVideoCaptureTxPerSecond;
    INT32 nMaxMediaFileTxPerSecond;
    INT32 nMaxDesktopTxPerSecond;
    INT32 nMaxTotalTxPerSecond;
    TTBOOL bAutoSave;
    INT32 nTcpPort;
    INT32 nUdpPort;
    INT32 nUserTimeout;
    TTCHAR szServerVersion[TT_STRLEN];
    TTCHAR szServerProtocolVersion[TT_STRLEN];
    INT32 nLoginDelayMSec;
} ServerProperties;

typedef struct ServerStatistics {
    INT64 nTotalBytesTX;
    INT64 nTotalBytesRX;
    INT64 nVoiceBytesTX;
    INT64 nVoiceBytesRX;
    INT64 nVideoCaptureBytesTX;
    INT64 nVideoCaptureBytesRX;
    INT64 nMediaFileBytesTX;
    INT64 nMediaFileBytesRX;
    INT64 nDesktopBytesTX;
    INT64 nDesktopBytesRX;
    INT32 nUsersServed;
    INT32 nUsersPeak;
    INT64 nFilesTx;
    INT64 nFilesRx;
    INT64 nUptimeMSec;
} ServerStatistics;

typedef struct ClientStatistics {
    INT64 nUdpBytesSent;
    INT64 nUdpBytesRecv;
    INT64 nVoiceBytesSent;
    INT64 nVoiceBytesRecv;
    INT64 nVideoCaptureBytesSent;
    INT64 nVideoCaptureBytesRecv;
    INT64 nMediaFileAudioBytesSent;
    INT64 nMediaFileAudioBytesRecv;
    INT64 nMediaFileVideoBytesSent;
    INT64 nMediaFileVideoBytesRecv;
    INT64 nDesktopBytesSent;
    INT64 nDesktopBytesRecv;
    INT32 nUdpPingTimeMs;         /* -1 when unknown */
    INT32 nTcpPingTimeMs;         /* -1 when unknown */
    INT32 nTcpServerSilenceSec;
    INT32 nUdpServerSilenceSec;
    INT32 nSoundInputDeviceDelayMSec;
} ClientStatistics;

typedef struct UserStatistics {
    INT64 nVoicePacketsRecv;
    INT64 nVoicePacketsLost;
    INT64 nVoicePacketsLate;
    INT64 nMediaFileAudioPacketsRecv;
    INT64 nMediaFileAudioPacketsLost;
} UserStatistics;

typedef struct SoundDevice {
    INT32 nDeviceID;
    TTCHAR szDeviceName[TT_STRLEN];
    TTCHAR szDeviceID[TT_STRLEN]; /* persistent identifier */
    INT32 nMaxInputChannels;
    INT32 nMaxOutputChannels;
    INT32 nDefaultSampleRate;
} SoundDevice;

typedef struct AudioBlock {
    INT32 nStreamID;
    INT32 nSampleRate;
    INT32 nChannels;
    void* lpRawAudio;             /* interleaved 16-bit samples */
    INT32 nSamples;               /* samples per channel */
    UINT32 uSampleIndex;
    StreamTypes uStreamTypes;
} AudioBlock;

typedef struct JitterConfig {
    INT32 nFixedDelayMSec;
    TTBOOL bUseAdaptiveDejitter;
    INT32 nMaxAdaptiveDelayMSec;
    INT32 nActiveAdaptiveDelayMSec;
} JitterConfig;

typedef struct MediaFileInfo {
    MediaFileStatus nStatus;
    TTCHAR szFileName[TT_STRLEN];
    UINT32 uDurationMSec;
    UINT32 uElapsedMSec;
} MediaFileInfo;

typedef struct TTMessage {
    ClientEvent nEvent;
    INT32 nSource;                /* a command id or a user id, depending on nEvent */
    TTType ttType;
    UINT32 uReserved;
    union {
        Channel channel;
        ClientErrorMsg clienterrormsg;
        FileTransfer filetransfer;
        MediaFileInfo mediafileinfo;
        RemoteFile remotefile;
        ServerProperties serverproperties;
        ServerStatistics serverstatistics;
        TextMessage textmessage;
        User user;
        UserAccount useraccount;
        BannedUser banneduser;
        INT32 nPayload;
    };
} TTMessage;

/* ================================================================ */
/* Instance, messages, version                                       */
/* ================================================================ */

/* Version text of this library, e.g. "5.0.0 Quillmere". Needs no instance. */
TEAMTALKDLL_API const TTCHAR* TT_GetVersion(void);

/* A new polling instance, or NULL on failure. */
TEAMTALKDLL_API TTInstance* TT_InitTeamTalkPoll(void);

/* Ends the instance (disconnecting first if needed); the handle is invalid afterwards. */
TEAMTALKDLL_API TTBOOL TT_CloseTeamTalk(TTInstance* lpTTInstance);

/* Takes the oldest message. nWaitMs 0 returns at once, -1 waits without limit,
 * otherwise waits up to nWaitMs milliseconds. FALSE when none arrived. */
TEAMTALKDLL_API TTBOOL TT_GetMessage(TTInstance* lpTTInstance, TTMessage* pMsg, INT32 nWaitMs);

/* Queues a message of our own. Only TT_EVENT_USER_STATECHANGE is supported: it queues
 * event 500 with nSource = nIdentifier and the user's record as payload. */
TEAMTALKDLL_API TTBOOL TT_PumpMessage(TTInstance* lpTTInstance, ClientEvent nClientEvent, INT32 nIdentifier);

/* TT_FLAG_* bits of the instance's state. */
TEAMTALKDLL_API UINT32 TT_GetFlags(TTInstance* lpTTInstance);

/* English text for an error number (empty for an unknown number). Needs no instance. */
TEAMTALKDLL_API void TT_GetErrorMessage(INT32 nError, TTCHAR szErrorMsg[TT_STRLEN]);

/* ================================================================ */
/* Connection and login                                              */
/* ================================================================ */

/* Starts connecting; the outcome is event 10, 15 or 20. nLocalTcpPort and
 * nLocalUdpPort are not used (pass 0). FALSE when the instance is already connected
 * or connecting, or the arguments are invalid. */
TEAMTALKDLL_API TTBOOL TT_Connect(TTInstance* lpTTInstance, const TTCHAR* szHostAddress,
                                  INT32 nTcpPort, INT32 nUdpPort, INT32 nLocalTcpPort,
                                  INT32 nLocalUdpPort, TTBOOL bEncrypted);

/* Closes the connection (any state) and forgets the server's state. Queues only the
 * end of each transfer still running: event 1040 status 1 (failed). */
TEAMTALKDLL_API TTBOOL TT_Disconnect(TTInstance* lpTTInstance);

/* Success is event 230 (then 220 for the command); failure is 210. An empty user
 * name logs in anonymously when the server allows it. */
TEAMTALKDLL_API INT32 TT_DoLoginEx(TTInstance* lpTTInstance, const TTCHAR* szNickname,
                                   const TTCHAR* szUsername, const TTCHAR* szPassword,
                                   const TTCHAR* szClientName);

TEAMTALKDLL_API INT32 TT_GetMyUserID(TTInstance* lpTTInstance);       /* 0 when not logged in */
/* 0 when in no channel. After the connection was lost (event 30): the channel the user
 * was in, until the next TT_Connect or TT_Disconnect. */
TEAMTALKDLL_API INT32 TT_GetMyChannelID(TTInstance* lpTTInstance);
TEAMTALKDLL_API UINT32 TT_GetMyUserRights(TTInstance* lpTTInstance);
TEAMTALKDLL_API TTBOOL TT_GetMyUserAccount(TTInstance* lpTTInstance, UserAccount* lpUserAccount);

/* ================================================================ */
/* Channels                                                          */
/* ================================================================ */

TEAMTALKDLL_API INT32 TT_GetRootChannelID(TTInstance* lpTTInstance);
TEAMTALKDLL_API TTBOOL TT_GetChannel(TTInstance* lpTTInstance, INT32 nChannelID, Channel* lpChannel);

/* Paths: "/" is the root, then names each followed by "/" ("/Lobby/Music/").
 * TT_GetChannelIDFromPath also accepts a path without the leading or trailing "/" and
 * ignores letter case; 0 when no channel has that path. */
TEAMTALKDLL_API TTBOOL TT_GetChannelPath(TTInstance* lpTTInstance, INT32 nChannelID,
                                         TTCHAR szChannelPath[TT_STRLEN]);
TEAMTALKDLL_API INT32 TT_GetChannelIDFromPath(TTInstance* lpTTInstance, const TTCHAR* szChannelPath);

TEAMTALKDLL_API TTBOOL TT_GetServerChannels(TTInstance* lpTTInstance, Channel* lpChannels, INT32* lpnHowMany);
TEAMTALKDLL_API TTBOOL TT_IsChannelOperator(TTInstance* lpTTInstance, INT32 nUserID, INT32 nChannelID);

/* The own channel changes only when the server confirms: the own 290 or 300 comes
 * before the command's 220. */
TEAMTALKDLL_API INT32 TT_DoJoinChannelByID(TTInstance* lpTTInstance, INT32 nChannelID, const TTCHAR* szPassword);
/* Creates the channel described by nParentID, texts, type, limit and codec, then joins it. */
TEAMTALKDLL_API INT32 TT_DoJoinChannel(TTInstance* lpTTInstance, const Channel* lpChannel);
TEAMTALKDLL_API INT32 TT_DoLeaveChannel(TTInstance* lpTTInstance);
TEAMTALKDLL_API INT32 TT_DoMakeChannel(TTInstance* lpTTInstance, const Channel* lpChannel);
TEAMTALKDLL_API INT32 TT_DoUpdateChannel(TTInstance* lpTTInstance, const Channel* lpChannel);
TEAMTALKDLL_API INT32 TT_DoRemoveChannel(TTInstance* lpTTInstance, INT32 nChannelID);

/* ================================================================ */
/* Users, status, text, subscriptions                                 */
/* ================================================================ */

TEAMTALKDLL_API TTBOOL TT_GetUser(TTInstance* lpTTInstance, INT32 nUserID, User* lpUser);
TEAMTALKDLL_API TTBOOL TT_GetUserByUsername(TTInstance* lpTTInstance, const TTCHAR* szUsername, User* lpUser);
TEAMTALKDLL_API TTBOOL TT_GetServerUsers(TTInstance* lpTTInstance, User* lpUsers, INT32* lpnHowMany);

TEAMTALKDLL_API INT32 TT_DoChangeNickname(TTInstance* lpTTInstance, const TTCHAR* szNewNick);
TEAMTALKDLL_API INT32 TT_DoChangeStatus(TTInstance* lpTTInstance, INT32 nStatusMode, const TTCHAR* szStatusMessage);

/* One part of a text; bMore marks that further parts follow. The server relays parts
 * as they come and echoes channel messages to their sender. */
TEAMTALKDLL_API INT32 TT_DoTextMessage(TTInstance* lpTTInstance, const TextMessage* lpTextMessage);

/* nChannelID 0 kicks off the server; the victim gets event 250. */
TEAMTALKDLL_API INT32 TT_DoKickUser(TTInstance* lpTTInstance, INT32 nUserID, INT32 nChannelID);
TEAMTALKDLL_API INT32 TT_DoBanUserEx(TTInstance* lpTTInstance, INT32 nUserID, UINT32 uBanTypes);
TEAMTALKDLL_API INT32 TT_DoMoveUser(TTInstance* lpTTInstance, INT32 nUserID, INT32 nChannelID);
TEAMTALKDLL_API INT32 TT_DoChannelOp(TTInstance* lpTTInstance, INT32 nUserID, INT32 nChannelID, TTBOOL bMakeOperator);
TEAMTALKDLL_API INT32 TT_DoChannelOpEx(TTInstance* lpTTInstance, INT32 nUserID, INT32 nChannelID,
                                       const TTCHAR* szOpPassword, TTBOOL bMakeOperator);

/* Subscriptions: after the server applies them, the peer's User.uPeerSubscriptions
 * holds the new bits and event 280 reports the change. */
TEAMTALKDLL_API INT32 TT_DoSubscribe(TTInstance* lpTTInstance, INT32 nUserID, Subscriptions uSubscriptions);
TEAMTALKDLL_API INT32 TT_DoUnsubscribe(TTInstance* lpTTInstance, INT32 nUserID, Subscriptions uSubscriptions);

/* Local playback settings (no server command); read back through User. */
TEAMTALKDLL_API TTBOOL TT_SetUserVolume(TTInstance* lpTTInstance, INT32 nUserID, StreamTypes nStreamType, INT32 nVolume);
TEAMTALKDLL_API TTBOOL TT_SetUserStereo(TTInstance* lpTTInstance, INT32 nUserID, StreamTypes nStreamType,
                                        TTBOOL bLeftSpeaker, TTBOOL bRightSpeaker);
TEAMTALKDLL_API TTBOOL TT_SetUserMute(TTInstance* lpTTInstance, INT32 nUserID, StreamTypes nStreamType, TTBOOL bMute);
TEAMTALKDLL_API TTBOOL TT_SetUserJitterControl(TTInstance* lpTTInstance, INT32 nUserID, StreamTypes nStreamType,
                                               const JitterConfig* lpJitterConfig);
TEAMTALKDLL_API TTBOOL TT_GetUserStatistics(TTInstance* lpTTInstance, INT32 nUserID, UserStatistics* lpStats);

/* ================================================================ */
/* Administration                                                    */
/* ================================================================ */

/* Rows arrive as events 390, then the command's 220. A row's szPassword is always
 * empty: the server keeps only a hash of each password. */
TEAMTALKDLL_API INT32 TT_DoListUserAccounts(TTInstance* lpTTInstance, INT32 nIndex, INT32 nCount);
/* Creates the account, or UPDATES the existing account with the same user name in
 * place (our server's behaviour); on such an update an empty szPassword keeps the old
 * password. Edit an account this way: an account deleted and created again gets only
 * the password of the new record. */
TEAMTALKDLL_API INT32 TT_DoNewUserAccount(TTInstance* lpTTInstance, const UserAccount* lpUserAccount);
TEAMTALKDLL_API INT32 TT_DoDeleteUserAccount(TTInstance* lpTTInstance, const TTCHAR* szUsername);

/* Rows arrive as events 400, then the command's 220. nChannelID 0 lists server bans. */
TEAMTALKDLL_API INT32 TT_DoListBans(TTInstance* lpTTInstance, INT32 nChannelID, INT32 nIndex, INT32 nCount);
/* Adds the ban of szIPAddress, szUsername, szChannelPath and uBanTypes. */
TEAMTALKDLL_API INT32 TT_DoBan(TTInstance* lpTTInstance, const BannedUser* lpBannedUser);
TEAMTALKDLL_API INT32 TT_DoUnBanUserEx(TTInstance* lpTTInstance, const BannedUser* lpBannedUser);

TEAMTALKDLL_API TTBOOL TT_GetServerProperties(TTInstance* lpTTInstance, ServerProperties* lpServerProperties);
/* Answered by 220/210; on success the server sends event 350 to everyone. */
TEAMTALKDLL_API INT32 TT_DoUpdateServer(TTInstance* lpTTInstance, const ServerProperties* lpServerProperties);
TEAMTALKDLL_API INT32 TT_DoSaveConfig(TTInstance* lpTTInstance);
/* The statistics arrive as event 360, then the command's 220. */
TEAMTALKDLL_API INT32 TT_DoQueryServerStats(TTInstance* lpTTInstance);
TEAMTALKDLL_API TTBOOL TT_GetClientStatistics(TTInstance* lpTTInstance, ClientStatistics* lpStats);

/* ================================================================ */
/* Channel files                                                     */
/* ================================================================ */

TEAMTALKDLL_API TTBOOL TT_GetChannelFiles(TTInstance* lpTTInstance, INT32 nChannelID,
                                          RemoteFile* lpRemoteFiles, INT32* lpnHowMany);
/* Uploads the local file under its base name. Returns the command id; the transfer
 * then reports events 1040 (2 in progress, then 3 finished or 1 failed). */
TEAMTALKDLL_API INT32 TT_DoSendFile(TTInstance* lpTTInstance, INT32 nChannelID, const TTCHAR* szLocalFilePath);
/* Downloads to szLocalFilePath (a folder path gets the file's safe base name). The
 * bytes go to "<name>.<6 characters>.part" beside it, which replaces the file only
 * once every byte is on disk; a transfer that fails leaves the file as it was. */
TEAMTALKDLL_API INT32 TT_DoRecvFile(TTInstance* lpTTInstance, INT32 nChannelID, INT32 nFileID,
                                    const TTCHAR* szLocalFilePath);
TEAMTALKDLL_API INT32 TT_DoDeleteFile(TTInstance* lpTTInstance, INT32 nChannelID, INT32 nFileID);
/* A cancelled transfer ends with event 1040 status 1 (failed). */
TEAMTALKDLL_API TTBOOL TT_CancelFileTransfer(TTInstance* lpTTInstance, INT32 nTransferID);
/* Live counts of a running transfer; FALSE once it ended or for an unknown id. */
TEAMTALKDLL_API TTBOOL TT_GetFileTransferInfo(TTInstance* lpTTInstance, INT32 nTransferID, FileTransfer* lpFileTransfer);

/* ================================================================ */
/* Sound devices, audio blocks, recording                           */
/* ================================================================ */

TEAMTALKDLL_API TTBOOL TT_GetSoundDevices(SoundDevice* lpSoundDevices, INT32* lpnHowMany);
TEAMTALKDLL_API TTBOOL TT_GetDefaultSoundDevices(INT32* lpnInputDeviceID, INT32* lpnOutputDeviceID);
TEAMTALKDLL_API TTBOOL TT_RestartSoundSystem(void);
TEAMTALKDLL_API TTBOOL TT_InitSoundOutputDevice(TTInstance* lpTTInstance, INT32 nOutputDeviceID);
TEAMTALKDLL_API TTBOOL TT_CloseSoundOutputDevice(TTInstance* lpTTInstance);
TEAMTALKDLL_API TTBOOL TT_InitSoundInputDevice(TTInstance* lpTTInstance, INT32 nInputDeviceID);
TEAMTALKDLL_API TTBOOL TT_CloseSoundInputDevice(TTInstance* lpTTInstance);
TEAMTALKDLL_API TTBOOL TT_SetSoundOutputVolume(TTInstance* lpTTInstance, INT32 nVolume);
TEAMTALKDLL_API TTBOOL TT_SetSoundOutputMute(TTInstance* lpTTInstance, TTBOOL bMuteAll);
/* Any rate and length, 1 or 2 channels; sent only while in a channel. lpAudioBlock
 * NULL marks the end of the inserted stream. FALSE when the queue is full or the
 * virtual input is closed. */
TEAMTALKDLL_API TTBOOL TT_InsertAudioBlock(TTInstance* lpTTInstance, const AudioBlock* lpAudioBlock);
TEAMTALKDLL_API TTBOOL TT_EnableAudioBlockEvent(TTInstance* lpTTInstance, INT32 nUserID,
                                                StreamTypes uStreamTypes, TTBOOL bEnable);
TEAMTALKDLL_API AudioBlock* TT_AcquireUserAudioBlock(TTInstance* lpTTInstance, StreamTypes uStreamTypes, INT32 nUserID);
TEAMTALKDLL_API TTBOOL TT_ReleaseUserAudioBlock(TTInstance* lpTTInstance, AudioBlock* lpAudioBlock);
/* Recordings. Every file is created new: the mixed recording's file must not exist
 * yet (FALSE otherwise), and a per-user file whose name is taken gets " (2)", " (3)",
 * ... before its extension. Files stay playable as they grow: a WAV header is brought
 * up to date after every second of audio and Ogg pages reach the file within half a
 * second, so a crash or a full disk costs at most about a second.
 * A file that cannot be created or written is closed and reported by event 560
 * (MediaFileInfo: nStatus MFS_ERROR, szFileName its path). nSource tells which:
 * TT_MUXED_USERID for the mixed recording, which has then ended; otherwise the user
 * id given to TT_SetUserMediaStorageDir(Ex) (TT_LOCAL_USERID, 0, for the own voice),
 * who stays recorded: that user's next talk starts a new file.
 * A slow disk delays the writes, which may hold up to 30 s of each file's audio.
 * Past that the disk has not kept up: the mixed recording and every user's end
 * at once, each reported by event 560 with MFS_ABORTED (szFileName the mixed
 * file's path, or the user's folder); what was held is still written. Stopping
 * a recording and TT_Disconnect return once the files are written and closed,
 * or after 3 s of a disk that does not answer, which then finishes them later. */
TEAMTALKDLL_API TTBOOL TT_StartRecordingMuxedStreams(TTInstance* lpTTInstance, StreamTypes uStreamTypes,
                                                     const AudioCodec* lpAudioCodec, const TTCHAR* szAudioFileName,
                                                     AudioFileFormat uAFF);
TEAMTALKDLL_API TTBOOL TT_StopRecordingMuxedAudioFile(TTInstance* lpTTInstance);
TEAMTALKDLL_API TTBOOL TT_SetUserMediaStorageDir(TTInstance* lpTTInstance, INT32 nUserID, const TTCHAR* szFolderPath,
                                                 const TTCHAR* szFileNameVars, AudioFileFormat uAFF);
/* One file per talk of the user, named from the time and the user's name (made
 * safe); an empty folder stops. nUserID 0: the own voice, when heard. */
TEAMTALKDLL_API TTBOOL TT_SetUserMediaStorageDirEx(TTInstance* lpTTInstance, INT32 nUserID, const TTCHAR* szFolderPath,
                                                   const TTCHAR* szFileNameVars, AudioFileFormat uAFF,
                                                   INT32 nStopRecordingExtraDelayMSec);

#ifdef __cplusplus
}
#endif

#endif /* QUILLMERE_TEAMTALK_SDK_H */
