/*
 * Checks that the settings stores behind the preference panes follow the shared preferences, and
 * that changes made through a store reach those preferences. Each test changes the root store or
 * calls a pane store, then compares the pane store's state, the root's preferences or the sound
 * player. Work that would normally answer later, such as loading voices or choosing a folder, is
 * replaced by callbacks that the test holds and runs itself. That lets a test answer while a load
 * is running, after it, or once the store has been destroyed.
 */
#include "platform/SecurityScopedBookmark.h"
#include "TemporaryPreferences.h"
#include "platform/UserDefaults.h"
#include "settings/AccessibilityPreferencesStore.h"
#include "settings/AppPreferencesStore.h"
#include "settings/ConnectionPreferencesStore.h"
#include "settings/NotificationsPreferencesStore.h"
#include "settings/RecordingPreferencesStore.h"
#include "sound/SoundPlayer.h"

#include <QCoreApplication>
#include <QPointer>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

using Kind = SessionHistoryEntry::Kind;

// GoogleTest builds a new fixture object for each test, so every test works through its own
// TemporaryPreferences.
class PaneStoresTest : public testing::Test
{
protected:
    // Must stay the first member: members are initialized in declaration order, and the three
    // below refer to parts of this one.
    TemporaryPreferences preferences;
    QTemporaryDir &directory = preferences.directory;
    SoundPlayer *const player = &preferences.player;
    AppPreferencesStore *const root = &preferences.root;
};

// A voice loader that answers only when told to.
struct DeferredVoices
{
    int requests = 0;
    // A QPointer turns null by itself when the object it watches is destroyed, which is how
    // deliver() learns that the requester is gone.
    QPointer<QObject> context;
    std::function<void(const QList<MacOSTextToSpeechVoiceOption> &)> completion;

    // The returned function holds a plain pointer to this object, so the object must still exist
    // whenever the loader is called. A second request overwrites the context and completion of the
    // first.
    NotificationsPreferencesStore::VoiceLoader loader()
    {
        return [this](QObject *requestContext, auto done) {
            ++requests;
            context = requestContext;
            completion = std::move(done);
        };
    }
    // Delivers like the service: dropped once the context is gone.
    void deliver(const QList<MacOSTextToSpeechVoiceOption> &voices)
    {
        // The completion is empty until a first request, and calling an empty std::function
        // throws. The context is null once the requester has died, and then the completion may
        // point into a destroyed object.
        if (context && completion)
            completion(voices);
    }
};

const QList<MacOSTextToSpeechVoiceOption> someVoices{
    MacOSTextToSpeechVoiceOption::systemDefault(),
    {QStringLiteral("generic/quillmere-test-female"), QStringLiteral("quillmere-test-female"), QStringLiteral("English"), false},
};

// The first values are set before the stores exist, so they must be read at construction; later
// ones must arrive as changes.
TEST_F(PaneStoresTest, StatesMirrorThePreferencesAndIgnoreSettingsTheyDoNotShow)
{
    root->updateDefaultNickname(QStringLiteral("Ann"));
    root->updateSubscriptionEnabledByDefault(false, UserSubscriptionOption::voice);
    root->updateVoiceOverPrivateMessagesEnabled(false);
    root->updateRecordingMode(3);
    ConnectionPreferencesStore connection(*root);
    AccessibilityPreferencesStore accessibility(*root);
    RecordingPreferencesStore recording(*root);
    NotificationsPreferencesStore notifications(*root, DeferredVoices().loader());

    EXPECT_EQ(connection.state().defaultNickname, QStringLiteral("Ann"));
    EXPECT_EQ(connection.state().subscriptions.size(), 11);
    EXPECT_FALSE(connection.state().subscriptions.value(UserSubscriptionOption::voice));
    EXPECT_TRUE(connection.state().subscriptions.value(UserSubscriptionOption::privateMessages));
    // The test never touched this option, so the state has to carry a value that is off by default
    // and not simply report everything but voice as on.
    EXPECT_FALSE(connection.state().subscriptions.value(UserSubscriptionOption::interceptVoice));
    EXPECT_FALSE(accessibility.state().privateMessagesEnabled);
    EXPECT_EQ(recording.state().recordingMode, 3);
    EXPECT_EQ(notifications.state().modes.size(), 4);

    // The spies start only now, so the updates above are not counted.
    QSignalSpy connectionSpy(&connection, &ConnectionPreferencesStore::stateChanged);
    QSignalSpy accessibilitySpy(&accessibility, &AccessibilityPreferencesStore::stateChanged);
    QSignalSpy recordingSpy(&recording, &RecordingPreferencesStore::stateChanged);
    QSignalSpy notificationsSpy(&notifications, &NotificationsPreferencesStore::stateChanged);
    // None of the four panes shows the input gain. Counts cannot be negative, so a sum of 0 means
    // that each store stayed silent.
    root->updateInputGainDB(6);
    EXPECT_EQ(connectionSpy.count() + accessibilitySpy.count() + recordingSpy.count() + notificationsSpy.count(), 0);

    root->updateAutoReconnect(false);
    EXPECT_EQ(connectionSpy.count(), 1);
    EXPECT_FALSE(connection.state().autoReconnect);
    EXPECT_EQ(accessibilitySpy.count() + recordingSpy.count() + notificationsSpy.count(), 0);
}

// The switch depends on how many kinds are off, not on which: it reads as on while fewer than 18
// are disabled.
TEST_F(PaneStoresTest, SessionHistoryCountsAsOnWhileFewerKindsAreOffThanCanBeAnnounced)
{
    const QList<Kind> &announceable = SessionHistoryEntry::announceableKinds();
    // The table below rests on this number, so the test stops here if it changes.
    ASSERT_EQ(announceable.size(), 18);
    const QSet<Kind> all(announceable.begin(), announceable.end());
    QSet<Kind> seventeen = all;
    seventeen.remove(Kind::fileRemoved);
    // Taking out fileRemoved leaves 17, and adding a kind that cannot be announced makes 18 again.
    // The switch then reads as off although fileRemoved is still enabled.
    QSet<Kind> seventeenAndAMessageKind = seventeen;
    seventeenAndAMessageKind.insert(Kind::channelMessageReceived);
    const struct
    {
        const char *name;
        QSet<Kind> disabled;
        bool enabled;
    } cases[] = {
        {"none off", {}, true},
        {"one off", {Kind::transmissionBlocked}, true},
        {"seventeen off", seventeen, true},
        {"all eighteen off", all, false},
        {"eighteen of any kinds", seventeenAndAMessageKind, false},
    };
    // One store serves all cases, so each case also checks that it follows a change from the
    // previous set.
    AccessibilityPreferencesStore store(*root);
    for (const auto &testCase : cases) {
        root->updateDisabledSessionHistoryKinds(testCase.disabled);
        EXPECT_EQ(store.state().sessionHistoryEnabled, testCase.enabled) << testCase.name;
        EXPECT_EQ(store.state().disabledSessionHistoryKinds, testCase.disabled) << testCase.name;
    }
}

TEST_F(PaneStoresTest, VoicesLoadOnceAndSurviveChangesOfThePreferences)
{
    // Declared before the store, so it is destroyed after it and the loader's pointer stays valid.
    DeferredVoices voices;
    NotificationsPreferencesStore store(*root, voices.loader());
    EXPECT_FALSE(store.hasPrepared());
    EXPECT_FALSE(store.state().isVoiceOptionsLoading);

    store.prepareIfNeeded();
    EXPECT_TRUE(store.hasPrepared());
    EXPECT_TRUE(store.state().isVoiceOptionsLoading);
    store.prepareIfNeeded(); // while the first load runs
    EXPECT_EQ(voices.requests, 1);

    voices.deliver(someVoices);
    EXPECT_EQ(store.state().voiceOptions, someVoices);
    EXPECT_FALSE(store.state().isVoiceOptionsLoading);
    // A finished load counts as prepared too, so the request count stays at 1.
    store.prepareIfNeeded();
    EXPECT_EQ(voices.requests, 1);

    // The voice list comes from the loader and not from the preferences, so it must be carried
    // over when a preference changes the state.
    root->updateSoundPack(QStringLiteral("Old"));
    root->updateMacOSTTSSpeechRate(0.7);
    EXPECT_EQ(store.state().soundPack, QStringLiteral("Old"));
    EXPECT_DOUBLE_EQ(store.state().macOSTTSSpeechRate, 0.7);
    EXPECT_EQ(store.state().voiceOptions, someVoices);
}

TEST_F(PaneStoresTest, AVoiceListThatArrivesAfterTheStoreIsGoneIsDropped)
{
    DeferredVoices voices;
    // Held by pointer so that the test can destroy the store while its request is still open.
    auto store = std::make_unique<NotificationsPreferencesStore>(*root, voices.loader());
    store->prepareIfNeeded();
    store.reset();
    // The delivery is dropped only if the context given to the loader dies with the store.
    voices.deliver(someVoices); // must not touch the destroyed store
    EXPECT_EQ(voices.requests, 1);
}

TEST_F(PaneStoresTest, SoundEventSwitchesChangeTheDisabledSetAndAlwaysReachThePlayer)
{
    NotificationsPreferencesStore store(*root, DeferredVoices().loader());
    store.setSoundEventEnabled(NotificationSound::serverLost, false);
    EXPECT_EQ(root->preferences().disabledSoundEvents, QSet<NotificationSound>{NotificationSound::serverLost});
    EXPECT_EQ(store.state().disabledSoundEvents, QSet<NotificationSound>{NotificationSound::serverLost});

    // Enabling a sound that is on passes the same set: nothing is published,
    // but the player is told all the same.
    player->setDisabledSounds({});
    QSignalSpy published(root, &AppPreferencesStore::preferencesChanged);
    store.setSoundEventEnabled(NotificationSound::newUser, true);
    EXPECT_EQ(published.count(), 0);
    // The player's set was emptied directly, behind the store's back. It can hold serverLost again
    // only if the call passed the whole set on, even though no preference changed.
    EXPECT_EQ(player->disabledSounds(), NotificationSoundSet{NotificationSound::serverLost});

    store.setSoundEventEnabled(NotificationSound::serverLost, true);
    EXPECT_TRUE(root->preferences().disabledSoundEvents.isEmpty());
}

TEST_F(PaneStoresTest, RecordingFolderShowsItsPathOnlyWhileTheFolderExists)
{
    RecordingPreferencesStore store(*root);
    EXPECT_FALSE(store.state().folderBookmark);
    EXPECT_FALSE(store.state().folderDisplayPath);

    const QString folder = directory.filePath("recordings");
    // The folder has to exist before a bookmark to it can be made.
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray bookmark = SecurityScopedBookmark::create(folder);
    root->updateRecordingFolderBookmark(bookmark);
    EXPECT_EQ(store.state().folderBookmark, bookmark);
    EXPECT_EQ(store.state().folderDisplayPath, QDir::cleanPath(folder));

    // A folder that is gone no longer resolves; the bookmark itself stays.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    // The mode has nothing to do with the folder; changing it gives the store an occasion to work
    // out its state again now that the folder is gone.
    root->updateRecordingMode(2);
    EXPECT_EQ(store.state().folderBookmark, bookmark);
    EXPECT_FALSE(store.state().folderDisplayPath);

    // The comparison includes the order, so WAV with id 2 must come before OGG with id 1.
    const QList<RecordingPreferencesStore::FormatOption> formats{{2, QStringLiteral("WAV")},
                                                                 {1, QStringLiteral("OGG (Opus)")}};
    EXPECT_EQ(RecordingPreferencesStore::formatOptions(), formats);
    const auto &modes = RecordingPreferencesStore::modeOptions();
    ASSERT_EQ(modes.size(), 3);
    EXPECT_EQ(modes[0].id, 1);
    EXPECT_EQ(modes[1].id, 2);
    EXPECT_EQ(modes[2].id, 3);
    EXPECT_EQ(modes[0].label, qtTrId("preferences.recording.mode.muxed"));
    // qtTrId returns the identifier itself when it finds no translation, so the check above would
    // also pass with no translations loaded.
    EXPECT_NE(modes[0].label, QStringLiteral("preferences.recording.mode.muxed")) << "translated";
}

TEST_F(PaneStoresTest, ChoosingAFolderStoresItsBookmarkAndACancelChangesNothing)
{
    const QString folder = directory.filePath("chosen");
    ASSERT_TRUE(QDir().mkpath(folder));
    const struct
    {
        const char *name;
        std::optional<QString> answer;
        bool stored;
    } cases[] = {
        {"cancelled", std::nullopt, false},
        {"empty answer", QString(), false},
        {"a folder", folder, true},
    };
    for (const auto &testCase : cases) {
        // Clears what an earlier case stored, so that only this answer can set the bookmark.
        root->updateRecordingFolderBookmark(std::nullopt);
        RecordingPreferencesStore store(*root);
        std::function<void(const std::optional<QString> &)> answer;
        // The function passed in stands for the folder panel: it keeps the store's callback, and
        // the test answers through it. An empty string must count as a cancel, just like no value.
        store.chooseFolder([&answer](auto done) { answer = std::move(done); });
        ASSERT_TRUE(answer) << testCase.name;
        answer(testCase.answer);
        EXPECT_EQ(root->preferences().recordingFolderBookmark.has_value(), testCase.stored) << testCase.name;
        EXPECT_EQ(store.state().folderDisplayPath.has_value(), testCase.stored) << testCase.name;
    }

    // The panel answers after the store is gone: nothing happens.
    root->updateRecordingFolderBookmark(std::nullopt);
    std::function<void(const std::optional<QString> &)> late;
    {
        // The inner block destroys the store while its callback lives on in the outer variable.
        RecordingPreferencesStore store(*root);
        store.chooseFolder([&late](auto done) { late = std::move(done); });
    }
    late(folder);
    EXPECT_FALSE(root->preferences().recordingFolderBookmark);
}

} // namespace
