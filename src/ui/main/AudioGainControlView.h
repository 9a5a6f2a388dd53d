#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QSlider;

// A gain in whole decibels from -24 to +24, worked from the keyboard or by
// the screen reader: a title, a slider and the value ("+3 dB"), which the
// screen reader sees as one slider element with its own name, its value, an
// increment and a decrement by 1 dB and an action that resets it to 0 dB.
//
// Keys (modifiers ignored): Left/Down -1, Right/Up +1, Page Up +10, Page Down
// -10, Home -24, End +24. onChange hears of every change the user makes;
// setValue() from the host never calls it.
class AudioGainControlView : public QWidget
{
    Q_OBJECT
public:
    // The slider's longest length: a readable control, not a bar across a wide window.
    static constexpr int maximumSliderWidth = 320;
    // The labels' least widths; each is wider when its text needs it.
    static constexpr int minimumTitleWidth = 110;
    static constexpr int minimumValueWidth = 52;

    AudioGainControlView(const QString &title, const QString &accessibilityLabel,
                         std::function<void(double)> onChange, QWidget *parent = nullptr);

    double valueDB() const { return m_valueDB; }
    QString valueText() const;
    QSlider *slider() const { return m_slider; }

    // Rounds (halves away from zero) and clamps; never calls onChange.
    void setValue(double value);
    // Steps by a signed number of decibels; onChange only when the value changed.
    void adjust(double step);
    // Sets 0 dB and calls onChange with 0, even when already at 0.
    void resetToZeroAccessibilityAction();

    static double normalizedValue(double value);

    // The title's width: at least minimumTitleWidth and the whole title in
    // the control's font.
    int titleWidthNeeded() const;
    // Gives the title at least this width, so that the slider lines up with
    // another control's; never less than the title needs.
    void setTitleWidth(int width);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The labels' fonts and least widths, from the control's font.
    void fitLabelsToFont();
    void handleSliderChanged(int value);
    void moveTo(double bound);

    QLabel *m_titleLabel;
    QLabel *m_valueLabel;
    QSlider *m_slider;
    double m_valueDB = 0;
    int m_titleWidth = 0;
    std::function<void(double)> m_onChange;
};
