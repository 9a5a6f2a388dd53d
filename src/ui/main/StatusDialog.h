/*
 * Declares the dialog that takes its starting values through the constructor and gives the edited
 * ones back through getters.
 */
#pragma once

#include "model/TeamTalkGender.h"
#include "model/TeamTalkStatusMode.h"

#include <QDialog>

class QComboBox;
class QLineEdit;

// The user's own status mode, gender and status message.
class StatusDialog : public QDialog
{
    Q_OBJECT
public:
    StatusDialog(TeamTalkStatusMode mode, TeamTalkGender gender, const QString &message, QWidget *parent = nullptr);

    TeamTalkStatusMode mode() const;
    TeamTalkGender gender() const;
    QString message() const;

    QComboBox *modePopUp() const { return m_mode; }
    QComboBox *genderPopUp() const { return m_gender; }
    QLineEdit *messageField() const { return m_message; }

private:
    // Children of the dialog, deleted with it, so pointers from the accessors must not outlive it.
    QComboBox *m_mode = nullptr;
    QComboBox *m_gender = nullptr;
    QLineEdit *m_message = nullptr;
};
