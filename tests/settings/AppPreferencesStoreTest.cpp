/*
 * Tests a preferences store against real defaults kept in a temporary directory and a sound player
 * pointed at an empty folder. The fixture builds both of these, while each test builds its own
 * store, because the stored record is read during construction: a test that needs particular
 * stored bytes writes them before calling makeStore(). Updates change the record in memory and
 * notify listeners at once, but the bytes reach the defaults later, through a delayed save,
 * flush(), application quit or destruction of the store. Tests that wait for the delayed save must
 * keep the Qt event loop turning, which waitUntil() does.
 */
#include "settings/AppPreferencesStore.h"
#include "sound/SoundPlayer.h"
#include "settings/UnreadableStoredValue.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <memory>

namespace {

// Runs the calling thread's event loop while polling, so timers living on that thread can fire
// during the wait. The condition is checked before the deadline, so one that already holds returns
// true without processing any events. On timeout the result is false, and callers that ignore it
// simply carry on.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        // The 20 ms is an upper limit: processEvents returns sooner when the queue is empty, and
        // the short sleep then keeps the loop from spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// The store is handed the defaults and the player by reference and still writes to the defaults
// while being destroyed, so both must outlive it. That holds because tests keep the store as a
// local, which goes away before the fixture's members do.
class AppPreferencesStoreTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs without a
        // usable directory.
        ASSERT_TRUE(directory.isValid());
        defaults = std::make_unique<UserDefaults>(directory.filePath("defaults.ini"));
        // An empty sound folder: packs load without any file and nothing sounds.
        player = std::make_unique<SoundPlayer>(directory.filePath("sounds"));
    }

    // Each call reads the same defaults afresh, so a second store shows what a restarted program
    // would load.
    std::unique_ptr<AppPreferencesStore> makeStore()
    {
        return std::make_unique<AppPreferencesStore>(*defaults, *player);
    }

    // Writes the bytes unchecked, which lets tests plant malformed records. It affects only stores
    // created afterwards.
    void store(const QByteArray &json) { defaults->setData(AppPreferencesStore::storageKey, json); }

    // Gives nullopt only when the key holds no data. Bytes that are not a JSON object come back as
    // an empty object, so having a value does not by itself show that a full record was saved.
    std::optional<QJsonObject> storedObject() const
    {
        const auto data = defaults->data(AppPreferencesStore::storageKey);
        if (!data)
            return std::nullopt;
        return QJsonDocument::fromJson(*data).object();
    }

    // Members are destroyed in reverse order, so the directory is removed only after the player
    // and the defaults are gone.
    QTemporaryDir directory;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<SoundPlayer> player;
};

} // namespace

// Compares whole records rather than single fields, so an update that also disturbs some other
// field fails its case.
TEST_F(AppPreferencesStoreTest, EachUpdateNormalisesItsArgumentIntoOneField)
{
    struct Case
    {
        const char *name;
        std::function<void(AppPreferencesStore &)> update;
        // Applied to a copy of the default record. An empty lambda means the update must leave the
        // record as it was, and then no change signal is expected either.
        std::function<void(AppPreferences &)> expectedChange;
    };
    // Gains round halves away from zero and are then limited to 24 either way: 2.5 gives 3, -2.5
    // gives -3 and 30 gives 24. Not-a-number is ignored, and a nickname that trims to nothing
    // leaves the default in place.
    const Case cases[] = {
        {"nickname trimmed", [](auto &s) { s.updateDefaultNickname("  ann \n"); },
         [](auto &p) { p.defaultNickname = "ann"; }},
        {"nickname of spaces", [](auto &s) { s.updateDefaultNickname("   "); }, [](auto &) {}},
        {"status message may become empty", [](auto &s) { s.updateDefaultStatusMessage(" \n"); }, [](auto &) {}},
        {"input gain half up", [](auto &s) { s.updateInputGainDB(2.5); }, [](auto &p) { p.inputGainDB = 3; }},
        {"input gain half down", [](auto &s) { s.updateInputGainDB(-2.5); }, [](auto &p) { p.inputGainDB = -3; }},
        {"output gain clamped", [](auto &s) { s.updateOutputGainDB(30); }, [](auto &p) { p.outputGainDB = 24; }},
        {"output gain clamped low", [](auto &s) { s.updateOutputGainDB(-30); }, [](auto &p) { p.outputGainDB = -24; }},
        {"gain not a number", [](auto &s) { s.updateInputGainDB(std::numeric_limits<double>::quiet_NaN()); },
         [](auto &) {}},
        {"auto-away low", [](auto &s) { s.updateAutoAwayTimeoutMinutes(-5); },
         [](auto &p) { p.autoAwayTimeoutMinutes = 0; }},
        {"auto-away high", [](auto &s) { s.updateAutoAwayTimeoutMinutes(1000); },
         [](auto &p) { p.autoAwayTimeoutMinutes = 720; }},
        {"speech rate low", [](auto &s) { s.updateMacOSTTSSpeechRate(0.1); }, [](auto &p) { p.macOSTTSSpeechRate = 0.25; }},
        {"speech rate high", [](auto &s) { s.updateMacOSTTSSpeechRate(0.9); }, [](auto &p) { p.macOSTTSSpeechRate = 0.75; }},
        {"speech volume", [](auto &s) { s.updateMacOSTTSVolume(1.5); }, [](auto &) {}},
        {"empty voice is the system voice", [](auto &s) { s.updateMacOSTTSVoiceIdentifier(QString()); }, [](auto &) {}},
        {"voice", [](auto &s) { s.updateMacOSTTSVoiceIdentifier(QString("v1")); },
         [](auto &p) { p.macOSTTSVoiceIdentifier = "v1"; }},
        {"intercept voice", [](auto &s) { s.updateSubscriptionEnabledByDefault(true, UserSubscriptionOption::interceptVoice); },
         [](auto &p) { p.interceptVoice = true; }},
        {"desktop", [](auto &s) { s.updateSubscriptionEnabledByDefault(false, UserSubscriptionOption::desktop); },
         [](auto &p) { p.subscribeDesktop = false; }},
        {"history mode",
         [](auto &s) {
             // The second argument selects which message type's mode is changed; here only the
             // session history field may differ afterwards.
             s.updateBackgroundAnnouncementMode(BackgroundMessageAnnouncementMode::voiceOverAppleScript,
                                                BackgroundMessageAnnouncementType::sessionHistory);
         },
         [](auto &p) { p.sessionHistoryBackgroundMode = BackgroundMessageAnnouncementMode::voiceOverAppleScript; }},
        {"history kind off", [](auto &s) { s.updateSessionHistoryKindEnabled(SessionHistoryEntry::Kind::fileAdded, false); },
         [](auto &p) { p.voiceOverAnnouncements.disabledSessionHistoryKinds = {SessionHistoryEntry::Kind::fileAdded}; }},
        {"any recording format", [](auto &s) { s.updateRecordingAudioFileFormat(9); },
         [](auto &p) { p.recordingAudioFileFormat = 9; }},
        {"sort field", [](auto &s) { s.updateSavedServersSortField(SavedServersSortField::udpPort); },
         [](auto &p) { p.savedServersSort.field = SavedServersSortField::udpPort; }},
        {"jitter buffer", [](auto &s) { s.mutateAdaptiveJitterBuffer(true); }, [](auto &p) { p.adaptiveJitterBuffer = true; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The previous round's store saved its pending change when it was destroyed, so without
        // this removal the next store would start from that change instead of the defaults.
        defaults->remove(AppPreferencesStore::storageKey);
        auto preferencesStore = makeStore();
        const AppPreferences before = preferencesStore->preferences();
        ASSERT_EQ(before, AppPreferences());
        AppPreferences expected = before;
        c.expectedChange(expected);
        int changes = 0;
        // Connected after construction, so only signals caused by the update are counted.
        QObject::connect(preferencesStore.get(), &AppPreferencesStore::preferencesChanged, [&] { ++changes; });
        c.update(*preferencesStore);
        EXPECT_EQ(preferencesStore->preferences(), expected);
        EXPECT_EQ(changes, expected == before ? 0 : 1);
    }
}

TEST_F(AppPreferencesStoreTest, PublishesAndSavesOnlyRealChanges)
{
    auto preferencesStore = makeStore();
    int willChange = 0;
    QList<AppPreferences> published;
    QObject::connect(preferencesStore.get(), &AppPreferencesStore::preferencesWillChange, [&] { ++willChange; });
    QObject context;
    preferencesStore->subscribe(&context, [&](const AppPreferences &p) { published.append(p); });
    ASSERT_EQ(published.size(), 1); // the current value, at once

    preferencesStore->updateAutoReconnect(true); // already true
    preferencesStore->updateDefaultGender(TeamTalkGender::neutral);
    // Sleeping runs no events, so a timer started by mistake would be overdue by now and fire in
    // the processEvents call below. That is what makes the missing key proof that equal values
    // schedule no save.
    QThread::msleep(AppPreferencesStore::persistDelayMs * 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(willChange, 0);
    EXPECT_EQ(published.size(), 1);
    EXPECT_FALSE(defaults->contains(AppPreferencesStore::storageKey));

    // A real change announces itself once beforehand and is published once, giving two published
    // records with the one delivered on subscribing.
    preferencesStore->updateAutoReconnect(false);
    EXPECT_EQ(willChange, 1);
    ASSERT_EQ(published.size(), 2);
    EXPECT_FALSE(published.last().autoReconnect);
}

TEST_F(AppPreferencesStoreTest, DelayedSaveWritesOnceWithTheLastChanges)
{
    auto preferencesStore = makeStore();
    // No events run between these two updates, so a save cannot slip in between and the first
    // write has to contain both.
    preferencesStore->updateAutoReconnect(false);
    preferencesStore->updateDefaultStatusMessage("busy");
    // Nothing is written at once.
    EXPECT_FALSE(defaults->contains(AppPreferencesStore::storageKey));

    ASSERT_TRUE(waitUntil([&] { return defaults->contains(AppPreferencesStore::storageKey); }));
    const auto stored = storedObject();
    ASSERT_TRUE(stored.has_value());
    // With nothing stored before, the first save holds the complete record.
    EXPECT_EQ(stored->size(), 44);
    EXPECT_FALSE(stored->value("autoReconnect").toBool());
    EXPECT_EQ(stored->value("defaultStatusMessage").toString(), "busy");
    // fromJson returns an optional, so this comparison also fails if the saved record cannot be
    // read back.
    EXPECT_EQ(AppPreferences::fromJson(*stored), preferencesStore->preferences());
}

TEST_F(AppPreferencesStoreTest, SaveIsScheduled150MillisecondsAfterEachChange)
{
    using namespace std::chrono_literals;
    auto preferencesStore = makeStore();
    EXPECT_EQ(preferencesStore->pendingSaveDelay(), std::nullopt);
    preferencesStore->updateAutoReconnect(false);
    // An exact comparison works because the full interval is expected here, also after the second
    // change, which restarts the wait instead of using up the rest of the first one.
    EXPECT_EQ(preferencesStore->pendingSaveDelay(), 150ms);
    preferencesStore->updateDefaultStatusMessage("busy");
    EXPECT_EQ(preferencesStore->pendingSaveDelay(), 150ms);
    EXPECT_FALSE(defaults->contains(AppPreferencesStore::storageKey));
    ASSERT_TRUE(waitUntil([&] { return defaults->contains(AppPreferencesStore::storageKey); }));
    // Once the save has run nothing is pending, so the delay is empty again rather than zero.
    EXPECT_EQ(preferencesStore->pendingSaveDelay(), std::nullopt);
    // An equal value schedules nothing.
    preferencesStore->updateAutoReconnect(false);
    EXPECT_EQ(preferencesStore->pendingSaveDelay(), std::nullopt);
}

// Timeline with a delay of 150 ms: the first change comes at 0 and the second near 100, so the
// save is due near 250 and not at 150. The check near 200 falls between those two moments.
TEST_F(AppPreferencesStoreTest, ChangeWithinTheQuietPeriodPostponesTheSave)
{
    auto preferencesStore = makeStore();
    QElapsedTimer clock;
    clock.start();
    preferencesStore->updateAutoReconnect(false);
    waitUntil([&] { return clock.elapsed() >= 100; });
    const qint64 secondChangeAt = clock.elapsed();
    // With a delay of 150 ms the limit is 130. A second change later than that could arrive after
    // the first save has already run, and the test would then prove nothing about postponing.
    if (secondChangeAt >= AppPreferencesStore::persistDelayMs - 20)
        GTEST_SKIP() << "too slow to place a change inside the quiet period";
    EXPECT_FALSE(defaults->contains(AppPreferencesStore::storageKey));
    preferencesStore->updateDefaultStatusMessage("busy");

    // Past the moment a save of the first change alone would have run.
    waitUntil([&] { return clock.elapsed() >= AppPreferencesStore::persistDelayMs + 50; });
    // On a slow machine the wait above may overrun until the postponed save is itself due, so
    // absence is checked only while that save cannot be expected yet. For a second change at 100
    // and a check at 200, 100 is below 150 and the check runs.
    if (clock.elapsed() - secondChangeAt < AppPreferencesStore::persistDelayMs) {
        EXPECT_FALSE(defaults->contains(AppPreferencesStore::storageKey));
    }

    ASSERT_TRUE(waitUntil([&] { return defaults->contains(AppPreferencesStore::storageKey); }));
    // Coarse timers may fire up to 5 % early.
    EXPECT_GE(clock.elapsed() - secondChangeAt, AppPreferencesStore::persistDelayMs * 9 / 10);
    EXPECT_FALSE(storedObject()->value("autoReconnect").toBool());
    EXPECT_EQ(storedObject()->value("defaultStatusMessage").toString(), "busy");
}

TEST_F(AppPreferencesStoreTest, ChangeJustBeforeQuitIsSaved)
{
    {
        auto preferencesStore = makeStore();
        preferencesStore->updateSoundPack("Old");
        // Quits as soon as the loop starts, well before the delayed save is due, so the record
        // found afterwards must have been written on the way out.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec(); // emits aboutToQuit on its way out
        ASSERT_TRUE(storedObject().has_value());
        EXPECT_EQ(storedObject()->value("soundPack").toString(), "Old");

        // No event loop runs after this change, which leaves the store's destructor as the only
        // thing that can write it.
        preferencesStore->updateSoundPack("Dravenly");
    } // destroyed before the delayed save ran
    EXPECT_EQ(storedObject()->value("soundPack").toString(), "Dravenly");
    EXPECT_EQ(makeStore()->preferences().soundPack, "Dravenly");
}

TEST_F(AppPreferencesStoreTest, UnreadableRecordIsKeptBeforeItIsReplaced)
{
    // The second text is valid JSON with one value of the wrong type. The whole record is rejected
    // for it, so the readable nickname "mine" is not picked up either.
    const char *unreadable[] = {"{not json", R"({"autoReconnect":"yes","defaultNickname":"mine"})"};
    for (const char *text : unreadable) {
        SCOPED_TRACE(text);
        // Each round starts without a backup, so the check at the end sees only what this round
        // stored.
        defaults->remove(UnreadableStoredValue::backupKey(AppPreferencesStore::storageKey));
        store(text);
        auto preferencesStore = makeStore();
        EXPECT_EQ(preferencesStore->preferences(), AppPreferences());
        // Loading alone must not touch the unreadable bytes; they are moved to the backup key only
        // when a real change is about to overwrite them.
        EXPECT_EQ(defaults->data(AppPreferencesStore::storageKey), QByteArray(text));

        preferencesStore->updateUseRelativeTimestamps(true);
        // Saves the pending change immediately, so no event loop is needed here.
        preferencesStore->flush();
        EXPECT_TRUE(storedObject()->value("useRelativeTimestamps").toBool());
        EXPECT_EQ(defaults->data(UnreadableStoredValue::backupKey(AppPreferencesStore::storageKey)),
                  QByteArray(text));
    }
}

TEST_F(AppPreferencesStoreTest, HandEditedListValueIsKeptBeforeItIsReplaced)
{
    // QSettings reads this hand-edited line as a list of two texts.
    const QString path = directory.filePath("edited.ini");
    {
        // The enclosing block closes the file, so its content is on disk before UserDefaults opens
        // it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // QSettings keeps keys without a group under [General], and the unquoted comma is what
        // splits the value in two. The key written here has to match storageKey, or the store
        // would find nothing to back up.
        file.write("[General]\nappPreferences.value={\"defaultNickname\":\"mine\", \"autoReconnect\":false}\n");
    }
    // Must happen before makeStore(), since the store works on the object it is given at
    // construction.
    defaults = std::make_unique<UserDefaults>(path);
    auto preferencesStore = makeStore();
    EXPECT_EQ(preferencesStore->preferences(), AppPreferences());
    preferencesStore->updateUseRelativeTimestamps(true);
    preferencesStore->flush();
    EXPECT_TRUE(storedObject()->value("useRelativeTimestamps").toBool());
    const auto kept = defaults->data(UnreadableStoredValue::backupKey(AppPreferencesStore::storageKey));
    ASSERT_TRUE(kept.has_value());
    // Splitting at the comma loses the exact original text, so only a recognisable part of it is
    // looked for instead of comparing bytes.
    EXPECT_TRUE(kept->contains("mine")) << kept->toStdString();
}

TEST_F(AppPreferencesStoreTest, ConfiguresAndFollowsTheSoundPlayer)
{
    // Written before the store exists, because its constructor is what passes these settings on to
    // the player.
    store(R"({"soundNotificationsEnabled":false,"soundPack":"Old","disabledSoundEvents":["newuser"]})");
    auto preferencesStore = makeStore();
    EXPECT_FALSE(player->isEnabled());
    EXPECT_EQ(player->currentPack(), "Old");
    EXPECT_EQ(player->disabledSounds(), NotificationSoundSet{NotificationSound::newUser});

    // Equal values change nothing stored but are still pushed to the player.
    player->setEnabled(true);
    // The player is changed here without the store knowing, so only a push of values that the
    // store already considers current can restore it.
    player->setDisabledSounds({});
    player->loadPack("Default");
    preferencesStore->updateSoundNotificationsEnabled(false);
    preferencesStore->updateDisabledSoundEvents({NotificationSound::newUser});
    preferencesStore->updateSoundPack("Old");
    EXPECT_FALSE(player->isEnabled());
    EXPECT_EQ(player->disabledSounds(), NotificationSoundSet{NotificationSound::newUser});
    EXPECT_EQ(player->currentPack(), "Old");

    preferencesStore->updateSoundNotificationsEnabled(true);
    EXPECT_TRUE(player->isEnabled());
    EXPECT_TRUE(preferencesStore->preferences().soundNotificationsEnabled);
}

TEST_F(AppPreferencesStoreTest, MicrophoneProfilesPerDeviceWithFallback)
{
    auto preferencesStore = makeStore();
    const AdvancedInputAudioPreferences automatic;
    EXPECT_EQ(preferencesStore->advancedInputAudio(QString()), automatic);
    EXPECT_EQ(preferencesStore->advancedInputAudio(std::nullopt), automatic);

    const AdvancedInputAudioPreferences fallback{InputChannelPreset::mono(1), true};
    const AdvancedInputAudioPreferences usb{InputChannelPreset::stereoPair(3, 4), false};
    // An empty device ID addresses the fallback profile, while a non-empty one gets an entry of
    // its own in the map.
    preferencesStore->updateAdvancedInputAudio(fallback, QString());
    preferencesStore->updateAdvancedInputAudio(usb, QString("usb"));
    EXPECT_EQ(preferencesStore->advancedInputAudio(QString("usb")), usb);
    EXPECT_EQ(preferencesStore->advancedInputAudio(QString("other")), fallback);
    EXPECT_EQ(preferencesStore->advancedInputAudio(QString()), fallback);

    // A missing ID also means the fallback: the map keeps its single "usb" entry. The fallback now
    // equals the usb profile, so after clearing, "other" can only read as automatic if the
    // fallback is really gone.
    preferencesStore->updateAdvancedInputAudio(usb, std::nullopt);
    EXPECT_EQ(preferencesStore->preferences().advancedInputAudioProfiles.profilesByDeviceID.size(), 1);
    preferencesStore->clearAdvancedInputAudioFallbackProfile();
    EXPECT_EQ(preferencesStore->advancedInputAudio(QString("other")), automatic);
    EXPECT_EQ(preferencesStore->advancedInputAudio(QString("usb")), usb);
}

TEST_F(AppPreferencesStoreTest, RecordingFolderBookmarkIsRefreshedWhenStale)
{
    auto preferencesStore = makeStore();
    EXPECT_FALSE(preferencesStore->resolveRecordingFolderURL().has_value());

    const QString folder = directory.filePath("recordings");
    // The bookmark is a path in UTF-8. Its "/sub/.." part makes it differ from the cleaned path,
    // so resolving it must return the folder and also store the shorter form.
    preferencesStore->updateRecordingFolderBookmark(QByteArray((folder + "/sub/..").toUtf8()));
    const auto url = preferencesStore->resolveRecordingFolderURL();
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->toLocalFile(), folder);
    EXPECT_EQ(preferencesStore->preferences().recordingFolderBookmark, folder.toUtf8());

    // A bookmark that cannot be resolved stays stored unchanged, so a failed lookup does not
    // discard the setting.
    preferencesStore->updateRecordingFolderBookmark(QByteArray("relative/path"));
    EXPECT_FALSE(preferencesStore->resolveRecordingFolderURL().has_value());
    EXPECT_EQ(preferencesStore->preferences().recordingFolderBookmark, QByteArray("relative/path"));
}

// One thread rewrites a message whose length and letter depend on each other while another keeps
// copying the record. A mix of two writes would break that relation and be counted as torn.
TEST_F(AppPreferencesStoreTest, ReadsFromAnotherThreadSeeWholeRecords)
{
    auto preferencesStore = makeStore();
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::atomic<int> reads{0};
    std::unique_ptr<QThread> reader(QThread::create([&] {
        while (!done) {
            const AppPreferences p = preferencesStore->preferences();
            // Every written message is one letter repeated as often as its code.
            const QString message = p.defaultStatusMessage;
            // For "ccc" the letter gives 'c' - 'a' + 1 = 3, which matches the length; "bbb" would
            // count as torn because b stands for 2. The empty message is skipped, as the reader
            // may run before the first write.
            if (!message.isEmpty()
                && (message.size() != message.front().unicode() - 'a' + 1
                    || message.count(message.front()) != message.size()))
                ++torn;
            ++reads;
        }
    }));
    reader->start();
    for (int round = 0; round < 200; ++round) {
        // Round 27 gives 27 % 26 = 1, which is the letter b written twice.
        const QChar letter(char16_t(u'a' + round % 26));
        preferencesStore->updateDefaultStatusMessage(QString(round % 26 + 1, letter));
    }
    // The writes may finish before the reader gets going, and zero torn reads would mean nothing
    // if there had been no reads.
    ASSERT_TRUE(waitUntil([&] { return reads.load() > 0; }));
    // Set before waiting, since the reader loops until it sees this. The reader must also have
    // ended before the store it uses is destroyed.
    done = true;
    reader->wait();
    EXPECT_EQ(torn.load(), 0);
}
