#pragma once

#include "session/ServerPropertiesData.h"

#include <QDialog>
#include <functional>
#include <optional>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The sheet in which an administrator edits the server's properties. It hands
// the edited value to onSave and knows nothing of the server. A number that
// does not read as a whole 32-bit number is refused, naming its field, rather
// than quietly replaced.
class ServerPropertiesViewController : public QDialog
{
    Q_OBJECT
public:
    explicit ServerPropertiesViewController(const ServerPropertiesData &properties, QWidget *parent = nullptr);

    std::function<void(const ServerPropertiesData &)> onSave;

    const ServerPropertiesData &properties() const { return m_properties; }

    // The edited value, or the localised name of the first field that does
    // not hold a valid number.
    struct Reading
    {
        std::optional<ServerPropertiesData> value;
        QString invalidFieldName;
        QLineEdit *invalidField = nullptr;
    };
    Reading readControls() const;

    QLineEdit *nameField() const { return m_nameField; }
    QPlainTextEdit *motdView() const { return m_motdView; }
    QLineEdit *maxUsersField() const { return m_maxUsersField; }
    QCheckBox *autoSaveCheck() const { return m_autoSaveCheck; }
    QPushButton *saveButton() const { return m_saveButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }

public slots:
    void save();
    void cancel();

private:
    struct NumericField
    {
        QLineEdit *field;
        const char *labelKey;
        qint32 ServerPropertiesData::*member;
    };

    void setupFields();
    void populate();
    QLineEdit *numericField(const char *labelKey, qint32 ServerPropertiesData::*member);

    ServerPropertiesData m_properties;
    QLineEdit *m_nameField = nullptr;
    QPlainTextEdit *m_motdView = nullptr;
    QLineEdit *m_maxUsersField = nullptr;
    QCheckBox *m_autoSaveCheck = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QList<NumericField> m_numericFields;
};
