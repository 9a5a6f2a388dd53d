#pragma once

#include "settings/ConnectionPreferencesStore.h"

#include <QTimer>
#include <QWidget>

class AppPreferencesStore;
class QCheckBox;
class QComboBox;
class QLineEdit;

// The default identity (nickname, status message, gender), auto-away with
// its message, relative time stamps and the automatic detection of the
// official client's configuration. The three text fields keep what the user
// types and store it 300 ms after the last edit, at once on Return and when
// the pane leaves view; every other control stores at once.
class PreferencesGeneralView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int commitDelayMs = 300;

    PreferencesGeneralView(ConnectionPreferencesStore &store, AppPreferencesStore &rootStore,
                           QWidget *parent = nullptr);

    QLineEdit *nicknameField() const { return m_nicknameField; }
    QLineEdit *statusMessageField() const { return m_statusField; }
    QComboBox *genderPicker() const { return m_genderPicker; }
    QLineEdit *autoAwayTimeoutField() const { return m_timeoutField; }
    QLineEdit *autoAwayMessageField() const { return m_autoAwayField; }
    QCheckBox *relativeTimestampsSwitch() const { return m_relativeTimestamps; }
    QCheckBox *autoDetectImportSwitch() const { return m_autoDetectImport; }

    void commitNicknameDraft();
    void commitStatusDraft();
    void commitAutoAwayDraft();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void scheduleNicknameCommit(const QString &text);
    void commitNickname(const QString &text);
    void commitTimeout();
    void loadDrafts();
    void followStore();
    void showRootPreferences();
    void showTimeout();

    ConnectionPreferencesStore &m_store;
    AppPreferencesStore &m_rootStore;
    ConnectionPreferencesStore::State m_shownState;
    QLineEdit *m_nicknameField;
    QLineEdit *m_statusField;
    QComboBox *m_genderPicker;
    QLineEdit *m_timeoutField;
    QLineEdit *m_autoAwayField;
    QCheckBox *m_relativeTimestamps;
    QCheckBox *m_autoDetectImport;
    QTimer m_nicknameCommit;
    QTimer m_statusCommit;
    QTimer m_autoAwayCommit;
    QString m_pendingNickname;
};
