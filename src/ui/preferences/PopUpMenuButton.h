#pragma once

#include <QPushButton>

// A push button with a menu, drawn as the panes' other pop-ups are: its
// title at the leading edge, the arrow in a place of its own at the trailing
// edge, so the two never touch, and sized as a pop-up showing that title.
// To the screen reader it stays a push button that opens a menu.
class PopUpMenuButton : public QPushButton
{
    Q_OBJECT

public:
    explicit PopUpMenuButton(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
