/*
 * Lets the user choose the sound devices, restart the sound system and set up the microphone, with
 * an echo switch, a channel preset and a preview. User actions write to the audio store or to the
 * microphone store it owns access to, and the pane reads both again when the audio store emits
 * stateChanged. A copy of the last shown state tells whether the device pickers need a new
 * selection; syncSelectionFromStore handles those, and showState handles the other controls and
 * the message lines. Showing the pane refreshes everything, and hiding it stops the preview.
 */
#include "ui/preferences/PreferencesAudioView.h"

#include "audio/AdvancedMicrophoneSettingsStore.h"
#include "ui/common/HeadingLabel.h"
#include "ui/preferences/PopUpWidths.h"
#include "ui/preferences/PreferencesControls.h"
#include "ui/preferences/PreferencesPaneScrollView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

// Both stores are used by reference and must outlive the pane. The shown state starts as a copy of
// the current one, so the first stateChanged is compared with what the two calls at the end put on
// screen.
PreferencesAudioView::PreferencesAudioView(AudioPreferencesStore &store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_shownState(store.state())
{
    auto *scroll = PreferencesPaneScrollView::install(this, 18);
    QWidget *content = scroll->content();
    QVBoxLayout *column = scroll->column();

    const QString outputTitle = qtTrId("preferences.audio.outputDevice");
    // The picker is still empty here; syncSelectionFromStore fills it at the end of the
    // constructor.
    m_outputPicker = PreferencesControls::makePicker(outputTitle, content);
    QLabel *outputLabel = PreferencesControls::makeFieldLabel(outputTitle, m_outputPicker, content);
    column->addWidget(PreferencesControls::makeGroup({outputLabel, m_outputPicker}, 6, content));
    const QString inputTitle = qtTrId("preferences.audio.inputDevice");
    m_inputPicker = PreferencesControls::makePicker(inputTitle, content);
    QLabel *inputLabel = PreferencesControls::makeFieldLabel(inputTitle, m_inputPicker, content);
    column->addWidget(PreferencesControls::makeGroup({inputLabel, m_inputPicker}, 6, content));
    // activated: the user's own choice; the pane's own re-selection never writes.
    connect(m_outputPicker, &QComboBox::activated, this,
            [this] { m_store.updateSelectedDevices(std::nullopt, selectedOutputID()); });
    // Input comes first in the call and output second. The direction the user did not touch is
    // passed as unset, here and in the output handler above.
    connect(m_inputPicker, &QComboBox::activated, this,
            [this] { m_store.updateSelectedDevices(selectedInputID(), std::nullopt); });

    m_restartButton = new QPushButton(qtTrId("preferences.audio.refreshDevices"), content);
    PreferencesControls::padButton(m_restartButton);
    connect(m_restartButton, &QPushButton::clicked, this, [this] { m_store.restartSoundSystem(); });
    column->addWidget(m_restartButton, 0, Qt::AlignLeft);

    m_echoSwitch = PreferencesControls::makeSwitch(qtTrId("preferences.audio.advanced.echoCancellation"), content);
    const QString channelTitle = qtTrId("preferences.audio.advanced.preset.label");
    m_channelPicker = PreferencesControls::makePicker(channelTitle, content);
    m_previewButton = new QPushButton(qtTrId("preferences.audio.advanced.preview.start"), content);
    // The button's text changes while a preview runs, so the other label is handed over along with
    // the one it has now.
    PreferencesControls::padButton(m_previewButton, {qtTrId("preferences.audio.advanced.preview.stop")});
    QLabel *channelLabel = PreferencesControls::makeFieldLabel(channelTitle, m_channelPicker, content);
    column->addWidget(PreferencesControls::makeGroup(
        {PreferencesControls::makeHeading(qtTrId("preferences.audio.advanced.title"), content), m_echoSwitch,
         PreferencesControls::makeCaption(qtTrId("preferences.audio.advanced.echoCancellation.help"), content,
                                         m_echoSwitch),
         PreferencesControls::makeGroup({channelLabel, m_channelPicker}, 6, content), m_previewButton},
        12, content));
    // The device pop-ups and the channel pop-up line up, one width for all.
    auto *popUps = new PopUpWidths(scroll, PreferencesPaneScrollView::inset);
    // The pickers have no entries yet, but PopUpWidths follows their models and measures again
    // when they are filled. It is a child of the scroll view, so no member has to keep it.
    popUps->add(m_outputPicker, outputLabel);
    popUps->add(m_inputPicker, inputLabel);
    popUps->add(m_channelPicker, channelLabel);
    AdvancedMicrophoneSettingsStore &microphone = m_store.advancedSettingsStore();
    // Changes one field of a fresh copy and applies the whole, so the preset and other settings
    // keep their stored values. clicked comes only from the user, not from showMicrophoneSettings
    // checking the box.
    connect(m_echoSwitch, &QCheckBox::clicked, this, [&microphone](bool on) {
        AdvancedInputAudioPreferences settings = microphone.advancedPreferences();
        settings.echoCancellationEnabled = on;
        microphone.apply(settings);
    });
    connect(m_channelPicker, &QComboBox::activated, this, [this, &microphone](int index) {
        const QString id = m_channelPicker->itemData(index).toString();
        // The entry is found by its id and not by its index, so a list of options that has changed
        // since the picker was filled cannot yield a neighbouring preset. If the id is gone,
        // nothing is applied.
        for (const InputChannelPresetOption &option : microphone.presetOptions()) {
            if (option.id() != id)
                continue;
            AdvancedInputAudioPreferences settings = microphone.advancedPreferences();
            settings.preset = option.preset;
            microphone.apply(settings);
            return;
        }
    });
    connect(m_previewButton, &QPushButton::clicked, this, [&microphone] { microphone.togglePreview(); });

    // Both lines start empty and get their text from showState at the end of the constructor.
    m_feedbackLine = PreferencesControls::makeCaption(QString(), content);
    m_statusLine = PreferencesControls::makeCaption(QString(), content);
    column->addWidget(m_feedbackLine);
    column->addWidget(m_statusLine);

    PreferencesControls::chainTabOrder(
        {m_outputPicker, m_inputPicker, m_restartButton, m_echoSwitch, m_channelPicker, m_previewButton});

    connect(&m_store, &AudioPreferencesStore::stateChanged, this, [this] {
        const AudioPreferencesStore::State &state = m_store.state();
        // Compared before the copy is overwritten below; the other way round, no difference would
        // ever be found. A change of a message alone leaves the device pickers untouched, while a
        // new catalog or preferred device selects again.
        const bool devicesChanged = state.preferredInputDevice != m_shownState.preferredInputDevice
                                    || state.preferredOutputDevice != m_shownState.preferredOutputDevice
                                    || state.catalog != m_shownState.catalog;
        m_shownState = state;
        if (devicesChanged)
            syncSelectionFromStore();
        showState();
    });
    // The first fill has to be asked for here, as the handler above runs only on later changes.
    syncSelectionFromStore();
    showState();
}

QString PreferencesAudioView::selectedInputID() const
{
    // With no current entry the data is invalid and this gives an empty string.
    return m_inputPicker->currentData().toString();
}

QString PreferencesAudioView::selectedOutputID() const
{
    return m_outputPicker->currentData().toString();
}

// Builds the wanted entries first and compares them with those in the picker. After a refill the
// first entry is current, so the caller has to select the stored device again.
void PreferencesAudioView::fillDevicePicker(QComboBox *picker, const QList<AudioDeviceOption> &devices)
{
    // The system default leads the list, so two devices make three entries and no devices still
    // leave one.
    QList<std::pair<QString, QString>> entries{{qtTrId("preferences.audio.systemDefault"),
                                                AudioPreferencesStore::systemDefaultID}};
    for (const AudioDeviceOption &device : devices)
        entries.append({device.displayName, device.persistentID});
    // The count is compared first, which keeps the indexes below valid, and the loop ends at the
    // first difference. Title and id both count, so a renamed device also causes a refill.
    bool same = picker->count() == entries.size();
    for (int i = 0; same && i < entries.size(); ++i)
        same = picker->itemText(i) == entries[i].first && picker->itemData(i).toString() == entries[i].second;
    // Refilled only when the list changed: each refill tells the screen reader
    // of the emptied and the new selection, at every showing of the pane.
    if (same)
        return;
    // Silences the picker while its selection passes through empty. The model's own signals are
    // not blocked, so PopUpWidths still notices the new entries.
    const QSignalBlocker blocker(picker);
    picker->clear();
    for (const auto &[title, id] : entries)
        picker->addItem(title, id);
}

void PreferencesAudioView::syncSelectionFromStore()
{
    // Showing the stored choice writes nothing: a remembered device that is
    // not listed now shows as the system default and stays remembered.
    const AudioPreferencesStore::State &state = m_store.state();
    // The lists are filled before anything is selected, because a selection can only land on an
    // entry that exists.
    fillDevicePicker(m_outputPicker, state.catalog.outputDevices);
    fillDevicePicker(m_inputPicker, state.catalog.inputDevices);
    PreferencesControls::showSelection(
        m_outputPicker, AudioPreferencesStore::selectionID(state.preferredOutputDevice, state.catalog.outputDevices));
    PreferencesControls::showSelection(
        m_inputPicker, AudioPreferencesStore::selectionID(state.preferredInputDevice, state.catalog.inputDevices));
}

// Reads the microphone store anew each time and shows its switch, preset and preview state. It
// runs as a part of showState.
void PreferencesAudioView::showMicrophoneSettings()
{
    AdvancedMicrophoneSettingsStore &microphone = m_store.advancedSettingsStore();
    const AdvancedInputAudioPreferences settings = microphone.advancedPreferences();
    PreferencesControls::showChecked(m_echoSwitch, settings.echoCancellationEnabled);
    {
        // Covers both the refill and the selection after it, and ends with this block.
        const QSignalBlocker blocker(m_channelPicker);
        const QList<InputChannelPresetOption> &options = microphone.presetOptions();
        bool same = m_channelPicker->count() == options.size();
        for (int i = 0; same && i < options.size(); ++i)
            same = m_channelPicker->itemData(i).toString() == options[i].id() && m_channelPicker->itemText(i) == options[i].title;
        // Rebuilt only when the offer changed, so an open list keeps its place.
        if (!same) {
            m_channelPicker->clear();
            for (const InputChannelPresetOption &option : options)
                m_channelPicker->addItem(option.title, option.id());
        }
        // A stored preset that is not offered shows no entry.
        m_channelPicker->setCurrentIndex(m_channelPicker->findData(settings.preset.identifier()));
    }
    const bool running = microphone.isPreviewRunning();
    m_previewButton->setText(running ? qtTrId("preferences.audio.advanced.preview.stop")
                                     : qtTrId("preferences.audio.advanced.preview.start"));
    // One sign of a microphone is enough: a listed input device, or device information held by the
    // microphone store while the list is empty.
    m_previewButton->setEnabled(!m_store.state().catalog.inputDevices.isEmpty() || microphone.deviceInfo().has_value());
}

// Shows what does not depend on the device selection. The device pickers are left to
// syncSelectionFromStore, so callers that need both call both.
void PreferencesAudioView::showState()
{
    const AudioPreferencesStore::State &state = m_store.state();
    // No restart can be asked for while the device list is loading.
    m_restartButton->setEnabled(!state.isCatalogLoading);
    showMicrophoneSettings();

    const QString feedback = state.advancedFeedbackMessage.value_or(QString());
    m_feedbackLine->setText(feedback);
    // An empty line is hidden so that it takes no room in the column.
    m_feedbackLine->setVisible(!feedback.isEmpty());

    // The first case that applies wins: with both errors set, only lastErrorMessage shows. An
    // error that is set but empty counts as none. The refresh text needs a catalog that is still
    // empty, so reloading with devices already listed shows the help text.
    QString status;
    if (state.lastErrorMessage && !state.lastErrorMessage->isEmpty())
        status = *state.lastErrorMessage;
    else if (state.advancedErrorMessage && !state.advancedErrorMessage->isEmpty())
        status = *state.advancedErrorMessage;
    else if (state.isCatalogLoading && state.catalog == AudioDeviceCatalog::empty())
        status = qtTrId("preferences.audio.refresh");
    else
        status = qtTrId("preferences.audio.help");
    m_statusLine->setText(status);
}

void PreferencesAudioView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_store.prepareIfNeeded();
    // Copied after prepareIfNeeded, which may already have changed the state, so the next
    // stateChanged is compared with what is shown now. The selection is then synced without a
    // comparison.
    m_shownState = m_store.state();
    syncSelectionFromStore();
    showState();
}

void PreferencesAudioView::hideEvent(QHideEvent *event)
{
    // Stops the preview first, so it does not go on running behind a hidden pane, and then tells
    // the store that the pane is gone from view.
    m_store.advancedSettingsStore().stopPreview();
    m_store.markHidden();
    QWidget::hideEvent(event);
}
