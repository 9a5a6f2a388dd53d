#include "ui/common/AccessibleLineEdit.h"

#include <QAccessible>
#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <QWidget>
#include <gtest/gtest.h>

#include <ostream>

// What a single-line text field answers the screen reader at the offsets it
// asks about.

namespace {

struct Field
{
    const char *name;
    QString text;
    bool readOnly;
    QLineEdit::EchoMode echoMode;
    bool selectAll;
};

void PrintTo(const Field &field, std::ostream *out)
{
    *out << field.name;
}

class AccessibleLineEditTest : public ::testing::TestWithParam<Field>
{
protected:
    void SetUp() override { AccessibleLineEdit::install(); }
};

} // namespace

// Orca reads a field's line up to the end of the last attribute run it gets
// for the offsets 0 .. length - 1; a run that ended where it was asked
// for left the last character unspoken ("Robi" for "Robin").
TEST_P(AccessibleLineEditTest, TheWholeTextIsOneAttributeRun)
{
    const Field field = GetParam();
    QWidget window;
    auto *form = new QFormLayout(&window);
    auto *lineEdit = new QLineEdit(field.text);
    lineEdit->setReadOnly(field.readOnly);
    lineEdit->setEchoMode(field.echoMode);
    form->addRow(QStringLiteral("Nickname"), lineEdit);
    if (field.selectAll)
        lineEdit->selectAll();
    else
        lineEdit->setCursorPosition(int(field.text.size()));

    QAccessibleInterface *element = QAccessible::queryAccessibleInterface(lineEdit);
    ASSERT_NE(element, nullptr);
    QAccessibleTextInterface *text = element->textInterface();
    ASSERT_NE(text, nullptr);
    const int count = text->characterCount();
    EXPECT_EQ(count, field.text.size());
    for (int offset = 0; offset <= count; ++offset) {
        int start = -1;
        int end = -1;
        EXPECT_EQ(text->attributes(offset, &start, &end), QString()) << "offset " << offset;
        EXPECT_EQ(start, 0) << "offset " << offset;
        EXPECT_EQ(end, count) << "offset " << offset;
    }
    EXPECT_EQ(text->text(0, count), lineEdit->displayText());
    // The rest as Qt answers for its own fields.
    EXPECT_EQ(element->role(), QAccessible::EditableText);
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Nickname"));
    EXPECT_EQ(element->text(QAccessible::Value), lineEdit->displayText());
    EXPECT_EQ(element->state().readOnly, field.readOnly);
    EXPECT_EQ(element->state().passwordEdit, field.echoMode != QLineEdit::Normal);
    EXPECT_TRUE(element->state().editable);
    EXPECT_EQ(text->cursorPosition(), count);
    int start = -1;
    int end = -1;
    text->selection(0, &start, &end);
    EXPECT_EQ(text->selectionCount(), field.selectAll && count > 0 ? 1 : 0);
    EXPECT_EQ(std::pair(start, end), field.selectAll ? std::pair(0, count) : std::pair(0, 0));
    EXPECT_EQ(text->textAtOffset(-2, QAccessible::LineBoundary, &start, &end), lineEdit->displayText());
}

INSTANTIATE_TEST_SUITE_P(
    Fields, AccessibleLineEditTest,
    ::testing::Values(Field{"selected", QStringLiteral("Robin"), false, QLineEdit::Normal, true},
                      Field{"caretAtEnd", QStringLiteral("Quillmere demo server"), false, QLineEdit::Normal, false},
                      Field{"readOnly", QStringLiteral("0 min"), true, QLineEdit::Normal, false},
                      Field{"empty", QString(), false, QLineEdit::Normal, true},
                      Field{"password", QStringLiteral("secret"), false, QLineEdit::Password, true}),
    [](const ::testing::TestParamInfo<Field> &info) { return std::string(info.param.name); });

TEST(AccessibleLineEditEditTest, TheScreenReaderEditsOnlyAFieldThatIsNotReadOnly)
{
    AccessibleLineEdit::install();
    QLineEdit editable(QStringLiteral("Robin"));
    QLineEdit readOnly(QStringLiteral("0 min"));
    readOnly.setReadOnly(true);
    for (QLineEdit *lineEdit : {&editable, &readOnly}) {
        QAccessibleInterface *element = QAccessible::queryAccessibleInterface(lineEdit);
        ASSERT_NE(element, nullptr);
        ASSERT_NE(element->editableTextInterface(), nullptr);
        element->editableTextInterface()->insertText(5, QStringLiteral("!"));
        element->editableTextInterface()->replaceText(0, 1, QStringLiteral("B"));
        element->setText(QAccessible::Value, lineEdit->text() + QStringLiteral("?"));
    }
    EXPECT_EQ(editable.text(), QStringLiteral("Bobin!?"));
    EXPECT_EQ(readOnly.text(), QStringLiteral("0 min"));

    // A spin box speaks for its own field, as with Qt's elements: the field
    // is a plain widget to the screen reader.
    QSpinBox spinBox;
    QAccessibleInterface *inner = QAccessible::queryAccessibleInterface(spinBox.findChild<QLineEdit *>());
    EXPECT_TRUE(!inner || !inner->textInterface());
}

// Where each character is shown, also in a field scrolled to its caret: the
// point the screen reader is given leads back to the same character.
TEST(AccessibleLineEditEditTest, CharacterRectanglesLeadBackToTheirCharacters)
{
    AccessibleLineEdit::install();
    QLineEdit lineEdit(QStringLiteral("Quillmere demo server on a long line"));
    lineEdit.resize(lineEdit.fontMetrics().horizontalAdvance(QStringLiteral("Quillmere")) + 20, 30);
    lineEdit.show();
    for (const int caret : {0, int(lineEdit.text().size())}) {
        lineEdit.setCursorPosition(caret);
        QAccessibleTextInterface *text = QAccessible::queryAccessibleInterface(&lineEdit)->textInterface();
        const QRect shown(lineEdit.mapToGlobal(QPoint(0, 0)), lineEdit.size());
        int checked = 0;
        for (int offset = 0; offset < text->characterCount(); ++offset) {
            const QRect character = text->characterRect(offset);
            ASSERT_TRUE(character.isValid()) << "offset " << offset;
            const QPoint inside(character.left() + character.width() / 4, character.center().y());
            if (!shown.contains(inside))
                continue;
            EXPECT_EQ(text->offsetAtPoint(inside), offset) << "caret " << caret << ", offset " << offset;
            ++checked;
        }
        EXPECT_GT(checked, 3) << "caret " << caret;
    }
}
