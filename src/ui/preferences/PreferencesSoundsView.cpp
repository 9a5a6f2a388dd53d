/*
 * Builds the sounds pane: a master switch, a picker for the sound pack and one switch per
 * notification sound. The master switch and the pack are written to the root store, while the
 * event switches go through the notifications store, which keeps the set of disabled events.
 * Changes come back by stateChanged, upon which showState refreshes every control from the store.
 * The map from sound to check box, filled while the pane is built, is what lets showState find
 * each event's switch.
 */
#include "ui/preferences/PreferencesSoundsView.h"

#include "settings/AppPreferencesStore.h"
#include "settings/NotificationsPreferencesStore.h"
#include "sound/SoundPlayer.h"
#include "ui/common/HeadingLabel.h"
#include "ui/preferences/PopUpWidths.h"
#include "ui/preferences/PreferencesControls.h"
#include "ui/preferences/PreferencesPaneScrollView.h"

#include <QCheckBox>
#include <QLabel>
#include <QComboBox>
#include <QVBoxLayout>

// Returns the translation key, not the translated text; the constructor passes it to qtTrId.
// QT_TRID_NOOP only marks the literal for the translation tools and leaves it unchanged. The
// pointers refer to string literals, so they stay valid and must not be freed. A sound added to
// the enum needs a case here.
const char *PreferencesSoundsView::eventTitleKey(NotificationSound sound)
{
    // Spelled out so that every key is a literal the translation check finds.
    switch (sound) {
    case NotificationSound::newUser:
        return QT_TRID_NOOP("sound.event.newuser");
    case NotificationSound::removeUser:
        return QT_TRID_NOOP("sound.event.removeuser");
    case NotificationSound::userMessage:
        return QT_TRID_NOOP("sound.event.user_msg");
    case NotificationSound::userMessageSent:
        return QT_TRID_NOOP("sound.event.user_msg_sent");
    case NotificationSound::channelMessage:
        return QT_TRID_NOOP("sound.event.channel_msg");
    case NotificationSound::channelMessageSent:
        return QT_TRID_NOOP("sound.event.channel_msg_sent");
    case NotificationSound::serverLost:
        return QT_TRID_NOOP("sound.event.serverlost");
    case NotificationSound::loggedOn:
        return QT_TRID_NOOP("sound.event.logged_on");
    case NotificationSound::loggedOff:
        return QT_TRID_NOOP("sound.event.logged_off");
    case NotificationSound::broadcastMessage:
        return QT_TRID_NOOP("sound.event.broadcast_msg");
    case NotificationSound::fileUpdate:
        return QT_TRID_NOOP("sound.event.fileupdate");
    case NotificationSound::fileTxComplete:
        return QT_TRID_NOOP("sound.event.filetx_complete");
    case NotificationSound::questionMode:
        return QT_TRID_NOOP("sound.event.questionmode");
    case NotificationSound::hotkey:
        return QT_TRID_NOOP("sound.event.hotkey");
    case NotificationSound::voiceActOn:
        return QT_TRID_NOOP("sound.event.voiceact_on");
    case NotificationSound::voiceActOff:
        return QT_TRID_NOOP("sound.event.voiceact_off");
    case NotificationSound::muteAll:
        return QT_TRID_NOOP("sound.event.mute_all");
    case NotificationSound::unmuteAll:
        return QT_TRID_NOOP("sound.event.unmute_all");
    case NotificationSound::intercept:
        return QT_TRID_NOOP("sound.event.intercept");
    case NotificationSound::interceptEnd:
        return QT_TRID_NOOP("sound.event.interceptEnd");
    case NotificationSound::txQueueStart:
        return QT_TRID_NOOP("sound.event.txqueue_start");
    case NotificationSound::txQueueStop:
        return QT_TRID_NOOP("sound.event.txqueue_stop");
    case NotificationSound::voxEnable:
        return QT_TRID_NOOP("sound.event.vox_enable");
    case NotificationSound::voxDisable:
        return QT_TRID_NOOP("sound.event.vox_disable");
    case NotificationSound::voxMeEnable:
        return QT_TRID_NOOP("sound.event.vox_me_enable");
    case NotificationSound::voxMeDisable:
        return QT_TRID_NOOP("sound.event.vox_me_disable");
    }
    // Reached only when the value matches no case; the caller still gets a valid C string, not a
    // null pointer.
    return "";
}

PreferencesSoundsView::PreferencesSoundsView(NotificationsPreferencesStore &store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
{
    auto *scroll = PreferencesPaneScrollView::install(this, 18);
    QWidget *content = scroll->content();
    QVBoxLayout *column = scroll->column();

    m_masterSwitch = PreferencesControls::makeSwitch(
        qtTrId("preferences.general.soundNotifications"), content,
        [this](bool on) { m_store.rootStore().updateSoundNotificationsEnabled(on); });
    column->addWidget(m_masterSwitch);

    // The packs are read once, while the pane is built, so a pack that becomes available later
    // appears only in a newly built pane. The name serves as both label and item data, and the
    // handler stores the data.
    const QString packTitle = qtTrId("preferences.notifications.soundPack");
    m_packPicker = PreferencesControls::makePicker(packTitle, content);
    // Pack names are names, not texts to translate.
    for (const QString &pack : SoundPlayer::availablePacks())
        m_packPicker->addItem(pack, pack);
    // activated comes from the user's choice and not from showState setting the picker, so showing
    // a stored pack does not store it again.
    connect(m_packPicker, &QComboBox::activated, this, [this](int index) {
        m_store.rootStore().updateSoundPack(m_packPicker->itemData(index).toString());
    });
    QLabel *packLabel = PreferencesControls::makeFieldLabel(packTitle, m_packPicker, content);
    column->addWidget(PreferencesControls::makeGroup({packLabel, m_packPicker}, 6, content));
    (new PopUpWidths(scroll, PreferencesPaneScrollView::inset))->add(m_packPicker, packLabel);
    column->addWidget(PreferencesControls::makeDivider(content));

    QList<QWidget *> events{PreferencesControls::makeHeading(qtTrId("preferences.notifications.soundEvents.title"), content)};
    // Starts with the two controls above the events; the loop then appends each box as it is made,
    // so the Tab key follows the order on screen. The heading is in events for the layout but not
    // in this list.
    QList<QWidget *> tabOrder{m_masterSwitch, m_packPicker};
    // The order of allNotificationSounds() is the order of the switches. Each handler captures its
    // sound by value, because the loop variable is gone by the time the user toggles a box.
    for (const NotificationSound sound : allNotificationSounds()) {
        QCheckBox *box = PreferencesControls::makeSwitch(qtTrId(eventTitleKey(sound)), content,
                                                         [this, sound](bool on) { m_store.setSoundEventEnabled(sound, on); });
        m_eventSwitches.insert(sound, box);
        events.append(box);
        tabOrder.append(box);
    }
    column->addWidget(PreferencesControls::makeGroup(events, 8, content));
    PreferencesControls::chainTabOrder(tabOrder);

    // Connected after the loop because showState walks the finished map and uses both controls
    // above it. The call that follows shows the present state at once.
    connect(&m_store, &NotificationsPreferencesStore::stateChanged, this, &PreferencesSoundsView::showState);
    showState();
}

// Copies the store's state into the controls. The master switch does not affect the event boxes
// here: with sounds turned off as a whole, each box still shows its own setting.
void PreferencesSoundsView::showState()
{
    const NotificationsPreferencesStore::State &state = m_store.state();
    PreferencesControls::showChecked(m_masterSwitch, state.soundNotificationsEnabled);
    // A stored pack that is not offered selects no entry.
    PreferencesControls::showSelection(m_packPicker, state.soundPack);
    // The store lists the disabled events, so the test is inverted: a box is on when its sound is
    // absent from the set. With only hotkey in the set, the hotkey box is off and the others are
    // on; with an empty set all are on. A newly added sound therefore shows as on until it is
    // disabled.
    for (auto it = m_eventSwitches.cbegin(); it != m_eventSwitches.cend(); ++it)
        PreferencesControls::showChecked(it.value(), !state.disabledSoundEvents.contains(it.key()));
}
