#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QSlider;

// A slider the keyboard and the screen reader operate exactly: one
// accessible element with the slider role, named by the title, whose value is
// the formatted value. The arrow keys move one step, Page Up and Page Down
// ten, Home and End go to the ends. Every value is snapped to the step grid
// and clamped to the range; each change the user makes goes to onChange.
//
// A screen reader on Linux reads a slider's value as a number (AT-SPI has no
// value text there), so the element's number is the one the formatted text
// shows: the value times spokenScale (a rate of 0.525 shown as "1.05×" is
// 1.05 with a scale of 2, a volume of 0.95 shown as "95%" is 95 with 100).
// Each change is one value notification and nothing else.
class NotificationParameterSlider : public QWidget
{
    Q_OBJECT

public:
    using Formatter = std::function<QString(double)>;
    using ChangeHandler = std::function<void(double)>;

    explicit NotificationParameterSlider(QWidget *parent = nullptr);

    // What the owner renders at every change of its value; never reports.
    void configure(const QString &title, double minimum, double maximum, double step, const Formatter &formatter,
                   const ChangeHandler &onChange, double spokenScale = 1);

    // Normalises, stores and shows; never reports.
    void setValue(double value);
    // Normalises; a different value is stored, shown and reported.
    void setAndNotify(double value);

    double value() const { return m_value; }
    double minimum() const { return m_minimum; }
    double maximum() const { return m_maximum; }
    double step() const { return m_step; }
    double spokenScale() const { return m_spokenScale; }
    QString title() const;
    // The formatted value, as shown and spoken.
    QString valueText() const;

    // The value snapped to the grid (halves away from zero) and clamped.
    static double normalized(double value, double minimum, double maximum, double step);

    // Installs the accessible interface; the constructor calls it, safe to repeat.
    static void installAccessibleFactory();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void handleSliderChanged(int position);
    void showValue();
    int sliderPosition(double value) const;
    double valueAtSliderPosition(int position) const;

    QLabel *m_titleLabel;
    QSlider *m_slider;
    QLabel *m_valueLabel;
    double m_value = 0;
    double m_step = 1;
    double m_minimum = 0;
    double m_maximum = 1;
    double m_spokenScale = 1;
    Formatter m_formatter;
    ChangeHandler m_onChange;
    bool m_movingSlider = false;
};
