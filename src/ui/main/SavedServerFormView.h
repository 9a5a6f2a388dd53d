#pragma once

#include "settings/SavedServerDraft.h"
#include "ui/main/SavedServerEditorMode.h"

#include <QWidget>
#include <array>
#include <functional>
#include <optional>

class HeadingLabel;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The form in which the user types the connection details of one server. It
// edits a working copy of the draft it was given and hands the copy back,
// exactly as typed, through onSave; it stores, trims and validates nothing
// beyond enabling the confirm button while the draft is valid.
class SavedServerFormView : public QWidget
{
    Q_OBJECT

public:
    // One case per control, in the form's order.
    enum class Field {
        name,
        host,
        tcpPort,
        udpPort,
        encrypted,
        nickname,
        username,
        password,
        initialChannelPath,
        initialChannelPassword,
    };
    static constexpr int fieldCount = 10;

    using CancelHandler = std::function<void()>;
    using SaveHandler = std::function<void(const SavedServerDraft &)>;

    SavedServerFormView(const SavedServerDraft &draft, SavedServerEditorMode mode, CancelHandler onCancel,
                        SaveHandler onSave, QWidget *parent = nullptr);

    const SavedServerDraft &draft() const { return m_draft; }
    SavedServerEditorMode mode() const { return m_mode; }
    // The field whose control holds the window's keyboard focus, or none.
    std::optional<Field> focusedField() const;

    QWidget *control(Field field) const;
    QPushButton *cancelButton() const { return m_cancelButton; }
    QPushButton *confirmButton() const { return m_confirmButton; }
    HeadingLabel *heading() const { return m_heading; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QLineEdit *addTextRow(Field field, const QString &labelText, const QString &value, bool secure);
    void updateConfirmButton();

    SavedServerDraft m_draft;
    const SavedServerEditorMode m_mode;
    CancelHandler m_onCancel;
    SaveHandler m_onSave;

    HeadingLabel *m_heading = nullptr;
    std::array<QWidget *, fieldCount> m_controls{};
    QCheckBox *m_encryptedToggle = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_confirmButton = nullptr;
    class QFormLayout *m_fieldsLayout = nullptr;
    bool m_hasFocusedInitially = false;
};
