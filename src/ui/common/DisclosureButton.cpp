/*
 * Makes a checkable tool button into an expander whose checked state is the one record of
 * expansion. A toggle, by click or from code, runs one handler: arrow first, then expandedChanged,
 * then the announcement, so listeners have acted before the screen reader is told.
 * DisclosureAccessible reads the button anew at each query and stores no state.
 */
#include "ui/common/DisclosureButton.h"

#include "ui/common/AccessibleRefocus.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace {

class DisclosureAccessible : public QAccessibleWidget
{
public:
    explicit DisclosureAccessible(DisclosureButton *button) : QAccessibleWidget(button, QAccessible::Button) {}

    DisclosureButton *button() const { return static_cast<DisclosureButton *>(widget()); }

    QString text(QAccessible::Text type) const override
    {
        // A name set on the widget wins over the button's text.
        if (type == QAccessible::Name && button()->accessibleName().isEmpty())
            return button()->text();
        return QAccessibleWidget::text(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = button()->isExpanded();
        state.collapsed = !button()->isExpanded();
        return state;
    }

    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }

    void doAction(const QString &name) override
    {
        // click() toggles the button just as the mouse does, and does nothing while it is
        // disabled.
        if (name == pressAction())
            button()->click();
        else
            QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface *disclosureFactory(const QString &className, QObject *object)
{
    // Compared with the meta-object's class name, so renaming the class means changing this text
    // too. Returning null lets Qt go on to other factories.
    if (className == QLatin1String("DisclosureButton") && object && object->isWidgetType())
        return new DisclosureAccessible(static_cast<DisclosureButton *>(object));
    return nullptr;
}

} // namespace

DisclosureButton::DisclosureButton(const QString &text, QWidget *parent) : QToolButton(parent)
{
    // A static initialiser runs once, so further buttons do not install the factory again.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(disclosureFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setText(text);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setArrowType(Qt::RightArrow);
    setCheckable(true);
    setAutoRaise(true);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QToolButton::toggled, this, [this](bool expanded) {
        setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
        emit expandedChanged(expanded);
        // Qt's bridge does not forward a change of expansion: the screen
        // reader is told by presenting the button anew.
        AccessibleRefocus::present(this);
    });
}
