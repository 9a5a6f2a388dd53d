/*
 * A checkable button whose empty nextCheckState keeps clicks from toggling it.
 */
#include "ui/main/MicrophoneButton.h"

MicrophoneButton::MicrophoneButton(QWidget *parent) : QPushButton(parent)
{
    setCheckable(true);
}

void MicrophoneButton::nextCheckState() { }
