/*
 * Ties a visible text to the control it explains in two ways: the constructor copies the text into
 * the control's accessible description, and the label's accessible interface reports a relation to
 * that control.
 */
#include "ui/common/ExplanationLabel.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace {

class ExplanationLabelAccessible : public QAccessibleWidget
{
public:
    explicit ExplanationLabelAccessible(ExplanationLabel *label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Name && label()->accessibleName().isEmpty())
            return label()->text();
        return QAccessibleWidget::text(type);
    }

    // Qt 6.4 has no "description for" relation; "controller for" is the one
    // that ties the label to its control without naming it.
    QList<QPair<QAccessibleInterface *, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override
    {
        QList<QPair<QAccessibleInterface *, QAccessible::Relation>> result = QAccessibleWidget::relations(match);
        // The control can be destroyed before the label; the QPointer is null from then on and no
        // relation is added. The match is a mask, so the relation is given only to callers that
        // ask for it.
        if (QWidget *explained = label()->explained(); explained && (match & QAccessible::Controlled)) {
            if (QAccessibleInterface *control = QAccessible::queryAccessibleInterface(explained))
                result.append({control, QAccessible::Controlled});
        }
        return result;
    }

private:
    ExplanationLabel *label() const { return static_cast<ExplanationLabel *>(widget()); }
};

QAccessibleInterface *explanationFactory(const QString &className, QObject *object)
{
    // Must equal the meta-object's class name, or labels silently get Qt's standard interface.
    if (className == QLatin1String("ExplanationLabel") && object && object->isWidgetType())
        return new ExplanationLabelAccessible(static_cast<ExplanationLabel *>(object));
    return nullptr;
}

} // namespace

ExplanationLabel::ExplanationLabel(const QString &text, QWidget *explained, QWidget *parent)
    : QLabel(text, parent), m_explained(explained)
{
    static const bool installed = [] {
        QAccessible::installFactory(explanationFactory);
        return true;
    }();
    Q_UNUSED(installed);
    // Markup characters are shown as typed, so the label reads the same as the description set
    // below.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    // Copied once: a later setText() on the label does not reach the control's description.
    if (explained)
        explained->setAccessibleDescription(text);
}

QWidget *ExplanationLabel::explained() const
{
    return m_explained;
}
