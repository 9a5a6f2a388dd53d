/*
 * Wraps a plain integer QSlider and two labels into one control that works in doubles. Values set
 * by code, keys, the mouse or the screen reader all pass through normalized() before they are
 * stored, and showValue() then moves the inner slider and rewrites the label. The m_movingSlider
 * flag separates those moves from the user's own, so only the latter come back through
 * handleSliderChanged(). The accessible class at the top presents the whole as a single slider and
 * sends its changes through setAndNotify().
 */
#include "ui/preferences/NotificationParameterSlider.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Ticks of the inner slider when there is no grid.
constexpr int continuousTicks = 1000;

// The whole control as one slider element: no children, the title as name,
// the formatted value as value text and, as number, the one that text shows.
class SliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit SliderAccessible(NotificationParameterSlider *slider)
        : QAccessibleWidget(slider, QAccessible::Slider)
    {
    }

    NotificationParameterSlider *slider() const { return static_cast<NotificationParameterSlider *>(widget()); }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // Qt finds the value interface only through this cast. The static_cast is needed because
        // the second base class lies at another address than the object's start.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text type) const override
    {
        switch (type) {
        case QAccessible::Name:
            return slider()->title();
        case QAccessible::Value:
            return slider()->valueText();
        default:
            return QAccessibleWidget::text(type);
        }
    }

    // The labels and the inner slider are real child widgets; reporting none keeps the screen
    // reader from meeting them as separate elements.
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QStringList actionNames() const override
    {
        return QStringList{increaseAction(), decreaseAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &name) override
    {
        if (name == increaseAction())
            slider()->setAndNotify(slider()->value() + slider()->step());
        else if (name == decreaseAction())
            slider()->setAndNotify(slider()->value() - slider()->step());
        else
            QAccessibleWidget::doAction(name);
    }

    QVariant currentValue() const override { return spoken(slider()->value()); }
    void setCurrentValue(const QVariant &value) override
    {
        // Undoes the scaling of spoken(): 95 with a scale of 100 becomes 0.95, which is then
        // snapped and clamped like any other input.
        slider()->setAndNotify(value.toDouble() / slider()->spokenScale());
    }
    QVariant maximumValue() const override { return spoken(slider()->maximum()); }
    QVariant minimumValue() const override { return spoken(slider()->minimum()); }
    QVariant minimumStepSize() const override { return spoken(slider()->step()); }

private:
    double spoken(double value) const { return value * slider()->spokenScale(); }
};

QAccessibleInterface *sliderFactory(const QString &className, QObject *object)
{
    // The name check is what makes the static_cast valid. Returning null for other classes lets Qt
    // ask its remaining factories.
    if (className == QLatin1String("NotificationParameterSlider") && object && object->isWidgetType())
        return new SliderAccessible(static_cast<NotificationParameterSlider *>(object));
    return nullptr;
}

QString plainDecimal(double value)
{
    // Fifteen significant digits hide binary rounding, so 0.1 + 0.2 reads "0.3". A whole number
    // gets a decimal, 2 giving "2.0", while exponent forms are left alone.
    QString text = QString::number(value, 'g', 15);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

} // namespace

void NotificationParameterSlider::installAccessibleFactory()
{
    // A static local is initialised once, so the factory is installed a single time however many
    // sliders are made.
    static const bool installed = [] {
        QAccessible::installFactory(sliderFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

NotificationParameterSlider::NotificationParameterSlider(QWidget *parent)
    : QWidget(parent)
    , m_titleLabel(new QLabel(this))
    , m_slider(new QSlider(Qt::Horizontal, this))
    , m_valueLabel(new QLabel(this))
    , m_formatter(plainDecimal)
{
    installAccessibleFactory();
    setFocusPolicy(Qt::StrongFocus);

    m_titleLabel->setTextFormat(Qt::PlainText);
    m_valueLabel->setTextFormat(Qt::PlainText);
    m_valueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_valueLabel->setMinimumWidth(80);
    m_valueLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // Keys and the screen reader reach the control as a whole.
    m_slider->setFocusPolicy(Qt::NoFocus);
    m_slider->setRange(0, 1);
    connect(m_slider, &QSlider::valueChanged, this, &NotificationParameterSlider::handleSliderChanged);

    // The title above the slider, as the panes show every label above its
    // field: the slider starts in the column of the other fields.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(m_titleLabel);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(m_slider, 1);
    row->addWidget(m_valueLabel);
    layout->addLayout(row);
    showValue();
}

void NotificationParameterSlider::configure(const QString &title, double minimum, double maximum, double step,
                                            const Formatter &formatter, const ChangeHandler &onChange,
                                            double spokenScale)
{
    m_titleLabel->setText(title);
    setAccessibleName(title);
    m_minimum = minimum;
    m_maximum = maximum;
    m_step = step;
    // setCurrentValue() divides by the scale, so zero and negative scales are replaced by 1.
    m_spokenScale = spokenScale > 0 ? spokenScale : 1;
    m_formatter = formatter ? formatter : Formatter(plainDecimal);
    m_onChange = onChange;
    // Changing the range can make QSlider clamp its position and emit valueChanged. The flag keeps
    // that from being reported to onChange as a user's change.
    m_movingSlider = true;
    // One tick for each step: 0 to 2 by 0.5 gives 4. lround absorbs a quotient such as 3.9999, and
    // there is at least one tick.
    m_slider->setRange(0, step > 0 ? std::max(1, static_cast<int>(std::lround((maximum - minimum) / step)))
                                   : continuousTicks);
    m_movingSlider = false;
    // Brings the value held so far into the new range and grid, and redraws it with the new
    // formatter.
    setValue(m_value);
}

QString NotificationParameterSlider::title() const
{
    return m_titleLabel->text();
}

QString NotificationParameterSlider::valueText() const
{
    return m_formatter(m_value);
}

double NotificationParameterSlider::normalized(double value, double minimum, double maximum, double step)
{
    // The grid starts at the minimum, not at zero: with minimum 0.5 and step 0.25, 0.9 lies 1.6
    // steps up, rounds to 2 and gives 1.0. A step of 0 or less skips the snapping.
    if (step > 0)
        value = minimum + step * std::round((value - minimum) / step);
    // Clamping comes after snapping because rounding can overshoot: in 0 to 10 by 4, 10 rounds to
    // 3 steps, or 12, and is brought back to 10.
    if (value < minimum)
        value = minimum;
    if (value > maximum)
        value = maximum;
    return value;
}

void NotificationParameterSlider::setValue(double value)
{
    const double previous = m_value;
    m_value = normalized(value, m_minimum, m_maximum, m_step);
    showValue();
    // A value that normalises to the one already held is redrawn but not announced, so repeated
    // configure() calls stay silent.
    if (m_value != previous) {
        QAccessibleValueChangeEvent event(this, m_value * m_spokenScale);
        QAccessible::updateAccessibility(&event);
    }
}

void NotificationParameterSlider::setAndNotify(double value)
{
    const double next = normalized(value, m_minimum, m_maximum, m_step);
    // Compared after normalising, so pressing a key at either end of the range, or asking for a
    // change too small to reach the next step, neither stores nor reports anything.
    if (next == m_value)
        return;
    setValue(next);
    if (m_onChange)
        m_onChange(next);
}

void NotificationParameterSlider::showValue()
{
    // QSlider emits valueChanged from within setValue(). Without the flag, handleSliderChanged()
    // would take the move for the user's and call onChange.
    m_movingSlider = true;
    m_slider->setValue(sliderPosition(m_value));
    m_movingSlider = false;
    m_valueLabel->setText(valueText());
}

int NotificationParameterSlider::sliderPosition(double value) const
{
    if (m_step > 0)
        return static_cast<int>(std::lround((value - m_minimum) / m_step));
    // An empty range would divide by zero below.
    if (m_maximum <= m_minimum)
        return 0;
    // Without a grid the value maps to a share of the ticks: 0.5 in a range of 0 to 2 is position
    // 250 of 1000.
    return static_cast<int>(std::lround((value - m_minimum) / (m_maximum - m_minimum) * continuousTicks));
}

// The inverse of sliderPosition(): position 250 in a gridless range of 0 to 2 gives 0.5. With a
// grid, the position counts steps from the minimum.
double NotificationParameterSlider::valueAtSliderPosition(int position) const
{
    if (m_step > 0)
        return m_minimum + m_step * position;
    return m_minimum + (m_maximum - m_minimum) * position / continuousTicks;
}

void NotificationParameterSlider::handleSliderChanged(int position)
{
    if (m_movingSlider)
        return;
    // Normalised again because the last tick can lie beyond the maximum when the range is not a
    // whole number of steps.
    const double next = normalized(valueAtSliderPosition(position), m_minimum, m_maximum, m_step);
    setValue(next);
    if (m_onChange)
        m_onChange(next);
}

void NotificationParameterSlider::keyPressEvent(QKeyEvent *event)
{
    // Handled keys return without reaching the base class, which would ignore the event and let it
    // travel on to the parent. Targets beyond the range need no check here, as setAndNotify()
    // clamps them.
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        setAndNotify(m_value - m_step);
        return;
    case Qt::Key_Right:
    case Qt::Key_Up:
        setAndNotify(m_value + m_step);
        return;
    case Qt::Key_PageUp:
        setAndNotify(m_value + 10 * m_step);
        return;
    case Qt::Key_PageDown:
        setAndNotify(m_value - 10 * m_step);
        return;
    case Qt::Key_Home:
        setAndNotify(m_minimum);
        return;
    case Qt::Key_End:
        setAndNotify(m_maximum);
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}
