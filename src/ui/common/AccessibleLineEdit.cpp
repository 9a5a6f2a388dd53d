/*
 * Gives plain QLineEdit widgets their accessible element, through a factory that Qt asks when it
 * needs one. The element holds no copy of the field's content, so each answer comes from the
 * widget as it is at that moment. Reading goes through the displayed text, and offsets count shown
 * characters. The three calls that change part of the text share one helper, which rewrites the
 * stored text as a whole.
 */
#include "ui/common/AccessibleLineEdit.h"

#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QLineEdit>
#include <QValidator>

namespace {

class LineEditAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface
{
public:
    explicit LineEditAccessible(QLineEdit *lineEdit) : QAccessibleWidget(lineEdit, QAccessible::EditableText)
    {
        // Qt reports the objects connected to these signals as controlled by the field.
        addControllingSignal(QStringLiteral("textChanged(QString)"));
        addControllingSignal(QStringLiteral("returnPressed()"));
    }

    // The cast is unchecked; it holds because the constructor accepts nothing but a QLineEdit.
    QLineEdit *lineEdit() const { return static_cast<QLineEdit *>(widget()); }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // Each interface base has its own address inside the object, and a void pointer forgets
        // its type. The cast to the exact base must therefore come before the conversion.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text type) const override
    {
        // What is shown: a password field gives its mask characters only.
        QString result = type == QAccessible::Value ? lineEdit()->displayText() : QString();
        if (result.isEmpty())
            result = QAccessibleWidget::text(type);
        // The placeholder serves as description only if the base class found none.
        if (result.isEmpty() && type == QAccessible::Description)
            result = lineEdit()->placeholderText();
        return result;
    }

    void setText(QAccessible::Text type, const QString &text) override
    {
        if (type != QAccessible::Value) {
            QAccessibleWidget::setText(type, text);
            return;
        }
        if (lineEdit()->isReadOnly())
            return;
        QString newText = text;
        int position = 0;
        // The validator may rewrite newText, and the rewritten form is what gets set. Intermediate
        // input is refused too: with a QIntValidator for 10 to 99, "5" leaves the field as it was.
        if (const QValidator *validator = lineEdit()->validator())
            if (validator->validate(newText, position) != QValidator::Acceptable)
                return;
        lineEdit()->setText(newText);
    }

    QAccessible::State state() const override
    {
        QAccessible::State result = QAccessibleWidget::state();
        result.editable = true;
        result.readOnly = lineEdit()->isReadOnly();
        // Every echo mode but Normal counts, including NoEcho, where the displayed text is empty.
        result.passwordEdit = lineEdit()->echoMode() != QLineEdit::Normal;
        result.selectableText = true;
        return result;
    }

    // The text interface.
    QString attributes(int, int *startOffset, int *endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

    // Counts UTF-16 units, as the caret position does, so an emoji can count as 2.
    int characterCount() const override { return int(lineEdit()->displayText().size()); }

    QString text(int startOffset, int endOffset) const override
    {
        // An end past the text needs no check, since mid() stops at the last character: 1 to 10 in
        // "abc" gives "bc".
        if (startOffset < 0 || startOffset > endOffset)
            return {};
        return lineEdit()->displayText().mid(startOffset, endOffset - startOffset);
    }

    // -2 asks about the caret's offset.
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int *startOffset,
                             int *endOffset) const override
    {
        // The base class looks for the boundaries in what text() and characterCount() return, so
        // these three methods only resolve the offset.
        return QAccessibleTextInterface::textBeforeOffset(caretIfAsked(offset), boundary, startOffset, endOffset);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int *startOffset,
                         int *endOffset) const override
    {
        return QAccessibleTextInterface::textAtOffset(caretIfAsked(offset), boundary, startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int *startOffset,
                            int *endOffset) const override
    {
        return QAccessibleTextInterface::textAfterOffset(caretIfAsked(offset), boundary, startOffset, endOffset);
    }

    int cursorPosition() const override { return lineEdit()->cursorPosition(); }
    void setCursorPosition(int position) override { lineEdit()->setCursorPosition(position); }

    int selectionCount() const override { return lineEdit()->hasSelectedText() ? 1 : 0; }
    void selection(int index, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        // Without a selection selectionStart() is -1; returning here leaves the caller with 0 and
        // 0 instead.
        if (index != 0 || !lineEdit()->hasSelectedText())
            return;
        *startOffset = lineEdit()->selectionStart();
        *endOffset = lineEdit()->selectionEnd();
    }
    // A QLineEdit has one selection at most, so adding one replaces the old.
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int index) override
    {
        if (index == 0)
            lineEdit()->deselect();
    }
    void setSelection(int index, int startOffset, int endOffset) override
    {
        // QLineEdit wants a length, not an end: 2 to 5 becomes start 2, length 3.
        if (index == 0)
            lineEdit()->setSelection(startOffset, endOffset - startOffset);
    }

    // Qt keeps the field's scroll position to itself; the caret's rectangle
    // is where the field shows its caret, the other characters are measured
    // from there.
    QRect characterRect(int offset) const override
    {
        const QString shown = lineEdit()->displayText();
        if (offset < 0 || offset >= shown.size())
            return {};
        const QFontMetrics metrics(lineEdit()->font());
        const QRect caret = lineEdit()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const int caretX = caret.isValid() ? caret.center().x() : lineEdit()->contentsRect().left();
        // Example: with the caret at x 30 after three characters of width 8, the character at
        // offset 1 starts at 30 + 8 - 24 = 14. Scrolling is accounted for because the caret's x
        // already includes it.
        const int x = caretX + metrics.horizontalAdvance(shown.left(offset))
                      - metrics.horizontalAdvance(shown.left(lineEdit()->cursorPosition()));
        const int y = caret.isValid() ? caret.top() : lineEdit()->contentsRect().top();
        QRect result(x, y, metrics.horizontalAdvance(shown.mid(offset, 1)), metrics.height());
        // Accessibility clients expect screen coordinates; everything above is relative to the
        // widget.
        result.moveTo(lineEdit()->mapToGlobal(result.topLeft()));
        return result;
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        return lineEdit()->cursorPositionAt(lineEdit()->mapFromGlobal(point));
    }
    void scrollToSubstring(int startIndex, int endIndex) override
    {
        // Moving the caret scrolls the field. The start comes last so that it is in view even when
        // the range is wider than the field; the caret stays there.
        lineEdit()->setCursorPosition(endIndex);
        lineEdit()->setCursorPosition(startIndex);
    }

    // The editable text interface.
    void deleteText(int startOffset, int endOffset) override
    {
        // The end offset is exclusive: 1 to 3 in "abcd" leaves "ad".
        edit([&](QString &text) { text.remove(startOffset, endOffset - startOffset); });
    }
    void insertText(int offset, const QString &inserted) override
    {
        edit([&](QString &text) { text.insert(offset, inserted); });
    }
    void replaceText(int startOffset, int endOffset, const QString &replacement) override
    {
        edit([&](QString &text) { text.replace(startOffset, endOffset - startOffset, replacement); });
    }

private:
    int caretIfAsked(int offset) const { return offset == -2 ? cursorPosition() : offset; }

    // Works on text(), not displayText(): writing the latter back would turn a password into its
    // mask characters. Because setText() replaces everything, the caret goes to the end and the
    // undo history is cleared.
    template <typename Change>
    void edit(Change change)
    {
        if (lineEdit()->isReadOnly())
            return;
        QString text = lineEdit()->text();
        change(text);
        lineEdit()->setText(text);
    }
};

// Qt asks with the object's own class name first and then with those of its base classes, so
// subclasses of QLineEdit get here too. Null lets Qt try its other factories. Qt owns the returned
// element.
QAccessibleInterface *lineEditFactory(const QString &className, QObject *object)
{
    // A spin box reads and edits its own field; Qt gives that field no element.
    if (className != QLatin1String("QLineEdit") || !object || !object->isWidgetType()
        || object->objectName() == QLatin1String("qt_spinbox_lineedit"))
        return nullptr;
    return new LineEditAccessible(static_cast<QLineEdit *>(object));
}

} // namespace

void AccessibleLineEdit::install()
{
    // A local static is initialised on the first call only, even with several threads.
    static const bool installed = [] {
        QAccessible::installFactory(lineEditFactory);
        return true;
    }();
    Q_UNUSED(installed);
}
