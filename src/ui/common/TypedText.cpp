#include "ui/common/TypedText.h"

#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

const char *const storedAsTypedProperty = "quillmere_storedAsTyped";

bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

} // namespace

bool TypedText::isHeldBy(const QWidget *field)
{
    if (!field || !field->isEnabled() || field->property(storedAsTypedProperty).toBool())
        return false;
    if (const auto *line = qobject_cast<const QLineEdit *>(field))
        return !line->isReadOnly() && line->isModified() && !isBlank(line->text());
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(field))
        return !plain->isReadOnly() && plain->document()->isModified() && !isBlank(plain->toPlainText());
    if (const auto *rich = qobject_cast<const QTextEdit *>(field))
        return !rich->isReadOnly() && rich->document()->isModified() && !isBlank(rich->toPlainText());
    return false;
}

bool TypedText::isHeldIn(const QWidget *window)
{
    // A file panel's name field holds a choice of the panel, not the user's text.
    if (!window || qobject_cast<const QFileDialog *>(window))
        return false;
    const QList<QWidget *> widgets = window->findChildren<QWidget *>();
    for (const QWidget *widget : widgets) {
        if (widget->window() == window && isHeldBy(widget))
            return true;
    }
    return false;
}

void TypedText::markStoredAsTyped(QWidget *field)
{
    if (field)
        field->setProperty(storedAsTypedProperty, true);
}

QString TypedText::keptNotice(const QWidget *window)
{
    // A dialog is left without its text by its Cancel button; a window by
    // sending or clearing what was typed.
    return qtTrId(qobject_cast<const QDialog *>(window) ? "typedText.kept.dialog" : "typedText.kept.window");
}
