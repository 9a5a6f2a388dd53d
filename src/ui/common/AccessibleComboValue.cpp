/*
 * Watches the application for combo boxes taking the focus and keeps their accessible description
 * in step with their value. The event filter passes such a box to follow(), which refreshes the
 * description on each call but adds the hidden label and the change handler only once, remembered
 * by a property on the box.
 */
#include "ui/common/AccessibleComboValue.h"

#include "ui/common/AccessibleRefocus.h"
#include "ui/common/AccessibleText.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>

namespace {

const char followedProperty[] = "quillmereAccessibleComboValue";

void describeValue(QComboBox *comboBox)
{
    // An editable combo box shows its value in its own text field.
    const QString value = comboBox->isEditable() ? QString() : comboBox->currentText();
    AccessibleText::setDescription(comboBox, value);
}

// Asks the accessibility element rather than searching for QLabels, so the answer is what a screen
// reader would be told.
bool hasLabel(QComboBox *comboBox)
{
    QAccessibleInterface *element = QAccessible::queryAccessibleInterface(comboBox);
    return element && !element->relations(QAccessible::Label).isEmpty();
}

class ComboFocusWatcher : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn)
            if (auto *comboBox = qobject_cast<QComboBox *>(watched))
                AccessibleComboValue::follow(comboBox);
        // The event is never consumed, as the box still has to handle its focus.
        return false;
    }
};

} // namespace

void AccessibleComboValue::install()
{
    static bool installed = false;
    // Without an application object the flag stays unset, so a later call can still install the
    // filter.
    if (installed || !qApp)
        return;
    installed = true;
    qApp->installEventFilter(new ComboFocusWatcher(qApp));
}

void AccessibleComboValue::follow(QComboBox *comboBox)
{
    if (!comboBox)
        return;
    describeValue(comboBox);
    if (comboBox->property(followedProperty).toBool())
        return;
    comboBox->setProperty(followedProperty, true);
    if (!comboBox->accessibleName().isEmpty() && comboBox->parentWidget() && !hasLabel(comboBox)) {
        auto *label = new QLabel(comboBox->accessibleName(), comboBox->parentWidget());
        label->setObjectName(QStringLiteral("quillmereComboLabel"));
        label->setTextFormat(Qt::PlainText);
        label->setBuddy(comboBox);
        label->hide();
    }
    // The box is the context object, so the connection ends with it. While the list is open, only
    // the description is updated.
    QObject::connect(comboBox, &QComboBox::currentIndexChanged, comboBox, [comboBox] {
        describeValue(comboBox);
        if (!comboBox->view()->isVisible())
            AccessibleRefocus::present(comboBox);
    });
}
