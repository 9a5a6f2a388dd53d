/*
 * Checks that a wheel turn over a value control changes the value only when that control has the
 * focus, and otherwise scrolls the pane around it. A table of control kinds supplies the making,
 * the part to turn the wheel over and the reading of the value, so the same two tests run over all
 * of them. For each kind a fresh scrolling pane is shown and activated, the focus is placed, the
 * wheel is turned, and then value, focus and scroll position are compared. The rule itself is
 * installed by the test fixture beforehand.
 */
#include "ui/common/WheelNeedsFocus.h"

#include "support/WheelTurn.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>

namespace {

// One kind of control: how to make it, the part the pointer is over, the
// part that takes the focus, and its value.
struct Kind
{
    const char *name;
    std::function<QWidget *(QWidget *parent)> make;
    // None: the control itself.
    std::function<QWidget *(QWidget *control)> innerPart;
    // Brings the different value types down to one number, so the tests can compare before and
    // after without knowing the control. It casts without checking, so it must be given a control
    // made by the same kind.
    std::function<double(QWidget *control)> value;

    // An empty function counts as false, which is how a kind without an inner part falls back to
    // the control itself.
    QWidget *underPointer(QWidget *control) const { return innerPart ? innerPart(control) : control; }
};

QComboBox *makeCombo(QWidget *parent, bool editable)
{
    auto *combo = new QComboBox(parent);
    combo->addItems({QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")});
    combo->setEditable(editable);
    // The middle of three entries, so that a wheel step in either direction would show as a
    // change.
    combo->setCurrentIndex(1);
    return combo;
}

QSlider *makeSlider(QWidget *parent)
{
    auto *slider = new QSlider(Qt::Horizontal, parent);
    slider->setRange(0, 100);
    // Halfway, so the value has room to move both ways and no end of the range can hide a wheel
    // step.
    slider->setValue(50);
    return slider;
}

const QList<Kind> &kinds()
{
    // Built on first use and kept, so references to its entries stay good for the whole run.
    static const QList<Kind> all{
        {"slider", [](QWidget *parent) { return makeSlider(parent); }, {},
         [](QWidget *control) { return double(static_cast<QSlider *>(control)->value()); }},
        {"combo box", [](QWidget *parent) { return makeCombo(parent, false); }, {},
         [](QWidget *control) { return double(static_cast<QComboBox *>(control)->currentIndex()); }},
        {"editable combo box", [](QWidget *parent) { return makeCombo(parent, true); }, {},
         [](QWidget *control) { return double(static_cast<QComboBox *>(control)->currentIndex()); }},
        {"spin box",
         [](QWidget *parent) {
             auto *spin = new QSpinBox(parent);
             spin->setRange(0, 100);
             spin->setValue(50);
             return spin;
         },
         {}, [](QWidget *control) { return double(static_cast<QSpinBox *>(control)->value()); }},
        {"decimal spin box",
         [](QWidget *parent) {
             auto *spin = new QDoubleSpinBox(parent);
             spin->setRange(0, 1);
             // The spin box shows two decimals by default, just enough for a step of 0.05 not to
             // be rounded away.
             spin->setSingleStep(0.05);
             spin->setValue(0.5);
             return spin;
         },
         {}, [](QWidget *control) { return static_cast<QDoubleSpinBox *>(control)->value(); }},
        // A labelled slider: the control takes the focus, its inner slider none.
        {"slider inside a control",
         [](QWidget *parent) {
             auto *control = new QWidget(parent);
             control->setFocusPolicy(Qt::StrongFocus);
             auto *layout = new QHBoxLayout(control);
             QSlider *inner = makeSlider(control);
             // Without this the inner slider could take the focus itself, and the case would no
             // longer differ from the plain slider.
             inner->setFocusPolicy(Qt::NoFocus);
             layout->addWidget(inner);
             return control;
         },
         [](QWidget *control) { return control->findChild<QSlider *>(); },
         [](QWidget *control) { return double(control->findChild<QSlider *>()->value()); }},
    };
    return all;
}

// A pane that scrolls: a field, then the control, then more than a screenful.
struct Pane
{
    // The members are initialised in the order they are declared: the area needs the window, and
    // the field and the control need the content. Moving one up would hand a pointer to it on
    // before it is set.
    QWidget window;
    QScrollArea *area = new QScrollArea(&window);
    // Has no parent at first; the scroll area takes ownership in setWidget().
    QWidget *content = new QWidget;
    QLineEdit *field = new QLineEdit(content);
    QWidget *control;

    explicit Pane(const Kind &kind)
        : control(kind.make(content))
    {
        auto *column = new QVBoxLayout(content);
        column->addWidget(field);
        column->addWidget(control);
        // Far taller than the 240 px window, so the pane has somewhere to scroll.
        column->addSpacing(2000);
        area->setWidget(content);
        area->setWidgetResizable(true);
        // Keeps the scroll area out of the focus, leaving the field and the control as the ones
        // that can hold it.
        area->setFocusPolicy(Qt::NoFocus);
        auto *outer = new QVBoxLayout(&window);
        outer->addWidget(area);
        window.resize(300, 240);
        window.show();
        QApplication::setActiveWindow(&window);
    }

    int scrolled() const { return area->verticalScrollBar()->value(); }
};

class WheelNeedsFocusTest : public ::testing::Test
{
protected:
    // Runs before each test, so install() can be called several times in one process and has to
    // bear that.
    void SetUp() override { WheelNeedsFocus::install(); }
};

} // namespace

TEST_F(WheelNeedsFocusTest, AControlWithoutTheFocusLetsTheWheelScrollThePaneAndDoesNotTakeTheFocus)
{
    for (const Kind &kind : kinds()) {
        SCOPED_TRACE(kind.name);
        Pane pane(kind);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&pane.window));
        // The focus sits on the field, so a control that takes it on a wheel turn is caught below.
        pane.field->setFocus();
        ASSERT_TRUE(pane.field->hasFocus());
        const double before = kind.value(pane.control);
        QWidget *part = kind.underPointer(pane.control);

        // The widget hit may be a child of the part, such as the line edit inside a spin box. If
        // it were something else, the checks below could pass without the control ever having been
        // tried.
        QWidget *hit = turnWheel(part, false);
        ASSERT_TRUE(hit == part || part->isAncestorOf(hit)) << "the pointer is not over the control";
        EXPECT_EQ(kind.value(pane.control), before);
        EXPECT_TRUE(pane.field->hasFocus()) << "the wheel moved the focus";
        // WheelFocus is the Qt policy that lets a wheel turn give a widget the focus, so the
        // control must not be left with it.
        EXPECT_NE(pane.control->focusPolicy(), Qt::WheelFocus);
        EXPECT_GT(pane.scrolled(), 0) << "the pane did not scroll";
    }
}

TEST_F(WheelNeedsFocusTest, AControlWithTheFocusTakesTheWheelAndThePaneStays)
{
    for (const Kind &kind : kinds()) {
        SCOPED_TRACE(kind.name);
        Pane pane(kind);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&pane.window));
        pane.control->setFocus();
        const double before = kind.value(pane.control);

        turnWheel(kind.underPointer(pane.control), false);
        // Which way the value goes is left open; what matters is that the turn reached the
        // control.
        EXPECT_NE(kind.value(pane.control), before);
        EXPECT_EQ(pane.scrolled(), 0);
        // The focus may rest on a child of the control, as composite widgets can pass it inwards.
        EXPECT_TRUE(pane.control->hasFocus() || pane.control->isAncestorOf(QApplication::focusWidget()));
    }
}

TEST_F(WheelNeedsFocusTest, TheScrollBarItselfStillScrolls)
{
    Pane pane(kinds().first());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&pane.window));
    pane.field->setFocus();
    // A scroll bar is a slider to Qt as well, and it does not have the focus here, so a rule
    // covering all sliders would stop it from scrolling.
    turnWheel(pane.area->verticalScrollBar(), false);
    EXPECT_GT(pane.scrolled(), 0);
    EXPECT_TRUE(pane.field->hasFocus());
}
