#pragma once

#include "audio/AudioPreferencesStore.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

// The sound devices (output, then input), the sound-system restart, and the
// microphone's echo cancellation and channel preset with a live preview.
// Device choices are stored at once and applied a moment later; microphone
// settings are stored and applied at once. Errors and hints show in the
// status line at the foot. Only the user's own choice in a device picker
// writes a device preference: a device that is not listed shows as the
// system default and stays remembered.
class PreferencesAudioView : public QWidget
{
    Q_OBJECT

public:
    explicit PreferencesAudioView(AudioPreferencesStore &store, QWidget *parent = nullptr);

    QComboBox *outputPicker() const { return m_outputPicker; }
    QComboBox *inputPicker() const { return m_inputPicker; }
    QPushButton *restartButton() const { return m_restartButton; }
    QCheckBox *echoCancellationSwitch() const { return m_echoSwitch; }
    QComboBox *channelPicker() const { return m_channelPicker; }
    QPushButton *previewButton() const { return m_previewButton; }
    QLabel *feedbackLine() const { return m_feedbackLine; }
    QLabel *statusLine() const { return m_statusLine; }

    QString selectedInputID() const;
    QString selectedOutputID() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void syncSelectionFromStore();
    void showState();
    void fillDevicePicker(QComboBox *picker, const QList<AudioDeviceOption> &devices);
    void showMicrophoneSettings();

    AudioPreferencesStore &m_store;
    AudioPreferencesStore::State m_shownState;
    QComboBox *m_outputPicker;
    QComboBox *m_inputPicker;
    QPushButton *m_restartButton;
    QCheckBox *m_echoSwitch;
    QComboBox *m_channelPicker;
    QPushButton *m_previewButton;
    QLabel *m_feedbackLine;
    QLabel *m_statusLine;
};
