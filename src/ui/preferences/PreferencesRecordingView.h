#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class RecordingPreferencesStore;

// Where and how conferences are recorded: the folder, the mode, the file
// format and the automatic restart after a change of channel. Every control
// stores at once.
class PreferencesRecordingView : public QWidget
{
    Q_OBJECT

public:
    explicit PreferencesRecordingView(RecordingPreferencesStore &store, QWidget *parent = nullptr);

    QLabel *folderLabel() const { return m_folderLabel; }
    QPushButton *chooseButton() const { return m_chooseButton; }
    QPushButton *clearButton() const { return m_clearButton; }
    QComboBox *modePicker() const { return m_modePicker; }
    QComboBox *formatPicker() const { return m_formatPicker; }
    QCheckBox *autoRestartSwitch() const { return m_autoRestart; }

private:
    void chooseFolder();
    void showState();

    RecordingPreferencesStore &m_store;
    QLabel *m_folderLabel;
    QPushButton *m_chooseButton;
    QPushButton *m_clearButton;
    QComboBox *m_modePicker;
    QComboBox *m_formatPicker;
    QCheckBox *m_autoRestart;
};
