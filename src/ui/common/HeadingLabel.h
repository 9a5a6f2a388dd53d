#pragma once

#include <QLabel>

// A label that the screen reader announces as a heading (the heading trait of
// a form's or pane's title), so that heading navigation finds it. The text is
// plain text: titles may hold server names.
class HeadingLabel : public QLabel
{
    Q_OBJECT
public:
    explicit HeadingLabel(const QString &text = QString(), QWidget *parent = nullptr);

    // Installs the accessible interface that reports the heading role; called
    // once by the constructor, safe to call again.
    static void installAccessibleFactory();
};
