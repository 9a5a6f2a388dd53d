#pragma once

#include "session/ServerPropertiesData.h"

#include <QDialog>
#include <QRect>
#include <functional>
#include <optional>

class QCheckBox;
class QDialogButtonBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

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
    QScrollArea *scrollArea() const { return m_scroll; }

    // Sizes the sheet to show its whole form, within the screen's available
    // area (done when it is made, for its screen).
    void fitToScreen(const QRect &available);

public slots:
    void save();
    void cancel();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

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
    QDialogButtonBox *m_buttonBox = nullptr;
    QScrollArea *m_scroll = nullptr;
    QList<NumericField> m_numericFields;
};
