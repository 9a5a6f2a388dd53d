#pragma once

#include "session/BannedUserProperties.h"

#include <QDialog>
#include <optional>

class QComboBox;
class QLineEdit;

// Asks what to ban: an IP address or a user name, and its value.
class AddBanDialog : public QDialog
{
    Q_OBJECT
public:
    explicit AddBanDialog(QWidget *parent = nullptr);

    QComboBox *typePopUp() const { return m_typePopUp; }
    QLineEdit *valueField() const { return m_valueField; }

    // The ban to add, with the value trimmed; none for a blank value.
    std::optional<BannedUserProperties> ban() const;

private:
    QComboBox *m_typePopUp = nullptr;
    QLineEdit *m_valueField = nullptr;
};
