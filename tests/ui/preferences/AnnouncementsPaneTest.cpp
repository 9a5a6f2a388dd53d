#include "settings/AccessibilityPreferencesStore.h"
#include "settings/NotificationsPreferencesStore.h"
#include "sound/MacOSTextToSpeechAnnouncementService.h"
#include "ui/common/DisclosureButton.h"
#include "ui/preferences/NotificationParameterSlider.h"
#include "ui/preferences/PreferencesAnnouncementsView.h"

#include "PreferencesTestSupport.h"
#include "support/SpeechLog.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace {

using Kind = SessionHistoryEntry::Kind;
using Voice = MacOSTextToSpeechVoiceOption;

// A null language gives an empty optional, not an optional holding an empty string. The explicit
// test is needed because fromUtf8(nullptr) returns a null QString, which would still count as a
// language.
Voice voice(const char *id, const char *name, const char *language, bool eloquence = false)
{
    return {QString::fromUtf8(id), QString::fromUtf8(name),
            language ? std::optional<QString>(QString::fromUtf8(language)) : std::nullopt, eloquence};
}

// The entries of a menu: action texts, "-" for separators, submenus as "title[...]".
QStringList describe(const QMenu *menu)
{
    // Submenus are described by recursion, so one string list covers the whole tree and a single
    // comparison checks titles, order, separators and nesting.
    QStringList items;
    // Separators are recognised first, as they have neither a submenu nor a useful text. The
    // two-argument arg() fills both places in one pass, so a title that contains a place marker is
    // not expanded a second time.
    for (QAction *action : menu->actions()) {
        if (action->isSeparator())
            items.append(QStringLiteral("-"));
        else if (action->menu())
            items.append(QStringLiteral("%1[%2]").arg(action->text(), describe(action->menu()).join(QLatin1Char(','))));
        else
            items.append(action->text());
    }
    return items;
}

// Holds the pane and the stores it is built on. Nothing is built in SetUp: each test calls
// makePane() itself, so it can prepare data or pass another loader first.
class AnnouncementsPaneTest : public PreferencesPaneTest
{
protected:
    // Call it once per test. A second call would replace the stores while the earlier pane, built
    // on them, still exists.
    void makePane(NotificationsPreferencesStore::VoiceLoader loader = {})
    {
        if (!loader) {
            // Counts the request and parks the callback without answering. The pane therefore
            // stays in its loading state until the test calls m_deliver.
            loader = [this](QObject *, auto done) {
                ++m_voiceRequests;
                m_deliver = std::move(done);
            };
        }
        m_notifications = std::make_unique<NotificationsPreferencesStore>(*m_root, loader);
        m_accessibility = std::make_unique<AccessibilityPreferencesStore>(*m_root);
        m_pane = std::make_unique<PreferencesAnnouncementsView>(*m_notifications, *m_accessibility,
                                                                new MacOSTextToSpeechAnnouncementService);
        // Showing matters: coming into view is what makes the pane ask for the voices.
        m_pane->show();
    }
    void TearDown() override
    {
        // The pane goes before the stores it was given by reference, the reverse of the order in
        // makePane().
        m_pane.reset();
        m_accessibility.reset();
        m_notifications.reset();
    }

    int m_voiceRequests = 0;
    std::function<void(const QList<Voice> &)> m_deliver;
    std::unique_ptr<NotificationsPreferencesStore> m_notifications;
    std::unique_ptr<AccessibilityPreferencesStore> m_accessibility;
    std::unique_ptr<PreferencesAnnouncementsView> m_pane;
};

// The mode is stored per kind of event, and the picker and the store follow each other in both
// directions.
TEST_F(AnnouncementsPaneTest, EachKindOfEventHasItsOwnBackgroundMode)
{
    makePane();
    QComboBox *broadcast = m_pane->modePicker(BackgroundMessageAnnouncementType::broadcastMessages);
    ASSERT_TRUE(broadcast);
    ASSERT_EQ(broadcast->count(), 3);
    EXPECT_EQ(broadcast->itemText(0), qtTrId("preferences.notifications.backgroundMode.systemNotification"));
    // The native mode exists as a text but is not among the three choices; findText() returns -1
    // for an entry that is not there.
    EXPECT_EQ(broadcast->findText(qtTrId("preferences.notifications.backgroundMode.nativeVoiceOver")), -1);
    EXPECT_EQ(broadcast->currentIndex(), 0);
    EXPECT_EQ(spokenLabel(broadcast), qtTrId("preferences.notifications.background.broadcastMessages"));

    // QComboBox emits activated for a user's choice and not for setCurrentIndex(), so the test
    // emits it by hand. Index 2 stands for voiceOverAppleScript.
    emit broadcast->activated(2);
    const AppPreferences preferences = m_root->preferences();
    EXPECT_EQ(preferences.broadcastMessagesBackgroundMode, BackgroundMessageAnnouncementMode::voiceOverAppleScript);
    // The other three kinds must keep their mode, which shows that the picker wrote its own kind
    // and not a common value.
    EXPECT_EQ(preferences.privateMessagesBackgroundMode, BackgroundMessageAnnouncementMode::systemNotification);
    EXPECT_EQ(preferences.channelMessagesBackgroundMode, BackgroundMessageAnnouncementMode::systemNotification);
    EXPECT_EQ(preferences.sessionHistoryBackgroundMode, BackgroundMessageAnnouncementMode::systemNotification);
    // The opposite direction: a change made in the root store moves the picker, here to index 1,
    // the text-to-speech entry.
    m_root->updateBackgroundAnnouncementMode(BackgroundMessageAnnouncementMode::macOSTextToSpeech,
                                             BackgroundMessageAnnouncementType::sessionHistory);
    EXPECT_EQ(m_pane->modePicker(BackgroundMessageAnnouncementType::sessionHistory)->currentIndex(), 1);
}

// Checks the grouping by itself, then the menu the pane builds from the same list.
TEST_F(AnnouncementsPaneTest, VoicesAreGroupedByLanguageWithTheEloquenceVoicesLast)
{
    // The list is deliberately out of order: Grandma, an Eloquence voice, stands between two
    // regular English ones, and Plain has no language.
    const QList<Voice> voices{Voice::systemDefault(),
                              voice("en/alex", "Alex", "English"),
                              voice("de/anna", "Anna", "deutsch"),
                              voice("en/grandma", "Grandma", "English", true),
                              voice("en/zoe", "Zoe", "English"),
                              voice("fr/jacques", "Jacques", "Français", true),
                              voice("xx/nolang", "Plain", nullptr)};
    const QList<PreferencesAnnouncementsView::VoiceGroup> groups =
        PreferencesAnnouncementsView::groupedVoiceOptions(voices);
    QStringList languages;
    for (const auto &group : groups)
        languages.append(group.language);
    // A voice without a language goes under an empty name, which sorts first. "deutsch" comes
    // before "English" although a plain comparison of character codes would put the capital E
    // ahead of the small d.
    EXPECT_EQ(languages, (QStringList{QString(), QStringLiteral("deutsch"), QStringLiteral("English"),
                                      QStringLiteral("Français")}));
    // Within English the regular voices keep Alex before Zoe, and Grandma is taken out into the
    // separate list.
    EXPECT_EQ(groups[2].regular, (QList<Voice>{voices[1], voices[4]}));
    EXPECT_EQ(groups[2].eloquence, QList<Voice>{voices[3]});
    // A language may have Eloquence voices alone; its regular list is then empty and the group
    // still exists.
    EXPECT_TRUE(groups[3].regular.isEmpty());

    makePane();
    m_notifications->prepareIfNeeded();
    // isHidden() reads the widget's own hidden flag, so the answer does not depend on whether its
    // parents are on screen.
    EXPECT_FALSE(m_pane->loadingIndicator()->isHidden());
    ASSERT_TRUE(m_deliver);
    m_deliver(voices);
    EXPECT_TRUE(m_pane->loadingIndicator()->isHidden());
    const QMenu *menu = m_pane->voiceButton()->menu();
    ASSERT_TRUE(menu);
    const QString eloquence = qtTrId("Eloquence");
    // The system default stands at the top, outside the language submenus. Inside a language a
    // separator divides regular from Eloquence voices, but is left out when there is nothing above
    // it: English has "-" before its Eloquence submenu, Français has none.
    EXPECT_EQ(describe(menu),
              (QStringList{Voice::systemDefault().displayName(), QStringLiteral("-"), QStringLiteral("[Plain]"),
                           QStringLiteral("deutsch[Anna]"),
                           QStringLiteral("English[Alex,Zoe,-,%1[Grandma]]").arg(eloquence),
                           QStringLiteral("Français[%1[Jacques]]").arg(eloquence)}));
}

TEST_F(AnnouncementsPaneTest, TheMenuTitleShowsTheChosenVoice)
{
    const QList<Voice> voices{Voice::systemDefault(), voice("en/alex", "Alex", "English")};
    EXPECT_EQ(PreferencesAnnouncementsView::selectedVoiceLabel(voices, std::nullopt), Voice::systemDefault().displayName());
    EXPECT_EQ(PreferencesAnnouncementsView::selectedVoiceLabel(voices, QStringLiteral("en/alex")),
              QStringLiteral("Alex (English)"));
    // An identifier that is no longer in the list, such as that of a removed voice, is shown as
    // the system default.
    EXPECT_EQ(PreferencesAnnouncementsView::selectedVoiceLabel(voices, QStringLiteral("gone")),
              Voice::systemDefault().displayName());

    makePane();
    m_notifications->prepareIfNeeded();
    m_deliver(voices);
    // Position 2 is the first language: 0 is the system default and 1 the separator. This holds
    // because no voice in this list lacks a language, which would add an unnamed submenu before
    // it.
    QMenu *english = m_pane->voiceButton()->menu()->actions().at(2)->menu();
    ASSERT_TRUE(english);
    english->actions().first()->trigger();
    EXPECT_EQ(m_root->preferences().macOSTTSVoiceIdentifier, QStringLiteral("en/alex"));
    EXPECT_EQ(m_pane->voiceButton()->text(), QStringLiteral("Alex (English)"));
    // The accessible name stays the fixed label while the chosen voice goes into the description,
    // so a screen reader user hears what the button is for as well as its value.
    EXPECT_EQ(accessibleName(m_pane->voiceButton()), qtTrId("preferences.notifications.tts.voice"));
    EXPECT_EQ(m_pane->voiceButton()->accessibleDescription(), QStringLiteral("Alex (English)"));
    m_pane->voiceButton()->menu()->actions().first()->trigger();
    // The system default is stored as no identifier at all, not as an identifier of its own.
    EXPECT_FALSE(m_root->preferences().macOSTTSVoiceIdentifier);
}

// Three scales meet here: the slider's value, the narrower range that is stored, and the number
// shown and spoken, which is twice the stored rate.
TEST_F(AnnouncementsPaneTest, TheRateSliderShowsAndSpeaksTheRateInForce)
{
    makePane();
    NotificationParameterSlider *rate = m_pane->rateSlider();
    EXPECT_EQ(rate->valueText(), PreferencesAnnouncementsView::rateText(0.5));
    // A stored rate of 0.5 is the normal speed and reads as 1.00.
    EXPECT_EQ(PreferencesAnnouncementsView::rateText(0.5), qtTrId("preferences.notifications.tts.rate.value").arg(QStringLiteral("1.00")));

    m_root->updateMacOSTTSSpeechRate(0.75);
    EXPECT_DOUBLE_EQ(rate->value(), 0.75);
    // The slider goes on to the platform's maximum, the stored rate stops at 0.75.
    QTest::keyClick(rate, Qt::Key_Right);
    // One step up from 0.75 would be 0.775. The store holds at 0.75 and the slider has to come
    // back to it; otherwise it would show a rate that is not in force.
    EXPECT_DOUBLE_EQ(m_root->preferences().macOSTTSSpeechRate, 0.75);
    EXPECT_DOUBLE_EQ(rate->value(), 0.75);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(rate)->text(QAccessible::Value),
              PreferencesAnnouncementsView::rateText(0.75));

    // The screen reader's number is the one shown: 0.75 reads as 1.50.
    QAccessibleValueInterface *spoken = QAccessible::queryAccessibleInterface(rate)->valueInterface();
    ASSERT_TRUE(spoken);
    EXPECT_DOUBLE_EQ(spoken->currentValue().toDouble(), 1.5);
    // One slider step is 0.025, as the last check of this test shows, and doubling it for speech
    // gives 0.05.
    EXPECT_DOUBLE_EQ(spoken->minimumStepSize().toDouble(), 0.05);
    EXPECT_EQ(PreferencesAnnouncementsView::rateText(0.75),
              qtTrId("preferences.notifications.tts.rate.value").arg(QStringLiteral("1.50")));

    // The lower end behaves like the upper one: after Home, store and slider agree on 0.25.
    QTest::keyClick(rate, Qt::Key_Home);
    EXPECT_DOUBLE_EQ(m_root->preferences().macOSTTSSpeechRate, 0.25);
    EXPECT_DOUBLE_EQ(rate->value(), 0.25);
    QTest::keyClick(rate, Qt::Key_Right);
    // Compared with a tolerance, since 0.275 has no exact binary form and results from adding a
    // step.
    EXPECT_NEAR(m_root->preferences().macOSTTSSpeechRate, 0.275, 1e-9);
}

TEST_F(AnnouncementsPaneTest, TheVolumeSliderStoresItsStepsAndShowsAPercentage)
{
    // 0.125 is 12.5 percent exactly, a true tie, and must round up to 13; rounding halves to the
    // even number would give 12.
    EXPECT_EQ(PreferencesAnnouncementsView::volumeText(0.125),
              qtTrId("preferences.notifications.tts.volume.value").arg(QStringLiteral("13")));
    EXPECT_EQ(PreferencesAnnouncementsView::volumeText(1), qtTrId("preferences.notifications.tts.volume.value").arg(QStringLiteral("100")));
    makePane();
    NotificationParameterSlider *volume = m_pane->volumeSlider();
    EXPECT_EQ(volume->value(), 1.0);
    // A page is half the volume range from 0 to 1, ten single steps of 0.05, so one press leads
    // from 1.0 to 0.5.
    QTest::keyClick(volume, Qt::Key_PageDown);
    EXPECT_NEAR(m_root->preferences().macOSTTSVolume, 0.5, 1e-9);
    EXPECT_EQ(volume->valueText(), PreferencesAnnouncementsView::volumeText(0.5));
    // Spoken in percent, as shown, in steps of 5.
    QAccessibleValueInterface *spoken = QAccessible::queryAccessibleInterface(volume)->valueInterface();
    ASSERT_TRUE(spoken);
    EXPECT_DOUBLE_EQ(spoken->currentValue().toDouble(), 50);
    EXPECT_DOUBLE_EQ(spoken->maximumValue().toDouble(), 100);
    EXPECT_DOUBLE_EQ(spoken->minimumStepSize().toDouble(), 5);
    // Assistive technology sets the value in the spoken unit, so 95 has to be divided by 100 on
    // its way to the store.
    spoken->setCurrentValue(95);
    EXPECT_NEAR(m_root->preferences().macOSTTSVolume, 0.95, 1e-9);
}

// The store keeps the set of disabled kinds, so switching a kind off inserts it and an empty set
// means that every kind is announced.
TEST_F(AnnouncementsPaneTest, HistorySwitchesAreCollapsedAndWriteOneKindOrAllAtOnce)
{
    makePane();
    EXPECT_FALSE(m_pane->historyDisclosure()->isExpanded());
    // A disclosure named by what it opens, not a check box.
    QAccessibleInterface *disclosure = QAccessible::queryAccessibleInterface(m_pane->historyDisclosure());
    EXPECT_EQ(disclosure->role(), QAccessible::Button);
    EXPECT_EQ(disclosure->text(QAccessible::Name), qtTrId("preferences.accessibility.historyAnnouncements"));
    EXPECT_TRUE(disclosure->state().expandable);
    EXPECT_TRUE(disclosure->state().collapsed);
    EXPECT_FALSE(disclosure->state().checked);
    QCheckBox *blocked = m_pane->historySwitch(Kind::transmissionBlocked);
    ASSERT_TRUE(blocked);
    EXPECT_FALSE(blocked->isVisible());
    // Expands through the accessibility action, the way a screen reader does it, instead of a
    // mouse click.
    disclosure->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(blocked->isVisible());
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(m_pane->historyDisclosure())->state().expanded);
    EXPECT_EQ(blocked->text(), qtTrId("preferences.historyEvent.transmissionBlocked"));
    // For these kinds historySwitch() returns null, because the pane has separate message
    // switches, tested at the end.
    for (const Kind kind : {Kind::privateMessageReceived, Kind::channelMessageReceived, Kind::broadcastSent,
                            Kind::broadcastReceived})
        EXPECT_FALSE(m_pane->historySwitch(kind)) << "messages have switches of their own";

    blocked->click();
    EXPECT_EQ(m_accessibility->state().disabledSessionHistoryKinds, QSet<Kind>{Kind::transmissionBlocked});

    // Counts how often the root store publishes. Switching everything must be one change, not one
    // per kind, or each listener would run again for every switch.
    QSignalSpy published(m_root, &AppPreferencesStore::preferencesChanged);
    m_pane->disableAllButton()->click();
    EXPECT_EQ(published.count(), 1);
    // The kind switched off above is part of the 18; being in a set, it is not counted twice.
    EXPECT_EQ(m_root->preferences().voiceOverAnnouncements.disabledSessionHistoryKinds.size(), 18);
    EXPECT_FALSE(m_pane->historySwitch(Kind::connected)->isChecked());
    m_pane->enableAllButton()->click();
    // The spy's count is cumulative: one publication for disabling, one for enabling.
    EXPECT_EQ(published.count(), 2);
    EXPECT_TRUE(m_root->preferences().voiceOverAnnouncements.disabledSessionHistoryKinds.isEmpty());

    // The message switches start checked, so one click turns each off, and each has its own flag
    // outside the set of kinds.
    m_pane->channelMessagesSwitch()->click();
    EXPECT_FALSE(m_root->preferences().voiceOverAnnouncements.channelMessagesEnabled);
    m_pane->privateMessagesSwitch()->click();
    EXPECT_FALSE(m_root->preferences().voiceOverAnnouncements.privateMessagesEnabled);
    m_pane->broadcastMessagesSwitch()->click();
    EXPECT_FALSE(m_root->preferences().voiceOverAnnouncements.broadcastMessagesEnabled);
}

TEST_F(AnnouncementsPaneTest, TheVoicesOfTheSpeechServerAreOfferedAndTheTestPhraseIsSpoken)
{
    // Skipping happens before makePane(); TearDown() still runs and resets pointers that are null,
    // which does nothing.
    if (!SpeechLog::available())
        GTEST_SKIP() << "no speech log";
    makePane(&MacOSTextToSpeechAnnouncementService::requestAvailableVoices);
    // The speech server answers in its own time, so the event loop is run until the list is in,
    // with an explicit limit in place of the usual one.
    ASSERT_TRUE(pumpUntil([this] {
        return !m_notifications->state().isVoiceOptionsLoading && m_notifications->hasPrepared();
    }, 20000));
    QStringList names;
    for (const Voice &option : m_notifications->state().voiceOptions)
        names.append(option.name);
    EXPECT_EQ(m_notifications->state().voiceOptions.first(), Voice::systemDefault());
    EXPECT_TRUE(names.contains(QStringLiteral("quillmere-test-female"))) << names.join(", ").toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("quillmere-test-male")));

    // Choose the female voice from the menu, then test it.
    QAction *female = nullptr;
    // Looks one level deep, in the language submenus. The system default and the separator have no
    // submenu and are passed over.
    for (QAction *language : m_pane->voiceButton()->menu()->actions()) {
        if (!language->menu())
            continue;
        for (QAction *action : language->menu()->actions()) {
            if (action->text() == QStringLiteral("quillmere-test-female"))
                female = action;
        }
    }
    ASSERT_TRUE(female);
    female->trigger();
    // Checks just that some identifier was stored, since its text is up to the speech server.
    EXPECT_TRUE(m_root->preferences().macOSTTSVoiceIdentifier);

    // The log is set up before the click so that it is in place when the phrase is spoken.
    SpeechLog log;
    m_pane->testButton()->click();
    EXPECT_TRUE(log.waitFor(qtTrId("preferences.notifications.tts.testPhrase")));
}

// The first request is left unanswered here, so even a load that is still pending must not be
// started again by hiding and showing.
TEST_F(AnnouncementsPaneTest, ShowingThePaneAgainDoesNotReloadTheVoices)
{
    makePane();
    EXPECT_EQ(m_voiceRequests, 1) << "asked for when the pane came into view";
    m_pane->hide();
    m_pane->show();
    EXPECT_EQ(m_voiceRequests, 1);
}

} // namespace
