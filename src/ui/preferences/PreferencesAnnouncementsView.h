#pragma once

#include "model/SessionHistoryEntry.h"
#include "settings/BackgroundMessageAnnouncementType.h"
#include "sound/MacOSTextToSpeechVoiceOption.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QWidget>
#include <optional>

class AccessibilityPreferencesStore;
class MacOSTextToSpeechAnnouncementService;
class NotificationParameterSlider;
class NotificationsPreferencesStore;
class PopUpWidths;
class QCheckBox;
class QComboBox;
class QMenu;
class QProgressBar;
class QPushButton;
class DisclosureButton;

// How messages and history events are announced: the background mode of
// each kind of event, the voice, rate and volume of spoken announcements
// with a test phrase, and the screen-reader switches, one per history event.
// Every control stores at once.
class PreferencesAnnouncementsView : public QWidget
{
    Q_OBJECT

public:
    // The voices of one language: the others first, then the Eloquence voices.
    struct VoiceGroup
    {
        QString language;
        QList<MacOSTextToSpeechVoiceOption> regular;
        QList<MacOSTextToSpeechVoiceOption> eloquence;
        bool operator==(const VoiceGroup &) const = default;
    };

    // Takes ownership of the pane's own speech service, used for the test phrase only.
    PreferencesAnnouncementsView(NotificationsPreferencesStore &notificationsStore,
                                 AccessibilityPreferencesStore &accessibilityStore,
                                 MacOSTextToSpeechAnnouncementService *ttsPreviewService, QWidget *parent = nullptr);

    QComboBox *modePicker(BackgroundMessageAnnouncementType type) const { return m_modePickers.value(type); }
    QPushButton *voiceButton() const { return m_voiceButton; }
    NotificationParameterSlider *rateSlider() const { return m_rateSlider; }
    NotificationParameterSlider *volumeSlider() const { return m_volumeSlider; }
    QPushButton *testButton() const { return m_testButton; }
    QProgressBar *loadingIndicator() const { return m_loadingIndicator; }
    QCheckBox *channelMessagesSwitch() const { return m_channelMessages; }
    QCheckBox *privateMessagesSwitch() const { return m_privateMessages; }
    QCheckBox *broadcastMessagesSwitch() const { return m_broadcastMessages; }
    DisclosureButton *historyDisclosure() const { return m_historyDisclosure; }
    QPushButton *enableAllButton() const { return m_enableAll; }
    QPushButton *disableAllButton() const { return m_disableAll; }
    QCheckBox *historySwitch(SessionHistoryEntry::Kind kind) const { return m_historySwitches.value(kind); }

    // The voices with an identifier, grouped by language name in ascending
    // order; each group keeps the order of the list.
    static QList<VoiceGroup> groupedVoiceOptions(const QList<MacOSTextToSpeechVoiceOption> &voiceOptions);
    // The display name of the chosen voice, else of the system default.
    static QString selectedVoiceLabel(const QList<MacOSTextToSpeechVoiceOption> &voiceOptions,
                                      const std::optional<QString> &voiceIdentifier);
    static QString rateText(double rate);
    static QString volumeText(double volume);
    // "preferences.historyEvent." followed by the kind's case name.
    static const char *historyEventTitleKey(SessionHistoryEntry::Kind kind);

    void speakTestPhrase();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildVoiceMenu();
    void showState();

    NotificationsPreferencesStore &m_notificationsStore;
    AccessibilityPreferencesStore &m_accessibilityStore;
    MacOSTextToSpeechAnnouncementService *m_ttsPreviewService;
    QMap<BackgroundMessageAnnouncementType, QComboBox *> m_modePickers;
    QPushButton *m_voiceButton;
    PopUpWidths *m_popUpWidths;
    QMenu *m_voiceMenu;
    QList<MacOSTextToSpeechVoiceOption> m_menuVoices;
    NotificationParameterSlider *m_rateSlider;
    NotificationParameterSlider *m_volumeSlider;
    QPushButton *m_testButton;
    QProgressBar *m_loadingIndicator;
    QCheckBox *m_channelMessages;
    QCheckBox *m_privateMessages;
    QCheckBox *m_broadcastMessages;
    DisclosureButton *m_historyDisclosure;
    QWidget *m_historyContent;
    QPushButton *m_enableAll;
    QPushButton *m_disableAll;
    QMap<SessionHistoryEntry::Kind, QCheckBox *> m_historySwitches;
};
