#include "ui/main/AudioGainControlView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>
#include <cmath>

namespace {

constexpr double minimumGain = -24;
constexpr double maximumGain = 24;

// One slider element: the labels and the slider inside are not elements of
// their own. Its value is the shown text ("+3 dB"); increment and decrement
// move by 1 dB; one more action resets to 0 dB.
class GainControlAccessible : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit GainControlAccessible(AudioGainControlView *control)
        : QAccessibleWidget(control, QAccessible::Slider)
    {
    }

    AudioGainControlView *control() const { return static_cast<AudioGainControlView *>(widget()); }

    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Value)
            return control()->valueText();
        return QAccessibleWidget::text(type);
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QVariant currentValue() const override { return control()->valueDB(); }
    // The gain moves by its keys and actions only, a decibel or ten at a
    // time; a value set from outside is not taken.
    void setCurrentValue(const QVariant &) override {}
    QVariant maximumValue() const override { return maximumGain; }
    QVariant minimumValue() const override { return minimumGain; }
    QVariant minimumStepSize() const override { return 1.0; }

    QStringList actionNames() const override
    {
        return {increaseAction(), decreaseAction(), resetActionName()};
    }
    QString localizedActionName(const QString &name) const override
    {
        if (name == resetActionName())
            return name;
        return QAccessibleWidget::localizedActionName(name);
    }
    void doAction(const QString &name) override
    {
        if (name == increaseAction())
            control()->adjust(1);
        else if (name == decreaseAction())
            control()->adjust(-1);
        else if (name == resetActionName())
            control()->resetToZeroAccessibilityAction();
    }

    static QString resetActionName() { return qtTrId("connectedServer.audio.gain.resetAccessibilityAction"); }
};

QAccessibleInterface *gainControlFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("AudioGainControlView") && object && object->isWidgetType())
        return new GainControlAccessible(static_cast<AudioGainControlView *>(object));
    return nullptr;
}

} // namespace

AudioGainControlView::AudioGainControlView(const QString &title, const QString &accessibilityLabel,
                                           std::function<void(double)> onChange, QWidget *parent)
    : QWidget(parent), m_titleLabel(new QLabel(this)), m_valueLabel(new QLabel(this)),
      m_slider(new QSlider(Qt::Horizontal, this)), m_onChange(std::move(onChange))
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(gainControlFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);

    m_titleLabel->setText(title);
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_valueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_valueLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    fitLabelsToFont();

    m_slider->setRange(static_cast<int>(minimumGain), static_cast<int>(maximumGain));
    m_slider->setTickPosition(QSlider::NoTicks);
    m_slider->setTracking(true);
    // Long enough to be moved with the mouse at the view's smallest width.
    m_slider->setMinimumWidth(120);
    // And no longer than reads as one control with its title and value, however wide the window.
    m_slider->setMaximumWidth(maximumSliderWidth);
    // The control as a whole takes the focus and the keys.
    m_slider->setFocusPolicy(Qt::NoFocus);
    connect(m_slider, &QSlider::valueChanged, this, &AudioGainControlView::handleSliderChanged);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(m_titleLabel);
    layout->addWidget(m_slider, 1);
    layout->addWidget(m_valueLabel);
    layout->addStretch();

    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(accessibilityLabel);
    setValue(0);
}

void AudioGainControlView::fitLabelsToFont()
{
    // The title a little smaller than the control's font, which follows the
    // application's: set anew whenever that changes.
    QFont titleFont = font();
    if (titleFont.pointSizeF() > 0)
        titleFont.setPointSizeF(titleFont.pointSizeF() * 0.9);
    else
        titleFont.setPixelSize(qMax(1, qRound(titleFont.pixelSize() * 0.9)));
    m_titleLabel->setFont(titleFont);
    // A least width of its own would otherwise squeeze a title that a larger
    // font or a longer translation makes wider.
    m_titleLabel->setMinimumWidth(std::max(titleWidthNeeded(), m_titleWidth));

    // Room for the widest value so that the slider does not move as the value changes.
    const QFontMetrics metrics = m_valueLabel->fontMetrics();
    m_valueLabel->setMinimumWidth(std::max({minimumValueWidth, metrics.horizontalAdvance(QStringLiteral("-24 dB")),
                                            metrics.horizontalAdvance(QStringLiteral("+24 dB"))}));
}

int AudioGainControlView::titleWidthNeeded() const
{
    // Not the label's size hint: that counts the least width set on it
    // before, so it would never shrink back with the font.
    const QMargins margins = m_titleLabel->contentsMargins();
    const int text = m_titleLabel->fontMetrics().horizontalAdvance(m_titleLabel->text());
    return std::max(minimumTitleWidth, text + margins.left() + margins.right() + 2 * m_titleLabel->margin());
}

void AudioGainControlView::setTitleWidth(int width)
{
    m_titleWidth = width;
    m_titleLabel->setMinimumWidth(std::max(titleWidthNeeded(), m_titleWidth));
}

void AudioGainControlView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fitLabelsToFont();
}

double AudioGainControlView::normalizedValue(double value)
{
    if (std::isnan(value))
        return 0;
    double rounded = std::round(value);
    if (rounded == 0)
        rounded = 0; // no "-0 dB"
    if (rounded <= minimumGain)
        return minimumGain;
    if (rounded > maximumGain)
        return maximumGain;
    return rounded;
}

QString AudioGainControlView::valueText() const
{
    const QString number = QString::number(m_valueDB, 'f', 0);
    return m_valueDB > 0 ? QStringLiteral("+%1 dB").arg(number) : QStringLiteral("%1 dB").arg(number);
}

void AudioGainControlView::setValue(double value)
{
    const double normalized = normalizedValue(value);
    const bool changed = normalized != m_valueDB;
    m_valueDB = normalized;
    {
        const QSignalBlocker blocker(m_slider);
        m_slider->setValue(static_cast<int>(m_valueDB));
    }
    m_valueLabel->setText(valueText());
    // The screen reader hears the new value of the control it is on, once:
    // the value notification is the only one a change sends.
    if (changed && QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, m_valueDB);
        QAccessible::updateAccessibility(&event);
    }
}

void AudioGainControlView::adjust(double step)
{
    const double result = normalizedValue(m_valueDB + step);
    if (result == m_valueDB)
        return;
    setValue(result);
    if (m_onChange)
        m_onChange(m_valueDB);
}

void AudioGainControlView::moveTo(double bound)
{
    if (m_valueDB == bound)
        return;
    setValue(bound);
    if (m_onChange)
        m_onChange(m_valueDB);
}

void AudioGainControlView::resetToZeroAccessibilityAction()
{
    setValue(0);
    if (m_onChange)
        m_onChange(0);
}

void AudioGainControlView::handleSliderChanged(int value)
{
    const double rounded = normalizedValue(value);
    setValue(rounded);
    if (m_onChange)
        m_onChange(rounded);
}

void AudioGainControlView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        adjust(-1);
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
        adjust(1);
        break;
    case Qt::Key_PageUp:
        adjust(10);
        break;
    case Qt::Key_PageDown:
        adjust(-10);
        break;
    case Qt::Key_Home:
        moveTo(minimumGain);
        break;
    case Qt::Key_End:
        moveTo(maximumGain);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}
