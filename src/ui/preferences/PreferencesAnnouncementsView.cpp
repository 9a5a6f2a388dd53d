/*
 * Builds the settings pane for background announcements, speech and screen-reader switches, and
 * keeps its controls in step with two preference stores. The constructor creates the widgets and
 * wires them to updates on the root store reached through the notifications store; the
 * accessibility switches write there too. A stateChanged from either store leads to showState,
 * which shows both states again, so a click takes effect in the stores first and in the pane
 * second. The pane's own memory is little more than its widgets and the voice list last put in the
 * menu, which spares rebuilding that menu. The stores are held by reference and must outlive the
 * pane.
 */
#include "ui/preferences/PreferencesAnnouncementsView.h"

#include "settings/AccessibilityPreferencesStore.h"
#include "settings/AppPreferencesStore.h"
#include "settings/NotificationsPreferencesStore.h"
#include "sound/MacOSTextToSpeechAnnouncementService.h"
#include "ui/common/AccessibleText.h"
#include "ui/common/DisclosureButton.h"
#include "ui/common/HeadingLabel.h"
#include "ui/preferences/NotificationParameterSlider.h"
#include "ui/preferences/PopUpMenuButton.h"
#include "ui/preferences/PopUpWidths.h"
#include "ui/preferences/PreferencesControls.h"
#include "ui/preferences/PreferencesPaneScrollView.h"

#include <QCheckBox>
#include <QCollator>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

using Type = BackgroundMessageAnnouncementType;
using Mode = BackgroundMessageAnnouncementMode;

// Gives an untranslated id; the caller passes it to qtTrId. QT_TRID_NOOP only marks the literal
// for the translation tools and returns it unchanged.
const char *typeTitleKey(Type type)
{
    // There is no default case, so a compiler that checks switches can point out an enumerator
    // added later without a title.
    switch (type) {
    case Type::privateMessages:
        return QT_TRID_NOOP("preferences.notifications.background.privateMessages");
    case Type::channelMessages:
        return QT_TRID_NOOP("preferences.notifications.background.channelMessages");
    case Type::broadcastMessages:
        return QT_TRID_NOOP("preferences.notifications.background.broadcastMessages");
    case Type::sessionHistory:
        return QT_TRID_NOOP("preferences.notifications.background.sessionHistory");
    }
    // Reached only by a value outside the cases above.
    return "";
}

// Works like typeTitleKey: the id is looked up by the caller when it fills a picker, once for each
// mode and picker.
const char *modeTitleKey(Mode mode)
{
    switch (mode) {
    case Mode::nativeVoiceOver:
        return QT_TRID_NOOP("preferences.notifications.backgroundMode.nativeVoiceOver");
    case Mode::systemNotification:
        return QT_TRID_NOOP("preferences.notifications.backgroundMode.systemNotification");
    case Mode::macOSTextToSpeech:
        return QT_TRID_NOOP("preferences.notifications.backgroundMode.macOSTextToSpeech");
    case Mode::voiceOverAppleScript:
        return QT_TRID_NOOP("preferences.notifications.backgroundMode.voiceOverAppleScript");
    }
    return "";
}

// Counted in the service's own rate units, not in the multiple of the normal rate that rateText
// writes.
constexpr double rateStep = 0.025;
// Volume runs from 0 to 1, so one step shows as 5 in volumeText and twenty steps cover the range.
constexpr double volumeStep = 0.05;

} // namespace

const char *PreferencesAnnouncementsView::historyEventTitleKey(SessionHistoryEntry::Kind kind)
{
    // Spelled out so that every key is a literal the translation check finds.
    switch (kind) {
    case SessionHistoryEntry::Kind::connected:
        return QT_TRID_NOOP("preferences.historyEvent.connected");
    case SessionHistoryEntry::Kind::disconnected:
        return QT_TRID_NOOP("preferences.historyEvent.disconnected");
    case SessionHistoryEntry::Kind::connectionLost:
        return QT_TRID_NOOP("preferences.historyEvent.connectionLost");
    case SessionHistoryEntry::Kind::joinedChannel:
        return QT_TRID_NOOP("preferences.historyEvent.joinedChannel");
    case SessionHistoryEntry::Kind::leftChannel:
        return QT_TRID_NOOP("preferences.historyEvent.leftChannel");
    case SessionHistoryEntry::Kind::userLoggedIn:
        return QT_TRID_NOOP("preferences.historyEvent.userLoggedIn");
    case SessionHistoryEntry::Kind::userLoggedOut:
        return QT_TRID_NOOP("preferences.historyEvent.userLoggedOut");
    case SessionHistoryEntry::Kind::userJoinedChannel:
        return QT_TRID_NOOP("preferences.historyEvent.userJoinedChannel");
    case SessionHistoryEntry::Kind::userLeftChannel:
        return QT_TRID_NOOP("preferences.historyEvent.userLeftChannel");
    case SessionHistoryEntry::Kind::kickedFromServer:
        return QT_TRID_NOOP("preferences.historyEvent.kickedFromServer");
    case SessionHistoryEntry::Kind::kickedFromChannel:
        return QT_TRID_NOOP("preferences.historyEvent.kickedFromChannel");
    case SessionHistoryEntry::Kind::autoAwayActivated:
        return QT_TRID_NOOP("preferences.historyEvent.autoAwayActivated");
    case SessionHistoryEntry::Kind::autoAwayDeactivated:
        return QT_TRID_NOOP("preferences.historyEvent.autoAwayDeactivated");
    case SessionHistoryEntry::Kind::subscriptionChanged:
        return QT_TRID_NOOP("preferences.historyEvent.subscriptionChanged");
    case SessionHistoryEntry::Kind::interceptSubscriptionChanged:
        return QT_TRID_NOOP("preferences.historyEvent.interceptSubscriptionChanged");
    case SessionHistoryEntry::Kind::fileAdded:
        return QT_TRID_NOOP("preferences.historyEvent.fileAdded");
    case SessionHistoryEntry::Kind::fileRemoved:
        return QT_TRID_NOOP("preferences.historyEvent.fileRemoved");
    case SessionHistoryEntry::Kind::transmissionBlocked:
        return QT_TRID_NOOP("preferences.historyEvent.transmissionBlocked");
    // The default case silences the compiler's check for unlisted kinds. A kind added to the
    // announcement groups therefore needs its own case here, or the constructor looks up an empty
    // id for its switch.
    default:
        return "";
    }
}

// Goes through the list once, putting each voice into the group of its language and there into one
// of two lists, then sorts the groups. Voices are appended as they come, which is what keeps their
// order inside a group.
QList<PreferencesAnnouncementsView::VoiceGroup> PreferencesAnnouncementsView::groupedVoiceOptions(
    const QList<MacOSTextToSpeechVoiceOption> &voiceOptions)
{
    QList<VoiceGroup> groups;
    for (const MacOSTextToSpeechVoiceOption &option : voiceOptions) {
        // An entry without an identifier cannot be stored as a choice of voice. buildVoiceMenu
        // offers the system default by an action of its own instead.
        if (!option.id)
            continue;
        // Voices without a language name share one group whose name is empty.
        const QString language = option.languageName.value_or(QString());
        // The match is exact, so names that differ only in case form two groups. A linear search
        // is enough for the small number of languages, and the groups stay in the order first met
        // until the sort below.
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const VoiceGroup &candidate) { return candidate.language == language; });
        if (group == groups.end()) {
            groups.append(VoiceGroup{language, {}, {}});
            // Appending can move the list's storage and invalidate iterators, so the iterator is
            // taken anew and points at the group just added.
            group = groups.end() - 1;
        }
        (option.isEloquence ? group->eloquence : group->regular).append(option);
    }
    // Compares by the rules of the default locale, so accented language names sort where a reader
    // expects them rather than by code point.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Stable, so groups whose names compare equal, such as two that differ only in case, stay in
    // the order first met.
    std::stable_sort(groups.begin(), groups.end(), [&](const VoiceGroup &a, const VoiceGroup &b) {
        return collator.compare(a.language, b.language) < 0;
    });
    return groups;
}

// Compares optionals: an unset identifier matches an option that has none, if the list holds one.
// With no match, as for a stored voice that is not in the list or while the list is empty, the
// label falls back to the system default and the stored identifier is left as it is.
QString PreferencesAnnouncementsView::selectedVoiceLabel(const QList<MacOSTextToSpeechVoiceOption> &voiceOptions,
                                                         const std::optional<QString> &voiceIdentifier)
{
    for (const MacOSTextToSpeechVoiceOption &option : voiceOptions) {
        if (option.id == voiceIdentifier)
            return option.displayName();
    }
    return MacOSTextToSpeechVoiceOption::systemDefault().displayName();
}

// Divides by the default rate, so the default itself gives 1.00 and half of it 0.50. The
// constructor hands this function to the rate slider as its text.
QString PreferencesAnnouncementsView::rateText(double rate)
{
    // Relative to the normal rate, written the same in every locale.
    return qtTrId("preferences.notifications.tts.rate.value")
        .arg(QString::number(rate / MacOSTextToSpeechAnnouncementService::defaultSpeechRate, 'f', 2));
}

// Rounds instead of cutting off, because the product can fall just short of a whole number: 0.29 *
// 100 is 28.999999999999996 in a double, which must read 29 and not 28.
QString PreferencesAnnouncementsView::volumeText(double volume)
{
    return qtTrId("preferences.notifications.tts.volume.value").arg(QString::number(std::lround(volume * 100)));
}

// Builds the pane from top to bottom, gathering the tab order on the way, and ends with the
// connections and a first showState. That call touches nearly every member, so it has to come
// after all widgets exist.
PreferencesAnnouncementsView::PreferencesAnnouncementsView(NotificationsPreferencesStore &notificationsStore,
                                                           AccessibilityPreferencesStore &accessibilityStore,
                                                           MacOSTextToSpeechAnnouncementService *ttsPreviewService,
                                                           QWidget *parent)
    : QWidget(parent)
    , m_notificationsStore(notificationsStore)
    , m_accessibilityStore(accessibilityStore)
    , m_ttsPreviewService(ttsPreviewService)
{
    // The service may be null; speakTestPhrase then does nothing. As a child it is deleted
    // together with the pane.
    if (m_ttsPreviewService)
        m_ttsPreviewService->setParent(this);
    auto *scroll = PreferencesPaneScrollView::install(this, 18);
    QWidget *content = scroll->content();
    QVBoxLayout *column = scroll->column();
    // The handlers below copy this store's address, so they stay valid after the constructor
    // returns for as long as the store lives.
    AppPreferencesStore &root = notificationsStore.rootStore();
    // Filled in the order the controls appear and chained once at the end, so a new control must
    // be appended at its place in the pane.
    QList<QWidget *> tabOrder;
    // Every pop-up of the pane, the voice's among them, one width for all.
    m_popUpWidths = new PopUpWidths(scroll, PreferencesPaneScrollView::inset);

    // Background announcements.
    QList<QWidget *> background{
        PreferencesControls::makeHeading(qtTrId("preferences.notifications.backgroundAnnouncements.title"), content)};
    // Each message type gets a label and a picker of its own, and all these pickers offer the same
    // modes.
    for (const Type type : allBackgroundMessageAnnouncementTypes()) {
        const QString title = qtTrId(typeTitleKey(type));
        QComboBox *picker = PreferencesControls::makePicker(title, content);
        // The mode's number travels as item data, so the stored value does not depend on an
        // entry's position in the list.
        for (const Mode mode : allBackgroundMessageAnnouncementModes())
            picker->addItem(qtTrId(modeTitleKey(mode)), static_cast<int>(mode));
        // Only a choice by the user emits activated. When showState selects an entry in code, this
        // handler does not run and nothing is written back.
        connect(picker, &QComboBox::activated, this, [picker, type, root = &root](int index) {
            root->updateBackgroundAnnouncementMode(static_cast<Mode>(picker->itemData(index).toInt()), type);
        });
        // showState walks this map and uses the key to find the mode to show.
        m_modePickers.insert(type, picker);
        tabOrder.append(picker);
        QLabel *label = PreferencesControls::makeFieldLabel(title, picker, content);
        background.append(PreferencesControls::makeGroup({label, picker}, 6, content));
        // Added after the entries, so the first measurement already covers them; later changes
        // reach PopUpWidths through the picker's model.
        m_popUpWidths->add(picker, label);
    }
    column->addWidget(PreferencesControls::makeGroup(background, 12, content));
    column->addWidget(PreferencesControls::makeDivider(content));

    // Speech.
    const QString voiceTitle = qtTrId("preferences.notifications.tts.voice");
    m_voiceButton = new PopUpMenuButton(content);
    // The button's text is the chosen voice, so the name of the setting has to be given to
    // assistive tools separately.
    m_voiceButton->setAccessibleName(voiceTitle);
    // setMenu does not take ownership; being the button's child is what gets the menu deleted.
    m_voiceMenu = new QMenu(m_voiceButton);
    m_voiceButton->setMenu(m_voiceMenu);
    m_rateSlider = new NotificationParameterSlider(content);
    // The rate goes to the store in the service's units. The last argument is the same factor that
    // rateText applies, one over the default rate.
    m_rateSlider->configure(qtTrId("preferences.notifications.tts.rate"),
                            MacOSTextToSpeechAnnouncementService::minimumSpeechRate,
                            MacOSTextToSpeechAnnouncementService::maximumSpeechRate, rateStep, &rateText,
                            [this, root = &root](double rate) {
                                root->updateMacOSTTSSpeechRate(rate);
                                // The store keeps the rate within its own bounds and
                                // publishes nothing when the clamped rate is the one it
                                // holds: show and speak the rate in force either way.
                                m_rateSlider->setValue(m_notificationsStore.state().macOSTTSSpeechRate);
                            },
                            1 / MacOSTextToSpeechAnnouncementService::defaultSpeechRate);
    m_volumeSlider = new NotificationParameterSlider(content);
    // The range is 0 to 1, and the last argument matches the factor 100 in volumeText. As with the
    // rate, the handler reads the value back after storing it, so the slider shows what the store
    // holds.
    m_volumeSlider->configure(qtTrId("preferences.notifications.tts.volume"), 0, 1, volumeStep, &volumeText,
                              [this, root = &root](double volume) {
                                  root->updateMacOSTTSVolume(volume);
                                  m_volumeSlider->setValue(m_notificationsStore.state().macOSTTSVolume);
                              },
                              100);
    m_testButton = new QPushButton(qtTrId("preferences.notifications.tts.test"), content);
    PreferencesControls::padButton(m_testButton);
    connect(m_testButton, &QPushButton::clicked, this, &PreferencesAnnouncementsView::speakTestPhrase);
    QLabel *voiceLabel = PreferencesControls::makeFieldLabel(voiceTitle, m_voiceButton, content);
    column->addWidget(PreferencesControls::makeGroup(
        {PreferencesControls::makeHeading(qtTrId("preferences.notifications.tts.title"), content),
         PreferencesControls::makeGroup({voiceLabel, m_voiceButton}, 6, content), m_rateSlider, m_volumeSlider,
         m_testButton},
        12, content));
    // This button is no combo box, so PopUpWidths has no model to watch for it. showState must
    // call update itself after changing the text.
    m_popUpWidths->add(m_voiceButton, voiceLabel);
    tabOrder << m_voiceButton << m_rateSlider << m_volumeSlider << m_testButton;
    m_loadingIndicator = new QProgressBar(content);
    // An empty range turns the bar into a busy indicator with no percentage, as the length of the
    // loading is not known.
    m_loadingIndicator->setRange(0, 0);
    m_loadingIndicator->setTextVisible(false);
    m_loadingIndicator->setMaximumWidth(120);
    column->addWidget(m_loadingIndicator);
    column->addWidget(PreferencesControls::makeDivider(content));

    // Screen-reader announcements.
    m_channelMessages = PreferencesControls::makeSwitch(
        qtTrId("preferences.accessibility.channelAnnouncements"), content,
        [root = &root](bool on) { root->updateVoiceOverChannelMessagesEnabled(on); });
    m_privateMessages = PreferencesControls::makeSwitch(
        qtTrId("preferences.accessibility.privateAnnouncements"), content,
        [root = &root](bool on) { root->updateVoiceOverPrivateMessagesEnabled(on); });
    m_broadcastMessages = PreferencesControls::makeSwitch(
        qtTrId("preferences.accessibility.broadcastAnnouncements"), content,
        [root = &root](bool on) { root->updateVoiceOverBroadcastMessagesEnabled(on); });
    tabOrder << m_channelMessages << m_privateMessages << m_broadcastMessages;

    m_historyDisclosure = new DisclosureButton(qtTrId("preferences.accessibility.historyAnnouncements"), content);
    tabOrder.append(m_historyDisclosure);

    // Holds the bulk buttons and the event switches in one widget, so that a single visibility
    // change folds or unfolds them together.
    m_historyContent = new QWidget(content);
    auto *historyLayout = new QVBoxLayout(m_historyContent);
    historyLayout->setContentsMargins(0, 0, 0, 0);
    historyLayout->setSpacing(4);
    auto *bulkRow = new QWidget(m_historyContent);
    auto *bulkLayout = new QHBoxLayout(bulkRow);
    bulkLayout->setContentsMargins(0, 0, 0, 4);
    bulkLayout->setSpacing(12);
    m_enableAll = new QPushButton(qtTrId("preferences.historyEvents.enableAll"), bulkRow);
    m_disableAll = new QPushButton(qtTrId("preferences.historyEvents.disableAll"), bulkRow);
    PreferencesControls::padButton(m_enableAll);
    PreferencesControls::padButton(m_disableAll);
    bulkLayout->addWidget(m_enableAll);
    bulkLayout->addWidget(m_disableAll);
    bulkLayout->addStretch(1);
    historyLayout->addWidget(bulkRow);
    // The store keeps the kinds that are switched off, so an empty set means that every event is
    // announced.
    connect(m_enableAll, &QPushButton::clicked, this, [root = &root] { root->updateDisabledSessionHistoryKinds({}); });
    // The reverse of the button above: each announceable kind goes into the disabled set. In both
    // cases the boxes change once the store publishes its new state.
    connect(m_disableAll, &QPushButton::clicked, this, [root = &root] {
        const QList<SessionHistoryEntry::Kind> &all = SessionHistoryEntry::announceableKinds();
        root->updateDisabledSessionHistoryKinds(QSet<SessionHistoryEntry::Kind>(all.begin(), all.end()));
    });
    tabOrder << m_enableAll << m_disableAll;
    for (const SessionHistoryEntry::KindGroup &group : SessionHistoryEntry::announcementGroups()) {
        // The temporary byte array lives until the end of the full expression, so the pointer
        // stays valid during the lookup.
        auto *heading = new HeadingLabel(qtTrId(group.localizationKey.toUtf8().constData()), m_historyContent);
        heading->setContentsMargins(0, 4, 0, 0);
        historyLayout->addWidget(heading);
        for (const SessionHistoryEntry::Kind kind : group.kinds) {
            QCheckBox *box = PreferencesControls::makeSwitch(
                qtTrId(historyEventTitleKey(kind)), m_historyContent,
                [kind, root = &root](bool on) { root->updateSessionHistoryKindEnabled(kind, on); });
            // The map holds one box for a kind. A kind must therefore stand in a single group, or
            // showState would reach only the box inserted last.
            m_historySwitches.insert(kind, box);
            historyLayout->addWidget(box);
            tabOrder.append(box);
        }
    }
    // The list starts folded. It is hidden here because the disclosure button's signal reports
    // later changes only.
    m_historyContent->setVisible(false);
    connect(m_historyDisclosure, &DisclosureButton::expandedChanged, m_historyContent, &QWidget::setVisible);
    column->addWidget(PreferencesControls::makeGroup(
        {PreferencesControls::makeHeading(qtTrId("preferences.announcements.voiceover.title"), content),
         m_channelMessages, m_privateMessages, m_broadcastMessages, m_historyDisclosure, m_historyContent},
        12, content));
    column->addWidget(PreferencesControls::makeCaption(qtTrId("preferences.accessibility.help"), content));
    // Done after the last append, since controls missing from the list would not be chained.
    PreferencesControls::chainTabOrder(tabOrder);

    // Both stores lead to the same method, which shows everything again whichever of them changed.
    connect(&m_notificationsStore, &NotificationsPreferencesStore::stateChanged, this,
            &PreferencesAnnouncementsView::showState);
    connect(&m_accessibilityStore, &AccessibilityPreferencesStore::stateChanged, this,
            &PreferencesAnnouncementsView::showState);
    // Fills the controls from the stored values, since no signal has arrived yet.
    showState();
}

// Rebuilds the voice menu from the store's list: the system default first, then a submenu for each
// language. Runs at every showState, so it returns early when the voices are unchanged.
void PreferencesAnnouncementsView::buildVoiceMenu()
{
    const QList<MacOSTextToSpeechVoiceOption> &voices = m_notificationsStore.state().voiceOptions;
    // The second test matters on the first call: an empty voice list equals the still empty
    // m_menuVoices, yet the menu needs its system default entry.
    if (voices == m_menuVoices && !m_voiceMenu->isEmpty())
        return;
    m_menuVoices = voices;
    m_voiceMenu->clear();
    AppPreferencesStore *root = &m_notificationsStore.rootStore();
    // An unset identifier is what the store takes for the system default.
    m_voiceMenu->addAction(MacOSTextToSpeechVoiceOption::systemDefault().displayName(), this,
                           [root] { root->updateMacOSTTSVoiceIdentifier(std::nullopt); });
    m_voiceMenu->addSeparator();
    const auto addVoice = [root](QMenu *menu, const MacOSTextToSpeechVoiceOption &voice) {
        // The action outlives the grouped list, which is gone after the loop below, so it needs a
        // copy of the identifier.
        const std::optional<QString> id = voice.id;
        menu->addAction(voice.name, menu, [root, id] { root->updateMacOSTTSVoiceIdentifier(id); });
    };
    for (const VoiceGroup &group : groupedVoiceOptions(voices)) {
        QMenu *languageMenu = m_voiceMenu->addMenu(group.language);
        for (const MacOSTextToSpeechVoiceOption &voice : group.regular)
            addVoice(languageMenu, voice);
        // Traced by example: two regular voices and one Eloquence voice give two entries, a
        // separator and the submenu. Regular voices alone end here, without a submenu.
        if (group.eloquence.isEmpty())
            continue;
        // With Eloquence voices only there is nothing to divide, so the submenu stands alone.
        if (!group.regular.isEmpty())
            languageMenu->addSeparator();
        QMenu *eloquenceMenu = languageMenu->addMenu(qtTrId("Eloquence"));
        for (const MacOSTextToSpeechVoiceOption &voice : group.eloquence)
            addVoice(eloquenceMenu, voice);
    }
}

// Copies both states into the controls. It runs after every change in either store, so it selects
// and checks through helpers meant for showing a value and does not call the store's update
// methods.
void PreferencesAnnouncementsView::showState()
{
    const NotificationsPreferencesStore::State &notifications = m_notificationsStore.state();
    for (auto it = m_modePickers.cbegin(); it != m_modePickers.cend(); ++it) {
        // A type without a stored mode shows as system notification.
        const Mode mode = notifications.modes.value(it.key(), Mode::systemNotification);
        PreferencesControls::showSelection(it.value(), static_cast<int>(mode));
    }
    buildVoiceMenu();
    const QString voice = selectedVoiceLabel(notifications.voiceOptions, notifications.macOSTTSVoiceIdentifier);
    m_voiceButton->setText(voice);
    // The accessible name is fixed to the setting's title, so the chosen voice is passed on as the
    // description.
    AccessibleText::setDescription(m_voiceButton, voice);
    // Must follow setText, because the width is measured from the button's new size hint.
    m_popUpWidths->update();
    m_rateSlider->setValue(notifications.macOSTTSSpeechRate);
    m_volumeSlider->setValue(notifications.macOSTTSVolume);
    m_loadingIndicator->setVisible(notifications.isVoiceOptionsLoading);

    const AccessibilityPreferencesStore::State &accessibility = m_accessibilityStore.state();
    PreferencesControls::showChecked(m_channelMessages, accessibility.channelMessagesEnabled);
    PreferencesControls::showChecked(m_privateMessages, accessibility.privateMessagesEnabled);
    PreferencesControls::showChecked(m_broadcastMessages, accessibility.broadcastMessagesEnabled);
    // The stored set lists disabled kinds, so a box is checked when its kind is absent from it.
    for (auto it = m_historySwitches.cbegin(); it != m_historySwitches.cend(); ++it)
        PreferencesControls::showChecked(it.value(), !accessibility.disabledSessionHistoryKinds.contains(it.key()));
}

// Speaks with the voice, rate and volume held by the store rather than reading the controls.
void PreferencesAnnouncementsView::speakTestPhrase()
{
    const QString phrase = qtTrId("preferences.notifications.tts.testPhrase");
    // An empty translation leaves nothing to say, and the pane may have been built without a
    // service.
    if (phrase.isEmpty() || !m_ttsPreviewService)
        return;
    const NotificationsPreferencesStore::State &state = m_notificationsStore.state();
    m_ttsPreviewService->speak(phrase, state.macOSTTSVoiceIdentifier, state.macOSTTSSpeechRate, state.macOSTTSVolume);
}

void PreferencesAnnouncementsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Asked at each showing and not in the constructor, so building the pane alone does not start
    // it. Changes published afterwards arrive through showState.
    m_notificationsStore.prepareIfNeeded();
}
