// What counts as text the user typed and has neither sent nor saved: only
// what came from the keys, not blank, in a field the user can still edit, of
// the window itself.
#include "ui/common/TypedText.h"

#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>

namespace {

// One way of filling a field, with the answer expected both for the field itself and for the
// window around it.
struct FieldCase
{
    const char *name;
    // Makes the field in the window and does to it what the case says.
    std::function<QWidget *(QWidget *window)> prepare;
    bool typed;
};

// The window must already have a layout, as the field is added to it without a check. The window
// owns the field as its parent, so the caller never deletes it.
template <typename Field>
Field *addField(QWidget *window)
{
    auto *field = new Field(window);
    window->layout()->addWidget(field);
    return field;
}

QLineEdit *typedLine(QWidget *window, const QString &keys = QStringLiteral("half a thought"))
{
    auto *field = addField<QLineEdit>(window);
    // The key events go straight to the field, so it needs neither the focus nor a window on
    // screen.
    QTest::keyClicks(field, keys);
    return field;
}

// A multi-line field (a message of the day) in which the user typed blanks,
// tabs and new lines only, over what the program had filled in, if anything.
template <typename Field>
Field *typedBlankLines(QWidget *window, const QString &filled = {})
{
    auto *field = addField<Field>(window);
    field->setPlainText(filled);
    // With everything selected, the first blank typed replaces the filled text. If nothing was
    // filled in, the selection is empty and the blank is simply inserted.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("  "));
    QTest::keyClick(field, Qt::Key_Return);
    // The field ends up with two blanks, a new line, a blank, a tab, a blank and another new line:
    // not empty, yet blank throughout.
    QTest::keyClicks(field, QStringLiteral(" \t "));
    QTest::keyClick(field, Qt::Key_Return);
    return field;
}

} // namespace

// Runs through the ways a field can come by its text or change afterwards. Typing is needed but
// not enough: a later setText() or clear(), a field closed to editing, or text marked as stored
// each turn the answer to false.
TEST(TypedTextTest, OnlyTextTypedIntoAFieldTheUserCanEditCounts)
{
    const QList<FieldCase> cases = {
        {"a line typed into", [](QWidget *w) { return typedLine(w); }, true},
        {"a line filled by the program",
         [](QWidget *w) {
             auto *field = addField<QLineEdit>(w);
             field->setText(QStringLiteral("from the server"));
             return field;
         },
         false},
        {"a line typed into, then filled by the program",
         [](QWidget *w) {
             QLineEdit *field = typedLine(w);
             field->setText(QStringLiteral("the rest after sending"));
             return field;
         },
         false},
        {"a line typed into, then emptied by the program",
         [](QWidget *w) {
             QLineEdit *field = typedLine(w);
             field->clear();
             return field;
         },
         false},
        {"a line holding typed blanks only", [](QWidget *w) { return typedLine(w, QStringLiteral("   ")); }, false},
        {"a line typed into, then made read-only",
         [](QWidget *w) {
             QLineEdit *field = typedLine(w);
             field->setReadOnly(true);
             return field;
         },
         false},
        {"a line typed into, then disabled",
         [](QWidget *w) {
             QLineEdit *field = typedLine(w);
             field->setEnabled(false);
             return field;
         },
         false},
        {"a line typed into whose text is stored as typed",
         [](QWidget *w) {
             QLineEdit *field = typedLine(w);
             // The mark comes after the keys here, and the text typed before it is left out all
             // the same.
             TypedText::markStoredAsTyped(field);
             return field;
         },
         false},
        {"a line typed into, hidden", [](QWidget *w) {
             QLineEdit *field = typedLine(w);
             // Hiding is not like disabling: the text is still the user's and still unsent, so it
             // goes on counting.
             field->hide();
             return field;
         },
         true},
        {"a plain text typed into",
         [](QWidget *w) {
             auto *field = addField<QPlainTextEdit>(w);
             field->setPlainText(QStringLiteral("Welcome"));
             // Words from the program and from the keys now stand in one field, and the field
             // counts as typed into as a whole.
             QTest::keyClicks(field, QStringLiteral(" to all"));
             return field;
         },
         true},
        {"a plain text filled by the program",
         [](QWidget *w) {
             auto *field = addField<QPlainTextEdit>(w);
             field->setPlainText(QStringLiteral("Welcome to all"));
             return field;
         },
         false},
        {"a rich text typed into",
         [](QWidget *w) {
             auto *field = addField<QTextEdit>(w);
             QTest::keyClicks(field, QStringLiteral("notes"));
             return field;
         },
         true},
        {"a rich text filled by the program",
         [](QWidget *w) {
             auto *field = addField<QTextEdit>(w);
             field->setPlainText(QStringLiteral("notes"));
             return field;
         },
         false},
        {"a plain text whose words the user replaced by blank lines",
         [](QWidget *w) { return typedBlankLines<QPlainTextEdit>(w, QStringLiteral("Welcome to all")); }, false},
        {"a rich text holding typed blank lines only", [](QWidget *w) { return typedBlankLines<QTextEdit>(w); },
         false},
        {"a plain text typed into between blank lines",
         [](QWidget *w) {
             // Starts from a field that would not count; a single word among its blank lines is
             // enough to change the answer.
             QPlainTextEdit *field = typedBlankLines<QPlainTextEdit>(w);
             QTest::keyClicks(field, QStringLiteral("Welcome"));
             QTest::keyClick(field, Qt::Key_Return);
             return field;
         },
         true},
    };
    for (const FieldCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for each case, so that the field under test is the only one isHeldIn() can
        // find and both answers must agree.
        QWidget window;
        // addField() relies on this layout; the window takes ownership of it.
        new QVBoxLayout(&window);
        QWidget *field = c.prepare(&window);
        EXPECT_EQ(TypedText::isHeldBy(field), c.typed);
        EXPECT_EQ(TypedText::isHeldIn(&window), c.typed);
    }
}

// Looks at which fields a window answers for: those nested at any depth inside it, but not those
// of a dialog it is the parent of, nor the name field of a file panel.
TEST(TypedTextTest, AWindowHoldsTheTypedTextOfItsOwnFieldsOnly)
{
    QWidget window;
    new QVBoxLayout(&window);
    addField<QLineEdit>(&window)->setText(QStringLiteral("filled"));
    auto *nested = new QWidget(&window);
    window.layout()->addWidget(nested);
    // The nested widget needs a layout of its own, since addField() uses the layout of the widget
    // it is given.
    new QVBoxLayout(nested);
    EXPECT_FALSE(TypedText::isHeldIn(&window));

    // Deep in the window, away from the focus.
    QLineEdit *deep = typedLine(nested);
    EXPECT_TRUE(TypedText::isHeldIn(&window));
    // Takes the typed text away again, so that the next checks on the window depend on the dialog
    // alone.
    deep->setText(QString());

    // A dialog of the window is a window of its own.
    auto *dialog = new QDialog(&window);
    new QVBoxLayout(dialog);
    typedLine(dialog);
    EXPECT_FALSE(TypedText::isHeldIn(&window));
    EXPECT_TRUE(TypedText::isHeldIn(dialog));

    // A file panel's name is a choice in the panel, never kept.
    QFileDialog panel(&window);
    // Only Qt's own dialog is built of widgets that can be searched; a native panel would have no
    // line edit to find. It has to be set before the search.
    panel.setOption(QFileDialog::DontUseNativeDialog);
    // The object name Qt gives the name field inside its dialog.
    QLineEdit *name = panel.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    QTest::keyClicks(name, QStringLiteral("notes.txt"));
    // The field by itself does count, which proves that the keys arrived and that the answer below
    // comes from the panel and not from an empty field.
    ASSERT_TRUE(TypedText::isHeldBy(name));
    EXPECT_FALSE(TypedText::isHeldIn(&panel));
}
