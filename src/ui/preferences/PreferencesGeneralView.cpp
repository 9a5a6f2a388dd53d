/*
 * Builds a pane of text fields, a picker and two switches, and moves their values to and from the
 * stores. Typing in the nickname and the two message fields restarts a timer that writes when it
 * runs out, while Return or hiding the pane writes at once; the timeout field waits for the end of
 * editing. Store changes come back through followStore, which compares them with m_shownState, the
 * state last taken over, so that a draft in progress is left alone. Each time the application
 * shows the pane, loadDrafts refills the three texts and renews that state.
 */
#include "ui/preferences/PreferencesGeneralView.h"

#include "settings/AppPreferencesStore.h"
#include "ui/common/TypedText.h"
#include "ui/preferences/PopUpWidths.h"
#include "ui/preferences/PreferencesControls.h"
#include "ui/preferences/PreferencesPaneScrollView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QShowEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QVBoxLayout>

namespace {

QLineEdit *makeTextField(const QString &accessibleName, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setAccessibleName(accessibleName);
    // Stored as typed and when the pane leaves view: closing the window loses nothing.
    TypedText::markStoredAsTyped(field);
    return field;
}

} // namespace

PreferencesGeneralView::PreferencesGeneralView(ConnectionPreferencesStore &store, AppPreferencesStore &rootStore,
                                               QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_rootStore(rootStore)
    , m_shownState(store.state())
{
    auto *scroll = PreferencesPaneScrollView::install(this, 18);
    QWidget *content = scroll->content();
    QVBoxLayout *column = scroll->column();

    const QString nicknameTitle = qtTrId("preferences.general.defaultNickname");
    m_nicknameField = makeTextField(nicknameTitle, content);
    column->addWidget(PreferencesControls::makeGroup(
        {PreferencesControls::makeFieldLabel(nicknameTitle, m_nicknameField, content), m_nicknameField,
         PreferencesControls::makeCaption(qtTrId("preferences.general.defaultNickname.help"), content,
                                         m_nicknameField)},
        6, content));

    const QString statusTitle = qtTrId("preferences.connection.defaultStatusMessage");
    m_statusField = makeTextField(statusTitle, content);
    column->addWidget(PreferencesControls::makeGroup(
        {PreferencesControls::makeFieldLabel(statusTitle, m_statusField, content), m_statusField}, 6, content));

    const QString genderTitle = qtTrId("preferences.connection.defaultGender");
    m_genderPicker = PreferencesControls::makePicker(genderTitle, content);
    // Each entry carries the gender's raw value as data. Both showSelection and the activated
    // handler go by that value, so neither the order nor the translated titles matter to them.
    m_genderPicker->addItem(qtTrId("teamTalk.gender.male"), rawValue(TeamTalkGender::male));
    m_genderPicker->addItem(qtTrId("teamTalk.gender.female"), rawValue(TeamTalkGender::female));
    m_genderPicker->addItem(qtTrId("teamTalk.gender.neutral"), rawValue(TeamTalkGender::neutral));
    QLabel *genderLabel = PreferencesControls::makeFieldLabel(genderTitle, m_genderPicker, content);
    column->addWidget(PreferencesControls::makeGroup({genderLabel, m_genderPicker}, 6, content));
    (new PopUpWidths(scroll, PreferencesPaneScrollView::inset))->add(m_genderPicker, genderLabel);
    column->addWidget(PreferencesControls::makeDivider(content));

    m_timeoutField = makeTextField(qtTrId("preferences.connection.autoAwayTimeout.accessibility"), content);
    m_timeoutField->setFixedWidth(72);
    // Only a hint to input methods such as on-screen keyboards. It rejects nothing, so
    // commitTimeout still has to cope with any text.
    m_timeoutField->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    auto *timeoutRow = new QWidget(content);
    auto *rowLayout = new QHBoxLayout(timeoutRow);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(8);
    rowLayout->addWidget(m_timeoutField);
    auto *unit = new QLabel(qtTrId("preferences.connection.autoAwayMinutesShort"), timeoutRow);
    unit->setForegroundRole(QPalette::PlaceholderText);
    rowLayout->addWidget(unit);
    rowLayout->addStretch(1);
    column->addWidget(PreferencesControls::makeGroup(
        {PreferencesControls::makeFieldLabel(qtTrId("preferences.connection.autoAwayTimeout"), m_timeoutField, content),
         timeoutRow, PreferencesControls::makeCaption(qtTrId("preferences.connection.autoAwayHelp"), content,
                                                     m_timeoutField)},
        6, content));

    const QString autoAwayTitle = qtTrId("preferences.connection.autoAwayStatusMessage");
    m_autoAwayField = makeTextField(autoAwayTitle, content);
    column->addWidget(PreferencesControls::makeGroup(
        {PreferencesControls::makeFieldLabel(autoAwayTitle, m_autoAwayField, content), m_autoAwayField}, 6, content));
    column->addWidget(PreferencesControls::makeDivider(content));

    m_relativeTimestamps = PreferencesControls::makeSwitch(
        qtTrId("preferences.general.relativeTimestamps"), content,
        [this](bool on) { m_rootStore.updateUseRelativeTimestamps(on); });
    m_autoDetectImport = PreferencesControls::makeSwitch(
        qtTrId("preferences.general.autoDetectImport"), content,
        [this](bool on) { m_rootStore.updatePrefersAutomaticTeamTalkConfigDetection(on); });
    column->addWidget(m_relativeTimestamps);
    column->addWidget(m_autoDetectImport);

    PreferencesControls::chainTabOrder({m_nicknameField, m_statusField, m_genderPicker, m_timeoutField,
                                        m_autoAwayField, m_relativeTimestamps, m_autoDetectImport});

    // Starting a running timer begins its wait anew, so several letters typed faster than the
    // delay lead to one write after the last of them. The loop takes addresses because a QTimer
    // cannot be copied.
    for (QTimer *timer : {&m_nicknameCommit, &m_statusCommit, &m_autoAwayCommit}) {
        timer->setSingleShot(true);
        timer->setInterval(commitDelayMs);
    }
    // Writes the text that scheduleNicknameCommit has trimmed and found not blank, rather than
    // reading the field again.
    connect(&m_nicknameCommit, &QTimer::timeout, this,
            [this] { m_rootStore.updateDefaultNickname(m_pendingNickname); });
    // Unlike the nickname, a message may be blank: clearing the field passes an empty text on to
    // the store.
    connect(&m_statusCommit, &QTimer::timeout, this,
            [this] { m_rootStore.updateDefaultStatusMessage(m_statusField->text()); });
    connect(&m_autoAwayCommit, &QTimer::timeout, this,
            [this] { m_rootStore.updateAutoAwayStatusMessage(m_autoAwayField->text()); });

    // Only the user's edits schedule a commit; the pane's own changes do not.
    connect(m_nicknameField, &QLineEdit::textEdited, this, &PreferencesGeneralView::scheduleNicknameCommit);
    connect(m_statusField, &QLineEdit::textEdited, this, [this] { m_statusCommit.start(); });
    connect(m_autoAwayField, &QLineEdit::textEdited, this, [this] { m_autoAwayCommit.start(); });
    connect(m_nicknameField, &QLineEdit::returnPressed, this, &PreferencesGeneralView::commitNicknameDraft);
    connect(m_statusField, &QLineEdit::returnPressed, this, &PreferencesGeneralView::commitStatusDraft);
    connect(m_autoAwayField, &QLineEdit::returnPressed, this, &PreferencesGeneralView::commitAutoAwayDraft);
    // editingFinished comes on Return and when the field loses focus, so a half-typed number is
    // not written after a pause.
    connect(m_timeoutField, &QLineEdit::editingFinished, this, &PreferencesGeneralView::commitTimeout);

    // activated reports the user's choices only, not a selection set by code. A raw value that
    // matches no gender writes nothing.
    connect(m_genderPicker, &QComboBox::activated, this, [this](int index) {
        if (const auto gender = teamTalkGenderFromRawValue(m_genderPicker->itemData(index).toInt()))
            m_rootStore.updateDefaultGender(*gender);
    });

    // Two sources: texts, gender and timeout come from the connection store's state, the two
    // switches from the root store's preferences.
    connect(&m_store, &ConnectionPreferencesStore::stateChanged, this, &PreferencesGeneralView::followStore);
    connect(&m_rootStore, &AppPreferencesStore::preferencesChanged, this,
            &PreferencesGeneralView::showRootPreferences);

    // The nickname and message fields stay empty here, because showEvent loads them. The other
    // controls are not part of loadDrafts and need their first values now.
    PreferencesControls::showSelection(m_genderPicker, rawValue(m_store.state().defaultGender));
    showTimeout();
    showRootPreferences();
}

void PreferencesGeneralView::scheduleNicknameCommit(const QString &text)
{
    // Stops before the blank test, so that clearing the field also cancels an earlier draft. After
    // "Ann" is typed and deleted within the delay, "Ann" is not written; " Bo " leaves "Bo"
    // waiting.
    m_nicknameCommit.stop();
    const QString trimmed = AppPreferences::trimmedText(text);
    // A blank nickname is never stored.
    if (trimmed.isEmpty())
        return;
    m_pendingNickname = trimmed;
    m_nicknameCommit.start();
}

void PreferencesGeneralView::commitNicknameDraft()
{
    // Without the stop, the timer would write the pending nickname a second time later.
    m_nicknameCommit.stop();
    commitNickname(m_nicknameField->text());
}

void PreferencesGeneralView::commitNickname(const QString &text)
{
    const QString trimmed = AppPreferences::trimmedText(text);
    if (trimmed.isEmpty()) {
        // A blank field goes back to the stored nickname. setText does not emit textEdited, so
        // this schedules no commit.
        m_nicknameField->setText(m_store.state().defaultNickname);
        return;
    }
    // The store gets the trimmed text while the field keeps what was typed: " Ann " stays on show
    // until the drafts are next loaded.
    m_rootStore.updateDefaultNickname(trimmed);
}

void PreferencesGeneralView::commitStatusDraft()
{
    // Takes over from a waiting timer, so the message is written now and not again after the
    // delay.
    m_statusCommit.stop();
    m_rootStore.updateDefaultStatusMessage(m_statusField->text());
}

void PreferencesGeneralView::commitAutoAwayDraft()
{
    m_autoAwayCommit.stop();
    m_rootStore.updateAutoAwayStatusMessage(m_autoAwayField->text());
}

void PreferencesGeneralView::commitTimeout()
{
    const QString text = m_timeoutField->text().trimmed();
    bool ok = false;
    // The default locale is tried first, as showTimeout writes the number in its form: with
    // English settings "1,000" reads as 1000. Plain digits are the second attempt. Text such as
    // "abc" fails both, and nothing is written.
    qint64 minutes = QLocale().toLongLong(text, &ok);
    if (!ok)
        minutes = text.toLongLong(&ok);
    // The value is limited first and narrowed to int afterwards, which matters for an entry such
    // as 5000000000 that an int cannot hold.
    if (ok)
        m_rootStore.updateAutoAwayTimeoutMinutes(static_cast<int>(AppPreferences::clampedAutoAwayTimeoutMinutes(minutes)));
    // What the store holds now, also after text that is no number.
    showTimeout();
}

void PreferencesGeneralView::showTimeout()
{
    // Uses the same locale as the first parse in commitTimeout, so a number left untouched reads
    // back as itself.
    PreferencesControls::showText(m_timeoutField, QLocale().toString(m_store.state().autoAwayTimeoutMinutes));
}

// Replaces whatever the three fields hold. Nothing typed is lost by that, since hideEvent has
// committed the drafts before the pane can be shown again.
void PreferencesGeneralView::loadDrafts()
{
    const ConnectionPreferencesStore::State &state = m_store.state();
    PreferencesControls::showText(m_nicknameField, state.defaultNickname);
    PreferencesControls::showText(m_statusField, state.defaultStatusMessage);
    PreferencesControls::showText(m_autoAwayField, state.autoAwayStatusMessage);
    // Later changes are measured against this state, so it must match what the fields now show.
    m_shownState = state;
}

void PreferencesGeneralView::followStore()
{
    const ConnectionPreferencesStore::State &state = m_store.state();
    // A copy, not a reference: the next line overwrites m_shownState, and the comparisons below
    // still need the old values.
    const ConnectionPreferencesStore::State previous = m_shownState;
    m_shownState = state;

    // A nickname draft gives way only when it is blank. If the stored name changes from "Ann" to
    // "Bo", a field holding "An" stays as it is and an empty one shows "Bo".
    if (state.defaultNickname != previous.defaultNickname
        && AppPreferences::trimmedText(m_nicknameField->text()).isEmpty())
        m_nicknameField->setText(state.defaultNickname);
    // A message the user is typing is never rewritten: a draft whose commit
    // is still waiting, or one that the store holds trimmed (its trailing
    // blank kept), stays as it is.
    const auto follow = [](QLineEdit *field, const QTimer &pending, const QString &stored, const QString &before) {
        // The trimmed comparison is needed although the timer is checked: a single-shot timer is
        // no longer active when its own timeout runs. With "Back soon " in the field and "Back
        // soon" stored, the write coming back would otherwise remove the blank under the cursor.
        if (stored == before || pending.isActive() || AppPreferences::trimmedText(field->text()) == stored)
            return;
        field->setText(stored);
    };
    follow(m_statusField, m_statusCommit, state.defaultStatusMessage, previous.defaultStatusMessage);
    follow(m_autoAwayField, m_autoAwayCommit, state.autoAwayStatusMessage, previous.autoAwayStatusMessage);

    PreferencesControls::showSelection(m_genderPicker, rawValue(state.defaultGender));
    // A number being edited is not replaced; commitTimeout shows the stored value itself once
    // editing ends.
    if (state.autoAwayTimeoutMinutes != previous.autoAwayTimeoutMinutes && !m_timeoutField->hasFocus())
        showTimeout();
}

// Runs after any change of the root preferences, also one made by these switches. showChecked
// blocks their signals, so nothing is written back.
void PreferencesGeneralView::showRootPreferences()
{
    const AppPreferences preferences = m_rootStore.preferences();
    PreferencesControls::showChecked(m_relativeTimestamps, preferences.useRelativeTimestamps);
    PreferencesControls::showChecked(m_autoDetectImport, preferences.prefersAutomaticTeamTalkConfigDetection);
}

void PreferencesGeneralView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A spontaneous event comes from the window system, for instance when a minimised window is
    // restored. The fields then keep their contents instead of being loaded again.
    if (!event->spontaneous())
        loadDrafts();
}

void PreferencesGeneralView::hideEvent(QHideEvent *event)
{
    // Typed text is stored whenever the pane leaves view, the window's
    // closing and minimising included.
    commitNicknameDraft();
    // Each of the three commits also stops its timer, so none of them fires later for a hidden
    // pane. They run even if nothing was typed and then pass on the text as it stands.
    commitStatusDraft();
    commitAutoAwayDraft();
    QWidget::hideEvent(event);
}

void PreferencesGeneralView::changeEvent(QEvent *event)
{
    // Writes the number anew in the form of the new locale, unless the user is in the middle of
    // editing it.
    if (event->type() == QEvent::LocaleChange && !m_timeoutField->hasFocus())
        showTimeout();
    QWidget::changeEvent(event);
}
