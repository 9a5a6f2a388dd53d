/*
 * Turns a set of server properties into a form and the form back into a value. The numeric
 * controls go through one table, m_numericFields, which pairs each field with a member pointer;
 * populate writes through it and readControls reads back through it, so both agree on which field
 * holds which number. The constructor depends on its order: the controls exist before they are
 * filled, and fitToScreen measures the finished layout. Saving reads the whole form, then either
 * closes the sheet and calls onSave, or shows an alert and leaves the sheet open.
 */
#include "ui/windows/ServerPropertiesViewController.h"

#include "settings/StrictNumberText.h"
#include "ui/common/DialogButtons.h"
#include "ui/common/DialogFocus.h"
#include "ui/common/HeadingLabel.h"
#include "ui/common/WindowLayout.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

namespace {

// Reads at 64 bits and narrows only after the range check: 2147483648 gives nullopt, where a bare
// cast would turn it into -2147483648.
std::optional<qint32> readInt32(const QString &text)
{
    const std::optional<qint64> value = StrictNumberText::integer(text);
    if (!value || *value < std::numeric_limits<qint32>::min() || *value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(*value);
}

} // namespace

ServerPropertiesViewController::ServerPropertiesViewController(const ServerPropertiesData &properties,
                                                               QWidget *parent)
    : QDialog(parent), m_properties(properties)
{
    setWindowTitle(qtTrId("serverProperties.window.title"));
    setupFields();
    populate();
    // Without a screen the rectangle is empty, which fitToScreen takes as no limit.
    const QScreen *screen = parent ? parent->screen() : this->screen();
    fitToScreen(screen ? screen->availableGeometry() : QRect());
}

void ServerPropertiesViewController::fitToScreen(const QRect &available)
{
    // The whole form at once, unless the screen is lower than that: then the
    // form scrolls inside the sheet, whose size is set.
    const QMargins margins = layout()->contentsMargins();
    // What the layout needs besides the scroll area: heading, buttons, spacing and margins. With a
    // total hint of 500 and a scroll area hint of 300 this is 200, so a form 600 high asks for a
    // sheet of 800.
    const int chrome = layout()->totalSizeHint().height() - m_scroll->sizeHint().height();
    QSize size(std::max({480, layout()->totalMinimumSize().width(),
                         m_scroll->widget()->sizeHint().width() + margins.left() + margins.right()}),
               chrome + m_scroll->widget()->sizeHint().height() + 2 * m_scroll->frameWidth());
    if (!available.isEmpty()) {
        // The window manager's title bar and borders, which the sheet does not count.
        constexpr int frame = 48;
        // An available area of 1366 by 768 allows at most 1342 by 720.
        size = size.boundedTo(QSize(available.width() - frame / 2, available.height() - frame));
    }
    // The layout's own minimum is applied last and so wins over the screen's limit.
    setFixedSize(size.expandedTo(layout()->totalMinimumSize()));
}

bool ServerPropertiesViewController::eventFilter(QObject *watched, QEvent *event)
{
    // The form's scroll bar, when it has one, stands beside the fields: the
    // buttons move in by its width and end where the fields end.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize) {
        const QRect viewport = m_scroll->viewport()->geometry();
        // QRect::right() is the last pixel inside the rectangle, hence the extra 1: in a frameless
        // area 500 px wide whose viewport ends at pixel 484, the bar takes 500 - 0 - 484 - 1 = 15
        // px.
        const int beside = qMax(0, m_scroll->width() - m_scroll->frameWidth() - viewport.right() - 1);
        if (m_buttonBox->contentsMargins().right() != beside)
            m_buttonBox->setContentsMargins(0, 0, beside, 0);
    }
    return QDialog::eventFilter(watched, event);
}

// Creates a field and registers it in one step; a numeric field made any other way would be
// neither filled nor read back. The order of the calls is the order of checking, so it follows the
// rows on screen and the first bad number reported is the topmost one. Only the pointer to
// labelKey is kept, so it must outlive the sheet, as a string literal does.
QLineEdit *ServerPropertiesViewController::numericField(const char *labelKey, qint32 ServerPropertiesData::*member)
{
    auto *field = new QLineEdit(this);
    field->setPlaceholderText(QStringLiteral("0"));
    field->setAccessibleName(qtTrId(labelKey));
    m_numericFields.append({field, labelKey, member});
    return field;
}

void ServerPropertiesViewController::setupFields()
{
    m_nameField = new QLineEdit(this);
    m_nameField->setAccessibleName(qtTrId("serverProperties.form.name"));
    m_motdView = new QPlainTextEdit(this);
    m_motdView->setAccessibleName(qtTrId("serverProperties.form.motd"));
    // Tab leaves the message of the day rather than typing a tab into it.
    m_motdView->setTabChangesFocus(true);
    // A few lines, and room for its scroll bar.
    m_motdView->setFixedHeight(qMax(60, m_motdView->minimumSizeHint().height()));

    m_maxUsersField = numericField("serverProperties.form.maxUsers", &ServerPropertiesData::maxUsers);
    QLineEdit *userTimeout = numericField("serverProperties.form.userTimeout", &ServerPropertiesData::userTimeout);
    QLineEdit *loginDelay =
        numericField("serverProperties.form.loginDelayMSec", &ServerPropertiesData::loginDelayMSec);
    QLineEdit *loginAttempts =
        numericField("serverProperties.form.maxLoginAttempts", &ServerPropertiesData::maxLoginAttempts);
    QLineEdit *loginsPerIP =
        numericField("serverProperties.form.maxLoginsPerIPAddress", &ServerPropertiesData::maxLoginsPerIPAddress);
    m_autoSaveCheck = new QCheckBox(qtTrId("serverProperties.form.autoSave"), this);
    QLineEdit *voiceTx = numericField("serverProperties.form.maxVoiceTx", &ServerPropertiesData::maxVoiceTxPerSecond);
    QLineEdit *videoTx =
        numericField("serverProperties.form.maxVideoTx", &ServerPropertiesData::maxVideoCaptureTxPerSecond);
    QLineEdit *mediaTx =
        numericField("serverProperties.form.maxMediaFileTx", &ServerPropertiesData::maxMediaFileTxPerSecond);
    QLineEdit *desktopTx =
        numericField("serverProperties.form.maxDesktopTx", &ServerPropertiesData::maxDesktopTxPerSecond);
    QLineEdit *totalTx = numericField("serverProperties.form.maxTotalTx", &ServerPropertiesData::maxTotalTxPerSecond);

    // Both sections in one form, so their fields start at the same place.
    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    // The form starts and ends where the heading and the buttons do.
    stack->setContentsMargins(0, 0, 0, 0);
    QFormLayout *form = WindowLayout::form();
    form->setVerticalSpacing(4);
    const auto addRow = [&](const char *labelKey, QWidget *field) {
        WindowLayout::addRow(form, qtTrId(labelKey), field);
    };
    const auto addSection = [&](const char *titleKey) {
        auto *heading = new HeadingLabel(qtTrId(titleKey), content);
        heading->setContentsMargins(0, 8, 0, 0);
        form->addRow(heading);
    };
    addSection("serverProperties.form.section.general");
    addRow("serverProperties.form.name", m_nameField);
    addRow("serverProperties.form.motd", m_motdView);
    addRow("serverProperties.form.maxUsers", m_maxUsersField);
    addRow("serverProperties.form.userTimeout", userTimeout);
    addRow("serverProperties.form.loginDelayMSec", loginDelay);
    addRow("serverProperties.form.maxLoginAttempts", loginAttempts);
    addRow("serverProperties.form.maxLoginsPerIPAddress", loginsPerIP);
    form->addRow(m_autoSaveCheck);
    addSection("serverProperties.form.section.bandwidth");
    addRow("serverProperties.form.maxVoiceTx", voiceTx);
    addRow("serverProperties.form.maxVideoTx", videoTx);
    addRow("serverProperties.form.maxMediaFileTx", mediaTx);
    addRow("serverProperties.form.maxDesktopTx", desktopTx);
    addRow("serverProperties.form.maxTotalTx", totalTx);
    stack->addLayout(form);
    // Takes up any spare height, so the rows stay together at the top.
    stack->addStretch();

    m_scroll = new QScrollArea(this);
    // The form follows the viewport's width, so its fields get narrower when a vertical scroll bar
    // appears.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setWidget(content);
    // Installed only once m_scroll is set, because eventFilter reads it before anything else.
    m_scroll->viewport()->installEventFilter(this);

    // Return saves from every one-line field; Escape cancels (QDialog).
    const DialogButtons buttons =
        DialogButtons::make(this, qtTrId("common.save"), qtTrId("common.cancel"), [this] { save(); });
    m_saveButton = buttons.accept;
    m_buttonBox = buttons.box;
    m_cancelButton = buttons.cancel;
    // An auto-default button becomes the default one while it has the focus; with this off,
    // focusing Cancel does not make Return press it.
    m_cancelButton->setAutoDefault(false);

    QVBoxLayout *root = WindowLayout::column(this);
    WindowLayout::addHeading(root, windowTitle(), this);
    root->addWidget(m_scroll, 1);
    WindowLayout::addButtons(root, this, buttons);

    // Listed by hand in the order of the rows: a new field has to be added here as well as to the
    // form.
    WindowLayout::setTabOrder(QList<QWidget *>{m_nameField, m_motdView, m_maxUsersField, userTimeout, loginDelay,
                                               loginAttempts, loginsPerIP, m_autoSaveCheck, voiceTx, videoTx,
                                               mediaTx, desktopTx, totalTx} +
                              buttons.inOrder());
}

void ServerPropertiesViewController::populate()
{
    m_nameField->setText(m_properties.name);
    m_motdView->setPlainText(m_properties.motdRaw);
    for (const NumericField &numeric : std::as_const(m_numericFields))
        numeric.field->setText(QString::number(m_properties.*numeric.member));
    m_autoSaveCheck->setChecked(m_properties.autoSave);
}

// Starts from a copy of m_properties, so whatever has no control in the form passes through
// unchanged. The first bad number ends the reading without a value, so a partly edited set never
// gets out, and m_properties itself is not touched.
ServerPropertiesViewController::Reading ServerPropertiesViewController::readControls() const
{
    ServerPropertiesData edited = m_properties;
    // Only the name is trimmed; the message of the day keeps its leading and trailing blanks.
    edited.name = m_nameField->text().trimmed();
    edited.motdRaw = m_motdView->toPlainText();
    for (const NumericField &numeric : m_numericFields) {
        const std::optional<qint32> value = readInt32(numeric.field->text());
        if (!value)
            return {std::nullopt, qtTrId(numeric.labelKey), numeric.field};
        edited.*numeric.member = *value;
    }
    edited.autoSave = m_autoSaveCheck->isChecked();
    return {edited, QString(), nullptr};
}

// Checks everything before closing, so a refused number loses none of the other edits.
// m_properties is not updated on success either: properties() still returns what the sheet was
// opened with.
void ServerPropertiesViewController::save()
{
    const Reading reading = readControls();
    if (!reading.value) {
        // The alert is answered after this function has returned, and the field could be gone by
        // then; the QPointer turns that into a null check.
        QPointer<QLineEdit> field = reading.invalidField;
        auto *alert = new QMessageBox(QMessageBox::Warning, qtTrId("serverProperties.error.invalidNumber.title"),
                                      qtTrId("serverProperties.error.invalidNumber").arg(reading.invalidFieldName),
                                      QMessageBox::Ok, this);
        // open() does not wait for an answer, so nobody here can delete the alert afterwards: it
        // deletes itself when closed, and the work that follows it sits in the finished handler.
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->setWindowModality(Qt::WindowModal);
        connect(alert, &QMessageBox::finished, this, [field] {
            if (field) {
                field->setFocus(Qt::OtherFocusReason);
                // With the whole text selected, typing replaces the refused number.
                field->selectAll();
            }
        });
        DialogFocus::returnToOpener(alert);
        alert->open();
        return;
    }
    // The sheet closes before the owner is told, so anything the callback opens does not come up
    // behind it. The callback is copied and the value is a local, so both last through the call
    // even if the owner replaces onSave or deletes the sheet inside it.
    accept();
    if (onSave) {
        const std::function<void(const ServerPropertiesData &)> callback = onSave;
        callback(*reading.value);
    }
}

// Closes without calling onSave; the edits stay in the controls and go with them.
void ServerPropertiesViewController::cancel()
{
    reject();
}
