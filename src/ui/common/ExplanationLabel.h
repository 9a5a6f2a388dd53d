#pragma once

#include <QLabel>
#include <QPointer>

// The visible explanation of one control. The control's own label stays its
// name; the explanation becomes its description, so the screen reader says
// it after the name when the control takes the focus.
//
// The label itself is tied to the control for the screen reader as well: a
// label tied to nothing is read out as loose text of a dialog when the
// dialog opens, and the explanation would then be heard twice.
class ExplanationLabel : public QLabel
{
    Q_OBJECT

public:
    ExplanationLabel(const QString &text, QWidget *explained, QWidget *parent);

    QWidget *explained() const;

private:
    QPointer<QWidget> m_explained;
};
