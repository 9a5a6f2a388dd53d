/*
 * Builds a dialog with a volume slider, a live percentage label and a check box for each speaker.
 * Each slider change goes two ways: to the label, which shows the number, and to the handler,
 * which passes it to the connection controller at once. The check boxes are connected to nothing
 * here; their state is there for the caller to read.
 */
#include "ui/main/UserVolumeDialog.h"

#include "ui/common/ExplanationLabel.h"
#include "ui/common/DialogButtons.h"
#include "ui/common/WindowLayout.h"
#include "ui/main/VolumeSliderHandler.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

UserVolumeDialog::UserVolumeDialog(const QString &displayName, qint32 userID, int percent, bool leftSpeaker,
                                   bool rightSpeaker, TeamTalkConnectionController &connectionController,
                                   QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("userVolumeDialog"));
    const QString title = qtTrId("connectedServer.volume.title").arg(displayName);
    setWindowTitle(title);
    setAccessibleName(title);
    QVBoxLayout *layout = WindowLayout::column(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    WindowLayout::addHeading(layout, title, this);
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setRange(0, 100);
    // Set before valueChanged is connected, so opening the dialog does not itself send a volume to
    // the controller.
    m_slider->setValue(percent);
    // Tracking makes valueChanged fire during a drag and not just on release, which is what lets
    // the volume be heard while it moves.
    m_slider->setTracking(true);
    m_slider->setTickPosition(QSlider::NoTicks);
    m_slider->setMinimumWidth(280);
    m_slider->setAccessibleName(qtTrId("connectedServer.volume.sliderLabel"));
    // The value the slider stands at, for the eye.
    auto *value = new QLabel(this);
    // Written as the percentages of the preferences are.
    const auto percentText = [](int percent) { return qtTrId("connectedServer.volume.value").arg(percent); };
    // Reserves room for the text of 100 percent, so the slider beside it does not change width
    // when the value goes from, say, 9 to 10.
    value->setMinimumWidth(value->fontMetrics().horizontalAdvance(percentText(100)));
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Captures by copy, because the connection calls this long after the constructor's locals are
    // gone.
    const auto showValue = [value, percentText](int percent) { value->setText(percentText(percent)); };
    // The first text is written by hand, as the slider's starting value was set before the
    // connection existed.
    showValue(percent);
    connect(m_slider, &QSlider::valueChanged, value, showValue);
    auto *sliderRow = new QHBoxLayout;
    sliderRow->setSpacing(12);
    sliderRow->addWidget(m_slider, 1);
    sliderRow->addWidget(value);
    auto *info = new ExplanationLabel(qtTrId("connectedServer.volume.info"), m_slider, this);
    m_left = new QCheckBox(qtTrId("connectedServer.volume.leftSpeaker"), this);
    m_left->setChecked(leftSpeaker);
    m_right = new QCheckBox(qtTrId("connectedServer.volume.rightSpeaker"), this);
    m_right->setChecked(rightSpeaker);
    // Lives exactly as long as the dialog.
    m_handler = new VolumeSliderHandler(userID, connectionController, this);
    connect(m_slider, &QSlider::valueChanged, m_handler, &VolumeSliderHandler::sliderChanged);

    const DialogButtons buttons =
        DialogButtons::make(this, qtTrId("connectedServer.volume.ok"), qtTrId("connectedServer.volume.cancel"));
    layout->addWidget(info);
    layout->addLayout(sliderRow);
    layout->addWidget(m_left);
    layout->addWidget(m_right);
    WindowLayout::addButtons(layout, this, buttons);
    WindowLayout::setTabOrder(QList<QWidget *>{m_slider, m_left, m_right} + buttons.inOrder());
    m_slider->setFocus(Qt::OtherFocusReason);
}
