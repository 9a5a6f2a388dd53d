/*
 * Builds a dialog with three tabs, fills it from the mode it was given, and turns its fields back
 * into one account record for the server. Setup runs once, in the constructor: fields, tabs,
 * buttons, then values. save() reads the fields through buildRecord() and sends an update or a
 * create request, while m_isSaving holds back a second one. The answer goes through finishSave(),
 * which closes the dialog or shows the error, and then to the caller's onSave.
 */
#include "ui/windows/UserAccountFormViewController.h"

#include "session/TeamTalkConnectionController.h"
#include "settings/StrictNumberText.h"
#include "ui/common/DialogButtons.h"
#include "ui/common/PaddedRowDelegate.h"
#include "ui/common/WindowLayout.h"
#include "ui/windows/UserRightsModel.h"
#include "ui/windows/WindowAlerts.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <limits>

UserAccountFormViewController::UserAccountFormViewController(const UserAccountFormMode &mode,
                                                             TeamTalkConnectionController *connectionController,
                                                             SaveCompletion onSave, QWidget *parent)
    : QDialog(parent), m_mode(mode), m_connectionController(connectionController), m_onSave(std::move(onSave))
{
    // The order of these calls matters. setupButtons() reads the window title for its heading and
    // lays out the tab view, the tabs take the fields made by setupFields(), and the size hint
    // needs the finished layout.
    setWindowTitle(mode.isEdit() ? qtTrId("accounts.form.title.edit") : qtTrId("accounts.form.title.create"));
    setupFields();
    setupTabView();
    setupButtons();
    // A sheet: its size is set, and never less than its content needs.
    setFixedSize(QSize(520, 440).expandedTo(sizeHint()));
    populate();
}

void UserAccountFormViewController::setupFields()
{
    // A text field's label names it; only the number fields show what an
    // empty one means.
    const auto field = [this](const char *key, const QString &placeholder = QString()) {
        auto *edit = new QLineEdit(this);
        edit->setPlaceholderText(placeholder);
        edit->setAccessibleName(qtTrId(key));
        return edit;
    };
    m_usernameField = field("accounts.form.username");
    m_passwordField = field("accounts.form.password");
    // Only the display is masked: text() still returns what was typed, and buildRecord() sends
    // that.
    m_passwordField->setEchoMode(QLineEdit::Password);
    m_typePopUp = new QComboBox(this);
    // The order of the entries is a contract with populate() and buildRecord(), which work with
    // the bare index: 0 default, 1 admin, 2 disabled. A new entry in between would change the type
    // that is saved.
    m_typePopUp->addItem(qtTrId("accounts.type.default"));
    m_typePopUp->addItem(qtTrId("accounts.type.admin"));
    m_typePopUp->addItem(qtTrId("accounts.type.disabled"));
    m_typePopUp->setAccessibleName(qtTrId("accounts.form.type"));
    m_initChannelField = field("accounts.form.initChannel");
    m_noteField = field("accounts.form.note");
    m_audioBpsField = field("accounts.form.audioBpsLimit", QStringLiteral("0"));
    m_commandsLimitField = field("accounts.form.commandsLimit", QStringLiteral("0"));
    m_commandsIntervalField = field("accounts.form.commandsInterval", QStringLiteral("0"));

    // One row per right, each a named check box that Space toggles.
    m_rightsModel = new UserRightsModel(this);
    m_rightsView = new QListView(this);
    m_rightsView->setModel(m_rightsModel);
    // A view does not own its delegate or its model, so each needs a parent that deletes it: the
    // view here, the form for the model.
    m_rightsView->setItemDelegate(new PaddedRowDelegate(m_rightsView));
    m_rightsView->setAccessibleName(qtTrId("accounts.form.rights.accessibilityLabel"));
    m_rightsView->setSelectionMode(QAbstractItemView::SingleSelection);
    // No text editor opens on a row; ticking a check box needs no edit trigger.
    m_rightsView->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

QWidget *UserAccountFormViewController::makeEssentialTabView()
{
    // Made without a parent, because addTab() takes the page over in setupTabView().
    auto *tab = new QWidget;
    QFormLayout *form = WindowLayout::form();
    tab->setLayout(form);
    form->setContentsMargins(12, 12, 12, 12);
    form->setVerticalSpacing(12);
    // These are the keys that setupFields() used for the accessible names, so the label seen and
    // the name spoken stay the same.
    const auto row = [&](const char *key, QWidget *control) { WindowLayout::addRow(form, qtTrId(key), control); };
    row("accounts.form.username", m_usernameField);
    row("accounts.form.password", m_passwordField);
    row("accounts.form.type", m_typePopUp);
    row("accounts.form.initChannel", m_initChannelField);
    row("accounts.form.note", m_noteField);
    return tab;
}

QWidget *UserAccountFormViewController::makeRightsTabView()
{
    auto *tab = new QWidget;
    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(8, 8, 8, 8);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    const auto button = [&](const char *key, void (UserAccountFormViewController::*action)()) {
        auto *push = new QPushButton(qtTrId(key), tab);
        // Push buttons in a QDialog are auto-default, so without this Return could press one of
        // these buttons instead of Save.
        push->setAutoDefault(false);
        connect(push, &QPushButton::clicked, this, action);
        buttons->addWidget(push);
        return push;
    };
    QPushButton *all = button("accounts.form.rights.enableAll", &UserAccountFormViewController::enableAllRights);
    QPushButton *none = button("accounts.form.rights.disableAll", &UserAccountFormViewController::disableAllRights);
    QPushButton *defaults =
        button("accounts.form.rights.defaultRights", &UserAccountFormViewController::defaultRights);
    buttons->addStretch();
    layout->addLayout(buttons);
    layout->addWidget(m_rightsView, 1);
    // setTabOrder() needs widgets of one window. Adding the list to the layout has just moved it
    // into this tab, beside the buttons.
    setTabOrder(all, none);
    setTabOrder(none, defaults);
    setTabOrder(defaults, m_rightsView);
    return tab;
}

QWidget *UserAccountFormViewController::makeAdvancedTabView()
{
    auto *tab = new QWidget;
    QFormLayout *form = WindowLayout::form();
    tab->setLayout(form);
    form->setContentsMargins(12, 12, 12, 12);
    form->setVerticalSpacing(12);
    for (const auto &[key, field] : {std::pair{"accounts.form.audioBpsLimit", m_audioBpsField},
                                     std::pair{"accounts.form.commandsLimit", m_commandsLimitField},
                                     std::pair{"accounts.form.commandsInterval", m_commandsIntervalField}}) {
        field->setMaximumWidth(100);
        WindowLayout::addRow(form, qtTrId(key), field);
    }
    setTabOrder(m_audioBpsField, m_commandsLimitField);
    setTabOrder(m_commandsLimitField, m_commandsIntervalField);
    return tab;
}

void UserAccountFormViewController::setupTabView()
{
    m_tabView = new QTabWidget(this);
    // The essential tab has to stay at index 0, since save() switches to that index to show an
    // empty user name.
    m_tabView->addTab(makeEssentialTabView(), qtTrId("accounts.form.tab.essential"));
    m_tabView->addTab(makeRightsTabView(), qtTrId("accounts.form.tab.rights"));
    m_tabView->addTab(makeAdvancedTabView(), qtTrId("accounts.form.tab.advanced"));
    setTabOrder(m_usernameField, m_passwordField);
    setTabOrder(m_passwordField, m_typePopUp);
    setTabOrder(m_typePopUp, m_initChannelField);
    setTabOrder(m_initChannelField, m_noteField);
}

void UserAccountFormViewController::setupButtons()
{
    // Return saves from the fields; Escape cancels (QDialog).
    const DialogButtons buttons =
        DialogButtons::make(this, qtTrId("common.save"), qtTrId("common.cancel"), [this] { save(); });
    m_saveButton = buttons.accept;
    m_cancelButton = buttons.cancel;
    // Leaves Return to the Save button.
    m_cancelButton->setAutoDefault(false);
    QVBoxLayout *layout = WindowLayout::column(this);
    WindowLayout::addHeading(layout, windowTitle(), this);
    layout->addWidget(m_tabView, 1);
    WindowLayout::addButtons(layout, this, buttons);
    WindowLayout::setTabOrder(buttons.inOrder());
}

void UserAccountFormViewController::populate()
{
    if (m_mode.isEdit()) {
        const UserAccountProperties &account = m_mode.account;
        m_usernameField->setText(account.username);
        m_passwordField->setText(account.password);
        m_initChannelField->setText(account.initChannel);
        m_noteField->setText(account.note);
        // The reverse of the mapping in buildRecord(); a type that is neither admin nor disabled
        // shows as the default entry.
        m_typePopUp->setCurrentIndex(account.userType == UserAccountType::admin      ? 1
                                     : account.userType == UserAccountType::disabled ? 2
                                                                                      : 0);
        m_rightsModel->setRights(account.userRights);
        // A limit of 0 becomes an empty text, so the field shows its placeholder 0, while 1500
        // shows as "1500".
        const auto limit = [](qint32 value) { return value == 0 ? QString() : QString::number(value); };
        m_audioBpsField->setText(limit(account.audioBpsLimit));
        m_commandsLimitField->setText(limit(account.commandsLimit));
        m_commandsIntervalField->setText(limit(account.commandsIntervalMSec));
    } else {
        m_rightsModel->setRights(UserRightsModel::defaultRights);
        m_typePopUp->setCurrentIndex(0);
    }
    m_usernameField->setFocus();
}

quint32 UserAccountFormViewController::userRights() const
{
    return m_rightsModel->rights();
}

void UserAccountFormViewController::enableAllRights()
{
    // Like the two presets below, this hands the model a complete set of rights in place of the
    // present one. The server learns of it only through save().
    m_rightsModel->setRights(UserRightsModel::allRights);
}

void UserAccountFormViewController::disableAllRights()
{
    m_rightsModel->setRights(0);
}

void UserAccountFormViewController::defaultRights()
{
    m_rightsModel->setRights(UserRightsModel::defaultRights);
}

qint32 UserAccountFormViewController::parseLimit(const QString &text)
{
    const std::optional<qint64> value = StrictNumberText::integer(text);
    // The number is read in 64 bits so that one too large for 32 bits is seen here and not wrapped
    // by the cast: "2147483647" is kept, "2147483648" gives 0.
    if (!value || *value < std::numeric_limits<qint32>::min() || *value > std::numeric_limits<qint32>::max())
        return 0;
    return qint32(*value);
}

UserAccountProperties UserAccountFormViewController::buildRecord() const
{
    UserAccountProperties record;
    record.username = m_usernameField->text().trimmed();
    // Not trimmed, unlike the other texts, because spaces at the ends can belong to a password.
    record.password = m_passwordField->text();
    const int type = m_typePopUp->currentIndex();
    record.userType = type == 0 ? UserAccountType::defaultUser
                      : type == 1 ? UserAccountType::admin
                                  : UserAccountType::disabled;
    record.userRights = userRights();
    record.initChannel = m_initChannelField->text().trimmed();
    record.note = m_noteField->text().trimmed();
    record.audioBpsLimit = parseLimit(m_audioBpsField->text());
    record.commandsLimit = parseLimit(m_commandsLimitField->text());
    record.commandsIntervalMSec = parseLimit(m_commandsIntervalField->text());
    return record;
}

void UserAccountFormViewController::save()
{
    // One request at a time: a second Return while the server answers does nothing.
    if (m_isSaving)
        return;
    // Read once, before the request. The completion keeps a copy, so onSave gets what was sent
    // even if the fields are changed while the server answers.
    const UserAccountProperties record = buildRecord();
    // The name is trimmed already, so one made of spaces counts as empty too. Another tab may be
    // in front, so the first one is shown before its field takes the focus. Nothing is sent.
    if (record.username.isEmpty()) {
        m_tabView->setCurrentIndex(0);
        m_usernameField->setFocus();
        return;
    }
    if (!m_connectionController) {
        accept();
        return;
    }
    // Set before the request goes out: if the completion ran at once, finishSave() would still
    // have the last word and the form would not stay locked.
    m_isSaving = true;
    m_saveButton->setEnabled(false);
    // The answer reaches onSave even when the form is gone by then.
    auto completion = [guard = QPointer<UserAccountFormViewController>(this), onSave = m_onSave,
                       record](const std::optional<TeamTalkConnectionError> &error) {
        // Becomes true only when the form was still there to show the error. Otherwise the error
        // is left for onSave to show.
        bool reported = false;
        if (guard) {
            guard->finishSave(error);
            reported = error.has_value();
        }
        // This is the lambda's own copy of the callback, so the call needs nothing from the form,
        // which may be closed or deleted by now.
        if (onSave)
            onSave(record, error, reported);
    };
    // An update is addressed by the name the account had when the form opened, and the new name
    // travels in the record. Changing "anna" to "bea" sends "anna" as the target and "bea" in
    // record.username.
    if (m_mode.isEdit())
        m_connectionController->updateUserAccount(m_mode.account.username, record, completion);
    else
        m_connectionController->createUserAccount(record, completion);
}

void UserAccountFormViewController::finishSave(const std::optional<TeamTalkConnectionError> &error)
{
    // The lock goes first, on success and on error alike, so that Save works again while the form
    // stays open.
    m_isSaving = false;
    m_saveButton->setEnabled(true);
    if (!error) {
        accept();
        return;
    }
    // The form stays with every value, so the user can correct and try again.
    WindowAlerts::showError(this, qtTrId("accounts.error.saveFailed"), error->errorDescription());
}

void UserAccountFormViewController::cancel()
{
    // Closes the form but does not take back a request already sent; its answer still reaches
    // onSave.
    reject();
}
