#pragma once

#include <QPushButton>

// The connected view's microphone button. It shows whether the user's voice
// is sent as its checked state, so the screen reader says "on" or "off" with
// its name; only the owner sets that state, from the session: a click asks to
// switch, and the button changes when the controller reports the switch.
class MicrophoneButton : public QPushButton
{
    Q_OBJECT
public:
    explicit MicrophoneButton(QWidget *parent = nullptr);

protected:
    // A click does not change the state by itself.
    void nextCheckState() override;
};
