// Pure logic behind the controller's commands: channel codecs, account edits,
// safe file names, and the account, ban and statistics records.
#include "session/AccountEditPlan.h"
#include "session/BannedUserProperties.h"
#include "session/ChannelCodecEditor.h"
#include "session/SafeFileName.h"
#include "session/StatisticsRecords.h"
#include "session/TeamTalkConnectionController.h"
#include "session/TeamTalkText.h"

#include <QDir>
#include <gtest/gtest.h>

#include <cstring>

namespace {

// Checks conversions that need no connection: the tests build a record in memory, hand it to a
// static or free function and compare what comes back. The codec tests share the two helpers here,
// one giving a filled Speex VBR codec as a foreign starting point, the other checking the encoder
// settings that the caller can't choose. Tables of cases cover edits, file names and type
// mappings. The account and ban tests go to the SDK record and back, to show which fields survive,
// while the statistics tests only read SDK records.
AudioCodec speexCodec()
{
    AudioCodec codec;
    // Clears the whole record first, so bytes that the Speex settings don't cover are zero instead
    // of indeterminate when the record is copied or read as another codec.
    std::memset(static_cast<void *>(&codec), 0, sizeof codec);
    codec.nCodec = SPEEX_VBR_CODEC;
    // Every member is nonzero, so a conversion that kept these bytes would give Opus settings that
    // differ from the expected ones.
    codec.speex_vbr = {2, 9, 80, TRUE, 24000, 32000, TRUE};
    return codec;
}

// Uses EXPECT throughout, so one run reports every setting that differs. The callers check sample
// rate, channels and bit rate themselves, as those come from the chosen values.
void expectCreationDefaults(const OpusCodec &opus)
{
    EXPECT_EQ(opus.nComplexity, 10);
    EXPECT_EQ(opus.bFEC, TRUE);
    EXPECT_EQ(opus.bDTX, FALSE);
    EXPECT_EQ(opus.bVBR, TRUE);
    EXPECT_EQ(opus.bVBRConstraint, FALSE);
    EXPECT_EQ(opus.nTxIntervalMSec, 40);
    EXPECT_EQ(opus.nFrameSizeMSec, 40);
}

} // namespace

TEST(ChannelCodecEditorTest, CreationWritesTheChosenValuesAndFixedEncoderSettings)
{
    // The braces hold channels, sample rate, bit rate and application, in that order: 2, 24000,
    // 96000, 2049. The checks below read them back in the record's order, so a swapped pair shows
    // up.
    const AudioCodec codec = ChannelCodecEditor::forCreation({2, 24000, 96000, 2049});
    EXPECT_EQ(codec.nCodec, OPUS_CODEC);
    EXPECT_EQ(codec.opus.nSampleRate, 24000);
    EXPECT_EQ(codec.opus.nChannels, 2);
    EXPECT_EQ(codec.opus.nApplication, 2049);
    EXPECT_EQ(codec.opus.nBitRate, 96000);
    expectCreationDefaults(codec.opus);
}

TEST(ChannelCodecEditorTest, SwitchingToOpusNeverReusesAnotherCodecsBytes)
{
    // The update starts from a Speex record, so there are no Opus settings to keep. The result has
    // to equal a fresh creation: the chosen 16000 Hz, 1 channel and 32000 bit/s, plus the fixed
    // defaults.
    const AudioCodec codec = ChannelCodecEditor::forUpdate(speexCodec(), {1, 16000, 32000, 2048});
    EXPECT_EQ(codec.nCodec, OPUS_CODEC);
    EXPECT_EQ(codec.opus.nSampleRate, 16000);
    EXPECT_EQ(codec.opus.nChannels, 1);
    EXPECT_EQ(codec.opus.nBitRate, 32000);
    expectCreationDefaults(codec.opus);
    EXPECT_FALSE(ChannelCodecEditor::validationError(codec));
}

TEST(ChannelCodecEditorTest, AnOpusChannelKeepsItsOtherEncoderSettings)
{
    AudioCodec current = ChannelCodecEditor::forCreation({1, 48000, 64000, 2048});
    // These four values differ from the creation defaults of 10, FALSE, 40 and 40. Only so can the
    // checks tell settings that were kept from settings that were reset.
    current.opus.nComplexity = 3;
    current.opus.bDTX = TRUE;
    current.opus.nTxIntervalMSec = 20;
    current.opus.nFrameSizeMSec = 20;
    // All four chosen values change in this update, while the four edited above must come through
    // untouched.
    const AudioCodec codec = ChannelCodecEditor::forUpdate(current, {2, 12000, 16000, 2049});
    EXPECT_EQ(codec.opus.nSampleRate, 12000);
    EXPECT_EQ(codec.opus.nChannels, 2);
    EXPECT_EQ(codec.opus.nApplication, 2049);
    EXPECT_EQ(codec.opus.nBitRate, 16000);
    EXPECT_EQ(codec.opus.nComplexity, 3);
    EXPECT_EQ(codec.opus.bDTX, TRUE);
    EXPECT_EQ(codec.opus.nTxIntervalMSec, 20);
    EXPECT_EQ(codec.opus.nFrameSizeMSec, 20);
}

TEST(ChannelCodecEditorTest, ValuesOutsideOpusRangeAreRefused)
{
    struct Case
    {
        qint32 sampleRate;
        qint32 channels;
        qint32 frameSize;
        bool valid;
    };
    // The first four rows are accepted. Each refused row departs from the accepted 48000 Hz, 1
    // channel, 40 ms in a single value, so a failure names the limit that is broken.
    const Case cases[] = {
        {48000, 1, 40, true},  {8000, 2, 5, true},     {12000, 1, 120, true}, {16000, 1, 60, true},
        {44100, 1, 40, false}, {32000, 1, 40, false},  {0, 1, 40, false},     {48000, 3, 40, false},
        {48000, 0, 40, false}, {48000, 1, 30, false},  {48000, 1, 0, false},  {48000, 1, 240, false},
    };
    for (const Case &c : cases) {
        AudioCodec codec = ChannelCodecEditor::forCreation({c.channels, c.sampleRate, 64000, 2048});
        // Creation always sets 40 ms, so the frame size under test has to be written in
        // afterwards.
        codec.opus.nFrameSizeMSec = c.frameSize;
        const std::optional<QString> error = ChannelCodecEditor::validationError(codec);
        // An empty optional means valid, hence the negation: for 44100 Hz an error is present,
        // !error is false, and that matches the row's false.
        EXPECT_EQ(!error, c.valid) << c.sampleRate << " " << c.channels << " " << c.frameSize;
        if (error) {
            EXPECT_FALSE(error->isEmpty());
        }
    }
    // The Opus limits apply to Opus records only; a Speex record passes without an error.
    EXPECT_FALSE(ChannelCodecEditor::validationError(speexCodec()));
    // QList compares in order, so the rates must come in ascending order. 32000 is missing, which
    // agrees with the refused row above.
    EXPECT_EQ(OpusCodecSettings::supportedSampleRates(), (QList<qint32>{8000, 12000, 16000, 24000, 48000}));
}

TEST(AccountEditPlanTest, NeverDeletesBeforeTheAccountExistsUnderItsNewName)
{
    using Step = AccountEditPlan::Step;
    struct Case
    {
        QString original;
        QString username;
        QString password;
        std::optional<QList<Step>> steps;
    };
    // An unchanged name needs one step, with or without a new password. A rename creates the new
    // account first, because a failed creation after a deletion would leave no account at all. A
    // rename without a password gives nullopt, not an empty list.
    const Case cases[] = {
        {"ann", "ann", "", QList<Step>{Step::createUpdated}},
        {"ann", "ann", "new", QList<Step>{Step::createUpdated}},
        {"ann", "anna", "new", QList<Step>{Step::createUpdated, Step::deleteOriginal}},
        {"ann", "anna", "", std::nullopt},
    };
    for (const Case &c : cases) {
        UserAccountProperties updated;
        updated.username = c.username;
        updated.password = c.password;
        QString refusal;
        EXPECT_EQ(AccountEditPlan::steps(c.original, updated, &refusal), c.steps) << c.username.toStdString();
        // The refusal text is filled exactly when there are no steps, so a caller can rely on
        // having something to show.
        EXPECT_EQ(refusal.isEmpty(), c.steps.has_value());
    }
}

TEST(SafeFileNameTest, ServerNamesStayInsideTheChosenFolder)
{
    // Both slash and backslash separate folders, and only the last part counts. Colons and control
    // characters are dropped from it: "C:evil.txt" becomes "Cevil.txt". If nothing is left, or
    // only "." or "..", the name becomes "file"; "dir/" ends in an empty part and so takes this
    // route too.
    const std::pair<QString, QString> cases[] = {
        {"report.txt", "report.txt"},
        {"../../.bashrc", ".bashrc"},
        {"/etc/passwd", "passwd"},
        {"..\\..\\win.ini", "win.ini"},
        {"C:evil.txt", "Cevil.txt"},
        {"a\nb\tc.txt", "abc.txt"},
        {"..", "file"},
        {".", "file"},
        {"dir/", "file"},
        {"", "file"},
    };
    for (const auto &[remote, expected] : cases)
        EXPECT_EQ(SafeFileName::baseName(remote), expected) << remote.toStdString();
    const QString path = SafeFileName::pathInFolder(QStringLiteral("/tmp/downloads"), QStringLiteral("../../x"));
    EXPECT_EQ(path, QStringLiteral("/tmp/downloads/x"));
    // Asks Qt for the parent folder as well, so the check doesn't rest on comparing the joined
    // text alone.
    EXPECT_EQ(QFileInfo(path).dir().path(), QStringLiteral("/tmp/downloads"));
}

TEST(AccountRecordTest, TypesMapBothWays)
{
    // Value 3 has both the 1 and the 2 bit set, and admin wins. Neither 0 nor 4 has one of them,
    // so both read as disabled.
    const std::pair<quint32, UserAccountType> reads[] = {
        {1, UserAccountType::defaultUser}, {2, UserAccountType::admin},    {3, UserAccountType::admin},
        {0, UserAccountType::disabled},    {4, UserAccountType::disabled},
    };
    for (const auto &[value, type] : reads)
        EXPECT_EQ(userAccountTypeFromSdk(value), type) << value;
    // Writing gives one fixed value per type, so a raw 3 read as admin goes back as 2.
    EXPECT_EQ(sdkUserType(UserAccountType::defaultUser), 1u);
    EXPECT_EQ(sdkUserType(UserAccountType::admin), 2u);
    EXPECT_EQ(sdkUserType(UserAccountType::disabled), 0u);
}

TEST(AccountRecordTest, SdkRecordCarriesTheEditableFieldsOnly)
{
    UserAccountProperties account;
    account.username = QStringLiteral("dora");
    // Each 'p' takes one byte, so 600 of them overrun the SDK's text field. 511 bytes remain,
    // which leaves room for the terminator.
    account.password = QString(600, QLatin1Char('p'));
    account.userType = UserAccountType::disabled;
    account.userRights = 0x300;
    account.initChannel = QStringLiteral("/Lobby/");
    account.note = QStringLiteral("note");
    account.audioBpsLimit = 1;
    account.commandsLimit = 2;
    account.commandsIntervalMSec = 3;
    // Filled in so that the check below can show it is not copied into the outgoing record.
    account.lastLoginTime = QStringLiteral("2026-01-01");
    const UserAccount record = TeamTalkConnectionController::makeSDKAccount(account);
    EXPECT_EQ(TeamTalkText::read(record.szUsername), account.username);
    EXPECT_EQ(TeamTalkText::readBytes(record.szPassword).size(), 511);
    EXPECT_EQ(record.uUserType, 0u);
    EXPECT_EQ(record.uUserRights, 0x300u);
    EXPECT_EQ(TeamTalkText::read(record.szLastLoginTime), QString());

    // The way back is compared field by field, not as a whole, since the password was shortened
    // and the login time was never written.
    const UserAccountProperties back = TeamTalkConnectionController::makeUserAccountProperties(record);
    EXPECT_EQ(back.username, account.username);
    EXPECT_EQ(back.userType, account.userType);
    EXPECT_EQ(back.initChannel, account.initChannel);
    EXPECT_EQ(back.note, account.note);
    EXPECT_EQ(back.audioBpsLimit, 1);
    EXPECT_EQ(back.commandsLimit, 2);
    EXPECT_EQ(back.commandsIntervalMSec, 3);
}

TEST(BanRecordTest, TypesDisplayInFixedOrderAndOnlyKeyFieldsAreSent)
{
    BannedUserProperties ban;
    // 0x6 is 2 + 4, shown as IP and then user name. Adding bit 1 in 0x7 appends the channel at the
    // end, so the display doesn't follow the bit order. 0x8 holds no known bit and shows nothing.
    ban.banTypes = 0x6;
    EXPECT_EQ(ban.displayBanType(), qtTrId("bans.type.ip") + QStringLiteral(", ") + qtTrId("bans.type.username"));
    ban.banTypes = 0x7;
    EXPECT_TRUE(ban.displayBanType().endsWith(qtTrId("bans.type.channel")));
    ban.banTypes = 0x8;
    EXPECT_EQ(ban.displayBanType(), QString());

    ban = {QStringLiteral("10.0.0.1"), QStringLiteral("/Lobby/"), QStringLiteral("today"), QStringLiteral("Nick"),
           QStringLiteral("nick"), 0x2, QStringLiteral("admin")};
    const BannedUser record = TeamTalkConnectionController::makeSDKBan(ban);
    // The expected value is the ban without time, nickname and owner. Comparing whole structs then
    // proves both that those three are dropped and that the address, channel, user name and types
    // survive.
    BannedUserProperties expected = ban;
    expected.banTime.clear();
    expected.nickname.clear();
    expected.owner.clear();
    EXPECT_EQ(TeamTalkConnectionController::makeBannedUserProperties(record), expected);
}

// Every field lands in its own namesake: each record field gets a distinct
// value, and the session value must show the same values in the same order.
TEST(StatisticsRecordTest, FieldsMapOneToOne)
{
    ServerStatistics server;
    std::memset(&server, 0, sizeof server);
    qint64 n = 0;
    // Field number n gets n shifted left by 33, so the first holds 8589934592. No such value fits
    // in 32 bits, so a field narrowed on the way would lose it, and a swapped pair would show two
    // wrong numbers.
    for (INT64 *field : {&server.nTotalBytesTX, &server.nTotalBytesRX, &server.nVoiceBytesTX, &server.nVoiceBytesRX,
                         &server.nVideoCaptureBytesTX, &server.nVideoCaptureBytesRX, &server.nMediaFileBytesTX,
                         &server.nMediaFileBytesRX, &server.nDesktopBytesTX, &server.nDesktopBytesRX,
                         &server.nFilesTx, &server.nFilesRx, &server.nUptimeMSec})
        *field = (++n) << 33;
    server.nUsersServed = 7001;
    server.nUsersPeak = 7002;
    const ServerStatisticsData s = StatisticsRecords::read(server);
    // This list must keep the order of the pointer list above, because the loop below expects
    // entry i to hold (i + 1) << 33.
    const QList<qint64> serverValues{s.nTotalBytesTX, s.nTotalBytesRX, s.nVoiceBytesTX, s.nVoiceBytesRX,
                                     s.nVideoCaptureBytesTX, s.nVideoCaptureBytesRX, s.nMediaFileBytesTX,
                                     s.nMediaFileBytesRX, s.nDesktopBytesTX, s.nDesktopBytesRX,
                                     s.nFilesTx, s.nFilesRx, s.nUptimeMSec};
    for (qsizetype i = 0; i < serverValues.size(); ++i)
        EXPECT_EQ(serverValues[i], qint64(i + 1) << 33) << i;
    EXPECT_EQ(s.nUsersServed, 7001);
    EXPECT_EQ(s.nUsersPeak, 7002);

    ClientStatistics client;
    std::memset(&client, 0, sizeof client);
    // Restarts the numbering, so the same formula fits the client list.
    n = 0;
    for (INT64 *field : {&client.nUdpBytesSent, &client.nUdpBytesRecv, &client.nVoiceBytesSent,
                         &client.nVoiceBytesRecv, &client.nVideoCaptureBytesSent, &client.nVideoCaptureBytesRecv,
                         &client.nMediaFileAudioBytesSent, &client.nMediaFileAudioBytesRecv,
                         &client.nMediaFileVideoBytesSent, &client.nMediaFileVideoBytesRecv,
                         &client.nDesktopBytesSent, &client.nDesktopBytesRecv})
        *field = (++n) << 33;
    // A negative ping time has to pass through unchanged, not be clamped or turned unsigned.
    client.nUdpPingTimeMs = -1;
    client.nTcpPingTimeMs = 12;
    client.nTcpServerSilenceSec = 3;
    client.nUdpServerSilenceSec = 4;
    client.nSoundInputDeviceDelayMSec = 5;
    const ClientStatisticsData c = StatisticsRecords::read(client);
    const QList<qint64> clientValues{c.nUdpBytesSent, c.nUdpBytesRecv, c.nVoiceBytesSent, c.nVoiceBytesRecv,
                                     c.nVideoCaptureBytesSent, c.nVideoCaptureBytesRecv,
                                     c.nMediaFileAudioBytesSent, c.nMediaFileAudioBytesRecv,
                                     c.nMediaFileVideoBytesSent, c.nMediaFileVideoBytesRecv,
                                     c.nDesktopBytesSent, c.nDesktopBytesRecv};
    for (qsizetype i = 0; i < clientValues.size(); ++i)
        EXPECT_EQ(clientValues[i], qint64(i + 1) << 33) << i;
    EXPECT_EQ(QList<qint32>({c.nUdpPingTimeMs, c.nTcpPingTimeMs, c.nTcpServerSilenceSec, c.nUdpServerSilenceSec,
                             c.nSoundInputDeviceDelayMSec}),
              QList<qint32>({-1, 12, 3, 4, 5}));

    // Filled by position. The first count, 1 << 40, needs more than 32 bits; the others only have
    // to be distinct to expose a mix-up.
    const UserStatistics user{INT64(1) << 40, 2, 3, 4, 5};
    const UserStatisticsData u = StatisticsRecords::read(user);
    EXPECT_EQ(QList<qint64>({u.nVoicePacketsRecv, u.nVoicePacketsLost, u.nVoicePacketsLate,
                             u.nMediaFileAudioPacketsRecv, u.nMediaFileAudioPacketsLost}),
              QList<qint64>({qint64(1) << 40, 2, 3, 4, 5}));
}
