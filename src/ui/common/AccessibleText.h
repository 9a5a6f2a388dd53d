#pragma once

#include <QString>

class QWidget;

// A control's accessible name and description, set only when they change:
// Qt sends the screen reader a notification for every one set, the same
// text again included, and the screen reader works through each before it
// speaks the user's next key. A view refreshed on every snapshot or progress
// step would keep it busy with nothing new.
class AccessibleText
{
public:
    static void setName(QWidget *widget, const QString &name);
    static void setDescription(QWidget *widget, const QString &description);
};
