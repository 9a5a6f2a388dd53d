/*
 * Fills a form from a channel's properties and reads the widgets back into a new ChannelProperties
 * when properties() is called. The constructor ends by recording the codec fields as they were
 * opened; properties() compares against that record, so an edited channel carries codec settings
 * only if those fields differ, while a new one always does. Typed numbers are not rejected: what
 * cannot be read becomes a default, and what is out of range is moved to the nearest bound.
 */
#include "ui/main/ChannelDialog.h"

#include "ui/common/DialogButtons.h"
#include "ui/common/WindowLayout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFont>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr qint32 kDefaultMaxUsers = 200;
constexpr qint32 kDefaultBitrateKbps = 64;
// These bounds are in bits per second, while the default above is in kbit/s, as the field shows
// it.
constexpr qint64 kMinimumBitrate = 6000;
constexpr qint64 kMaximumBitrate = 510000;

QFrame *separator(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setMinimumWidth(320);
    return line;
}

QLineEdit *textField(const QString &text, const QString &label, QWidget *parent)
{
    auto *field = new QLineEdit(text, parent);
    field->setAccessibleName(label);
    field->setMinimumWidth(320);
    return field;
}

QCheckBox *checkBox(const char *key, bool checked, QWidget *parent)
{
    auto *box = new QCheckBox(qtTrId(key), parent);
    box->setChecked(checked);
    return box;
}

// Selects the item carrying value; a value that no item carries gets an item
// of its own, so that what the channel uses is shown and kept.
void selectTag(QComboBox *popUp, qint32 value, const QString &extraTitle)
{
    // findData() gives -1 when no item carries the value. With the channel items 1 and 2, a value
    // of 3 is appended as item "3" at index 2 and selected, so codecSettings() later reads 3 back.
    int index = popUp->findData(value);
    if (index < 0) {
        popUp->addItem(extraTitle, value);
        index = popUp->count() - 1;
    }
    popUp->setCurrentIndex(index);
}

} // namespace

ChannelDialog::ChannelDialog(const QString &title, const ChannelProperties &properties, bool isCreate,
                             QWidget *parent)
    : QDialog(parent), m_isCreate(isCreate), m_openedCodec(properties.opusCodec)
{
    setObjectName(QStringLiteral("channelDialog"));
    setWindowTitle(title);
    setAccessibleName(title);
    QVBoxLayout *layout = WindowLayout::column(this);
    // Ties the dialog to its layout's size hint: the user cannot resize it, and it follows when
    // the content needs more room.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    WindowLayout::addHeading(layout, title, this);

    // One form: every label beside its field; a check box names itself and
    // stands at the form's leading edge.
    QFormLayout *form = WindowLayout::form();
    form->setVerticalSpacing(6);
    layout->addLayout(form);
    // The field is taken as a reference to the member pointer because the widget is created here
    // and stored through it. The one translated label serves as both the visible label and the
    // accessible name.
    auto addLabelledField = [&](const char *key, QLineEdit *&field, const QString &text) {
        const QString label = qtTrId(key);
        field = textField(text, label, this);
        WindowLayout::addRow(form, label, field);
    };
    addLabelledField("connectedServer.channel.form.name", m_name, properties.name);
    addLabelledField("connectedServer.channel.form.topic", m_topic, properties.topic);
    addLabelledField("connectedServer.channel.form.password", m_password, properties.password);
    m_password->setEchoMode(QLineEdit::Password);
    addLabelledField("connectedServer.channel.form.maxUsers", m_maxUsers, QString::number(properties.maxUsers));
    m_maxUsers->setPlaceholderText(QStringLiteral("200"));

    form->addRow(separator(this));
    m_permanent = checkBox("connectedServer.channel.form.permanent", properties.isPermanent, this);
    m_soloTransmit = checkBox("connectedServer.channel.form.soloTransmit", properties.isSoloTransmit, this);
    m_noVoiceActivation =
        checkBox("connectedServer.channel.form.noVoiceActivation", properties.isNoVoiceActivation, this);
    m_noRecording = checkBox("connectedServer.channel.form.noRecording", properties.isNoRecording, this);
    for (QCheckBox *box : {m_permanent, m_soloTransmit, m_noVoiceActivation, m_noRecording})
        form->addRow(box);

    form->addRow(separator(this));
    auto *codecTitle = new QLabel(qtTrId("connectedServer.channel.form.codec.title"), this);
    QFont bold = codecTitle->font();
    bold.setBold(true);
    codecTitle->setFont(bold);
    form->addRow(codecTitle);

    auto addCodecRow = [&](const char *key, QWidget *control) {
        control->setAccessibleName(qtTrId(key));
        WindowLayout::addRow(form, qtTrId(key), control);
    };
    m_channels = new QComboBox(this);
    // The number is the item's data, which selectTag() searches and codecSettings() reads back;
    // the title is for display only.
    m_channels->addItem(qtTrId("connectedServer.channel.form.codec.channels.mono"), 1);
    m_channels->addItem(qtTrId("connectedServer.channel.form.codec.channels.stereo"), 2);
    addCodecRow("connectedServer.channel.form.codec.channels", m_channels);
    m_sampleRate = new QComboBox(this);
    for (qint32 rate : OpusCodecSettings::supportedSampleRates())
        m_sampleRate->addItem(QStringLiteral("%1 Hz").arg(rate), rate);
    addCodecRow("connectedServer.channel.form.codec.sampleRate", m_sampleRate);
    m_application = new QComboBox(this);
    m_application->addItem(qtTrId("connectedServer.channel.form.codec.application.voip"), 2048);
    m_application->addItem(qtTrId("connectedServer.channel.form.codec.application.music"), 2049);
    addCodecRow("connectedServer.channel.form.codec.application", m_application);
    m_bitrate = new QLineEdit(this);
    m_bitrate->setPlaceholderText(QStringLiteral("64"));
    m_bitrate->setFixedWidth(80);
    addCodecRow("connectedServer.channel.form.codec.bitrate", m_bitrate);
    if (const std::optional<OpusCodecSettings> &codec = properties.opusCodec) {
        selectTag(m_channels, codec->channels, QString::number(codec->channels));
        selectTag(m_sampleRate, codec->sampleRate, QStringLiteral("%1 Hz").arg(codec->sampleRate));
        selectTag(m_application, codec->application, QString::number(codec->application));
        // Whole division drops the rest: 64500 shows as "64". codecSettings() makes up for this as
        // long as the text stays the same.
        m_bitrate->setText(QString::number(codec->bitrate / 1000));
    } else {
        // The pop-ups need no selection here: a QComboBox selects the first item it is given, so
        // the channels stand at mono.
        m_bitrate->setText(QString::number(kDefaultBitrateKbps));
    }
    // The three pop-ups as wide as the widest, under one another.
    int popUpWidth = 0;
    // Measured after selectTag(), which may have added an item wider than the others.
    for (QComboBox *popUp : {m_channels, m_sampleRate, m_application})
        popUpWidth = std::max(popUpWidth, popUp->sizeHint().width());
    for (QComboBox *popUp : {m_channels, m_sampleRate, m_application})
        popUp->setFixedWidth(popUpWidth);

    // The box exists only when creating, so later uses test the pointer first.
    if (isCreate) {
        form->addRow(separator(this));
        m_joinAfterCreate = checkBox("connectedServer.channel.form.joinAfterCreate", true, this);
        form->addRow(m_joinAfterCreate);
    }

    const DialogButtons buttons = DialogButtons::make(this, qtTrId("common.ok"), qtTrId("common.cancel"));
    // Needs the window title set above, since the width is measured from it. A title needing 700
    // pixels counts as 640, and less the two margins of 20 the button box gets a least width of
    // 600.
    WindowLayout::addButtons(layout, this, buttons);

    QList<QWidget *> order = {m_name,        m_topic,       m_password,    m_maxUsers,  m_permanent,
                              m_soloTransmit, m_noVoiceActivation, m_noRecording, m_channels, m_sampleRate,
                              m_application, m_bitrate};
    if (m_joinAfterCreate)
        order.append(m_joinAfterCreate);
    order.append(buttons.inOrder());
    WindowLayout::setTabOrder(order);
    m_name->setFocus(Qt::OtherFocusReason);
    // Must come after the codec fields are filled: a record taken earlier would differ from the
    // untouched form, and properties() would report a codec change nobody made.
    m_openedFields = codecFields();
}

// Reads an optional sign and ASCII digits, nothing else. The pattern refuses " 64", which toInt()
// alone would accept; "3000000000" passes the pattern but overflows 32 bits, so toInt() clears ok
// and the result is empty.
std::optional<qint32> ChannelDialog::readInteger(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint32 value = text.toInt(&ok, 10);
    return ok ? std::optional<qint32>(value) : std::nullopt;
}

// An empty or unreadable text gives 200; "0" and "-5" give 1.
qint32 ChannelDialog::readMaxUsers(const QString &text)
{
    return std::max<qint32>(1, readInteger(text).value_or(kDefaultMaxUsers));
}

qint32 ChannelDialog::readBitrate(const QString &text)
{
    // Widened to 64 bits before multiplying: "3000000" makes 3000000000, too large for qint32, and
    // is then clamped to 510000. "5" makes 5000 and is raised to 6000; an empty text makes 64000.
    const qint64 bitsPerSecond = qint64(readInteger(text).value_or(kDefaultBitrateKbps)) * 1000;
    return qint32(std::clamp(bitsPerSecond, kMinimumBitrate, kMaximumBitrate));
}

// Takes positions and raw text rather than parsed values, so a choice changed and then put back
// counts as untouched, while "064" in place of "64" counts as a change.
ChannelDialog::CodecFields ChannelDialog::codecFields() const
{
    return {m_channels->currentIndex(), m_sampleRate->currentIndex(), m_application->currentIndex(),
            m_bitrate->text()};
}

OpusCodecSettings ChannelDialog::codecSettings() const
{
    // An index below zero means nothing is selected and there is no data to read, so the fallback
    // is used.
    auto tag = [](const QComboBox *popUp, qint32 fallback) {
        return popUp->currentIndex() < 0 ? fallback : popUp->currentData().toInt();
    };
    OpusCodecSettings codec;
    codec.channels = tag(m_channels, 1);
    codec.sampleRate = tag(m_sampleRate, 48000);
    codec.application = tag(m_application, 2048);
    // The field shows whole kbit/s: an untouched field keeps the exact rate.
    codec.bitrate = m_openedCodec && m_bitrate->text() == m_openedFields.bitrate ? m_openedCodec->bitrate
                                                                                 : readBitrate(m_bitrate->text());
    return codec;
}

ChannelProperties ChannelDialog::properties() const
{
    ChannelProperties properties;
    properties.name = m_name->text();
    properties.topic = m_topic->text();
    properties.password = m_password->text();
    properties.maxUsers = readMaxUsers(m_maxUsers->text());
    properties.isPermanent = m_permanent->isChecked();
    properties.isSoloTransmit = m_soloTransmit->isChecked();
    properties.isNoVoiceActivation = m_noVoiceActivation->isChecked();
    properties.isNoRecording = m_noRecording->isChecked();
    // For an edited channel with the codec fields as opened, opusCodec is not assigned, even if
    // the name or other properties changed. When creating, the codec is filled in even if the user
    // left the defaults.
    if (m_isCreate || codecFields() != m_openedFields)
        properties.opusCodec = codecSettings();
    return properties;
}

bool ChannelDialog::joinAfterCreate() const
{
    // Gives false for an edited channel, where the box was not made.
    return m_joinAfterCreate && m_joinAfterCreate->isChecked();
}
