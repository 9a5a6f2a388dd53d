#pragma once

#include "sound/NotificationSound.h"

#include <QMap>
#include <QWidget>

class NotificationsPreferencesStore;
class QCheckBox;
class QComboBox;

// The notification sounds: a master switch, the sound pack, and one switch
// per sound event. Every control stores at once; none is ever disabled, so
// the pack and the events stay settable while sounds are off.
class PreferencesSoundsView : public QWidget
{
    Q_OBJECT

public:
    explicit PreferencesSoundsView(NotificationsPreferencesStore &store, QWidget *parent = nullptr);

    QCheckBox *masterSwitch() const { return m_masterSwitch; }
    QComboBox *packPicker() const { return m_packPicker; }
    QCheckBox *eventSwitch(NotificationSound sound) const { return m_eventSwitches.value(sound); }

    // "sound.event." followed by the sound's raw value.
    static const char *eventTitleKey(NotificationSound sound);

private:
    void showState();

    NotificationsPreferencesStore &m_store;
    QCheckBox *m_masterSwitch;
    QComboBox *m_packPicker;
    QMap<NotificationSound, QCheckBox *> m_eventSwitches;
};
