/*
 * Builds the pane that edits the recording settings and keeps it in step with its store. A user's
 * choice goes from a control to the root store or, for the folder, through the store's own
 * chooseFolder. The way back is separate: each stateChanged signal runs showState, which writes
 * the whole state into the controls. The pane keeps no copy of the settings, so what it shows is
 * what the store last reported.
 */
#include "ui/preferences/PreferencesRecordingView.h"

#include "settings/AppPreferencesStore.h"
#include "settings/RecordingPreferencesStore.h"
#include "ui/common/AccessibleText.h"
#include "ui/common/FilePanel.h"
#include "ui/common/HeadingLabel.h"
#include "ui/preferences/PopUpWidths.h"
#include "ui/preferences/PreferencesControls.h"
#include "ui/preferences/PreferencesPaneScrollView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// One line, cut in the middle when too long; the whole path stays the
// label's text for the screen reader.
class MiddleElidedLabel : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    // Cuts the text afresh at each paint to the width the label has then, so a resize needs no
    // extra handling and text() stays whole. Drawing with foregroundRole() is what makes the
    // colour role set in showState take effect.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
        style()->drawItemText(&painter, contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(),
                              shown, foregroundRole());
    }
    // A minimum width of 0 lets the row layout make the label narrower than its text. With
    // QLabel's own hint a long path would claim its full width and push the buttons aside.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }
};

// Each entry carries its option's id as item data, and the handlers store that id, not the row. An
// option with id 2 in row 0 is therefore stored as 2, and the options can be reordered without
// changing what is stored.
QComboBox *makeOptionPicker(const QString &title, const QList<RecordingPreferencesStore::Option> &options,
                            QWidget *parent)
{
    QComboBox *picker = PreferencesControls::makePicker(title, parent);
    for (const auto &option : options)
        picker->addItem(option.label, option.id);
    return picker;
}

} // namespace

PreferencesRecordingView::PreferencesRecordingView(RecordingPreferencesStore &store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
{
    auto *scroll = PreferencesPaneScrollView::install(this, 14);
    QWidget *content = scroll->content();
    QVBoxLayout *column = scroll->column();

    column->addWidget(PreferencesControls::makeHeading(qtTrId("preferences.recording.folder.label"), content));
    auto *row = new QWidget(content);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    m_folderLabel = new MiddleElidedLabel(row);
    // A path is data: with automatic format detection, a folder name that looks like markup would
    // be measured as rich text, while paintEvent draws its raw characters.
    m_folderLabel->setTextFormat(Qt::PlainText);
    m_folderLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_chooseButton = new QPushButton(qtTrId("preferences.recording.folder.choose"), row);
    m_clearButton = new QPushButton(qtTrId("preferences.recording.folder.clear"), row);
    PreferencesControls::padButton(m_chooseButton);
    PreferencesControls::padButton(m_clearButton);
    rowLayout->addWidget(m_folderLabel, 1);
    rowLayout->addWidget(m_chooseButton);
    rowLayout->addWidget(m_clearButton);
    column->addWidget(row);
    connect(m_chooseButton, &QPushButton::clicked, this, &PreferencesRecordingView::chooseFolder);
    // Storing nullopt removes the folder. The button does not hide itself; showState does that
    // once the state has no bookmark.
    connect(m_clearButton, &QPushButton::clicked, this,
            [this] { m_store.rootStore().updateRecordingFolderBookmark(std::nullopt); });
    column->addWidget(PreferencesControls::makeDivider(content));

    const QString modeTitle = qtTrId("preferences.recording.mode.label");
    m_modePicker = makeOptionPicker(modeTitle, RecordingPreferencesStore::modeOptions(), content);
    auto *modeHeading = PreferencesControls::makeHeading(modeTitle, content);
    // The buddy ties the heading to the picker for keyboard mnemonics and assistive tools. The
    // picker has to exist first; the order on screen comes from the addWidget calls, not from the
    // order of creation.
    modeHeading->setBuddy(m_modePicker);
    column->addWidget(modeHeading);
    column->addWidget(m_modePicker, 0, Qt::AlignLeft);
    // QComboBox sends activated for a user's choice but not for a change made in code, so
    // showState can set the picker without storing the value again. Choosing the current entry
    // once more does send it.
    connect(m_modePicker, &QComboBox::activated, this, [this](int index) {
        m_store.rootStore().updateRecordingMode(m_modePicker->itemData(index).toInt());
    });
    column->addWidget(PreferencesControls::makeDivider(content));

    const QString formatTitle = qtTrId("preferences.recording.format.label");
    m_formatPicker = makeOptionPicker(formatTitle, RecordingPreferencesStore::formatOptions(), content);
    auto *formatHeading = PreferencesControls::makeHeading(formatTitle, content);
    formatHeading->setBuddy(m_formatPicker);
    column->addWidget(formatHeading);
    column->addWidget(m_formatPicker, 0, Qt::AlignLeft);
    connect(m_formatPicker, &QComboBox::activated, this, [this](int index) {
        m_store.rootStore().updateRecordingAudioFileFormat(m_formatPicker->itemData(index).toInt());
    });
    column->addWidget(PreferencesControls::makeDivider(content));

    m_autoRestart = PreferencesControls::makeSwitch(
        qtTrId("preferences.recording.autoRestart"), content,
        [this](bool on) { m_store.rootStore().updateAutoRestartRecording(on); });
    column->addWidget(m_autoRestart);
    column->addWidget(PreferencesControls::makeCaption(qtTrId("preferences.recording.help"), content));

    auto *popUps = new PopUpWidths(scroll, PreferencesPaneScrollView::inset);
    popUps->add(m_modePicker, modeHeading);
    popUps->add(m_formatPicker, formatHeading);

    // Follows the controls from top to bottom. Qt skips the clear button while it is hidden, so it
    // can stay in the chain.
    PreferencesControls::chainTabOrder({m_chooseButton, m_clearButton, m_modePicker, m_formatPicker, m_autoRestart});
    // showState writes to every control, so the connection and the first call come after all of
    // them are built. The first call fills the pane without waiting for a change.
    connect(&m_store, &RecordingPreferencesStore::stateChanged, this, &PreferencesRecordingView::showState);
    showState();
}

// Gives the store a function that opens the folder dialog, so the store decides when it runs. The
// answer goes back through done, and the pane does not update the label here; that is left to
// showState.
void PreferencesRecordingView::chooseFolder()
{
    // The store may run the function after the pane has been destroyed. The QPointer is null by
    // then, whereas a captured this would dangle.
    QPointer<PreferencesRecordingView> self(this);
    m_store.chooseFolder([self](std::function<void(const std::optional<QString> &)> done) {
        if (!self)
            return;
        QFileDialog *panel = FilePanel::make(qtTrId("recording.panel.message"));
        panel->setObjectName(QStringLiteral("recordingFolderPanel"));
        panel->setFileMode(QFileDialog::Directory);
        panel->setOption(QFileDialog::ShowDirsOnly);
        panel->setLabelText(QFileDialog::Accept, qtTrId("recording.panel.choose"));
        // The answer goes to the store, which outlives the pane and guards itself.
        FilePanel::open(panel, self, panel, [done](const QString &folder) {
            // An empty name means that no folder was picked and is passed on as nullopt, so the
            // store does not receive it as a path.
            done(folder.isEmpty() ? std::nullopt : std::optional<QString>(folder));
        });
    });
}

void PreferencesRecordingView::showState()
{
    const RecordingPreferencesStore::State &state = m_store.state();
    // The path and the bookmark are tested separately: the path decides the text and its colour,
    // the bookmark whether the clear button shows. A bookmark without a display path gives the
    // "none" text, yet can still be cleared.
    const bool hasPath = state.folderDisplayPath.has_value();
    const QString folderText = hasPath ? *state.folderDisplayPath : qtTrId("preferences.recording.folder.none");
    m_folderLabel->setText(folderText);
    m_folderLabel->setForegroundRole(hasPath ? QPalette::WindowText : QPalette::PlaceholderText);
    // The label may show a shortened path, so the tool tip gives the full one.
    m_folderLabel->setToolTip(folderText);
    // The folder in force is the choose button's state.
    AccessibleText::setDescription(m_chooseButton, folderText);
    m_clearButton->setVisible(state.folderBookmark.has_value());
    PreferencesControls::showSelection(m_modePicker, state.recordingMode);
    PreferencesControls::showSelection(m_formatPicker, state.audioFileFormat);
    PreferencesControls::showChecked(m_autoRestart, state.autoRestartRecording);
}
