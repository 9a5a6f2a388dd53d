/*
 * Checks which accessibility notifications arrive, and in what order, when text fields, combo
 * boxes, a disclosure button and tree rows take the focus or change. Window provides a start
 * button and a layout; a test adds its widgets, calls show() and then works in steps, clearing
 * AccessibleEventLog, causing one change and reading what was logged. The log is not tied to a
 * window or widget, so events left from an earlier step would count in the next one unless they
 * are cleared. Each test skips itself when the log is not available.
 */
#include "ui/common/AccessibleComboValue.h"
#include "ui/common/AccessibleItemRows.h"
#include "ui/common/AccessibleTextFocusOrder.h"
#include "ui/common/DisclosureButton.h"

#include "support/AccessibleEventLog.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>
#include <gtest/gtest.h>

// What the screen reader is told when the focus lands on Qt's own controls and
// when they change under it: the notifications as the AT-SPI bridge gets them.

namespace {

// A window with a button to start from and whatever a test adds below it.
struct Window
{
    // Must stay the first member, because the initializers of the layout and the button take its
    // address and members are initialized in order of declaration. It also owns both of them as
    // its children.
    QWidget window;
    QVBoxLayout *layout = new QVBoxLayout(&window);
    QPushButton *start = new QPushButton(QStringLiteral("Start"), &window);

    // Both installs come before a test creates its own fields, so those are made with the handling
    // already in place.
    Window()
    {
        layout->addWidget(start);
        AccessibleTextFocusOrder::install();
        AccessibleComboValue::install();
    }

    // Call this after the test's widgets are in the layout. The log is cleared last, so the
    // notifications from opening the window and focusing the start button do not count in the
    // test.
    void show()
    {
        window.show();
        // Widgets take the keyboard focus only in the active window. Without this, hasFocus()
        // would be false and no focus notification would come.
        QApplication::setActiveWindow(&window);
        start->setFocus();
        QCoreApplication::processEvents();
        AccessibleEventLog::clear();
    }
};

// A replaced element has a different id, which is how the tests notice the replacement. Comparing
// pointers would be unreliable, since a new element can be allocated at the address of a deleted
// one.
QAccessible::Id elementID(QObject *object)
{
    return QAccessible::uniqueId(QAccessible::queryAccessibleInterface(object));
}

// Whether an event is about the object or a widget inside it.
bool concerns(const AccessibleEventLog::Event &event, const QObject *object)
{
    // Walks up the parents because a compound control reports through its parts: the events of the
    // line edit inside a spin box count for the spin box. An event without an object concerns
    // nothing.
    for (const QObject *current = event.object; current; current = current->parent())
        if (current == object)
            return true;
    return false;
}

} // namespace

TEST(AccessibleNotificationsTest, ATextFieldTakingTheFocusIsAnnouncedBeforeItsCaret)
{
    if (!AccessibleEventLog::available())
        GTEST_SKIP() << "no display with accessibility";
    Window window;
    auto *empty = new QLineEdit(&window.window);
    empty->setAccessibleName(QStringLiteral("Nickname"));
    auto *filled = new QLineEdit(QStringLiteral("hello world"), &window.window);
    auto *number = new QSpinBox(&window.window);
    auto *notes = new QPlainTextEdit(QStringLiteral("a note"), &window.window);
    // Covers an empty field, a filled one, one that sits inside a spin box and a multi-line one,
    // because each can send its caret and selection changes differently.
    const QList<QWidget *> fields{empty, filled, number, notes};
    for (QWidget *field : fields)
        window.layout->addWidget(field);
    window.show();

    QWidget *previous = window.start;
    for (QWidget *field : fields) {
        SCOPED_TRACE(field->metaObject()->className());
        AccessibleEventLog::clear();
        // The reason matters: a line edit reached by Tab selects all its text, which changes
        // selection and caret at the very moment the focus arrives.
        field->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(field->hasFocus());
        // Keeps the order of arrival, since the check below is about which notification comes
        // first.
        QList<QAccessible::Event> types;
        for (const AccessibleEventLog::Event &event : AccessibleEventLog::events())
            if (concerns(event, field))
                types.append(event.type);
        // The focus comes first, so the screen reader names the field; no
        // caret or selection notification goes before it.
        ASSERT_FALSE(types.isEmpty());
        EXPECT_EQ(types.first(), QAccessible::Focus);
        EXPECT_FALSE(types.contains(QAccessible::TextCaretMoved));
        EXPECT_FALSE(types.contains(QAccessible::TextSelectionChanged));
        // Nor does the field just left say its selection went.
        for (const AccessibleEventLog::Event &event : AccessibleEventLog::events())
            EXPECT_FALSE(concerns(event, previous) && event.type == QAccessible::TextSelectionChanged);
        previous = field;
    }

    // A field that selects its text before its window opens says nothing.
    QWidget dialog;
    // The dialog is never shown, so the calls below change the selection and the caret of a field
    // that nobody can see.
    auto *prepared = new QLineEdit(QStringLiteral("Quillmere"), &dialog);
    AccessibleEventLog::clear();
    prepared->setFocus();
    prepared->selectAll();
    prepared->setCursorPosition(3);
    EXPECT_TRUE(AccessibleEventLog::events(QAccessible::TextSelectionChanged, prepared).isEmpty());
    EXPECT_TRUE(AccessibleEventLog::events(QAccessible::TextCaretMoved, prepared).isEmpty());

    // Inside the field the caret is followed as before.
    filled->setFocus(Qt::TabFocusReason);
    // Delivers whatever the focus change still has queued, so that after the clearing only the two
    // key presses can cause caret events.
    QCoreApplication::processEvents();
    AccessibleEventLog::clear();
    // Home puts the caret at 0 and Right then moves it to 1, so the caret moves at least once
    // wherever it stood before.
    QTest::keyClick(filled, Qt::Key_Home);
    QTest::keyClick(filled, Qt::Key_Right);
    EXPECT_FALSE(AccessibleEventLog::events(QAccessible::TextCaretMoved, filled).isEmpty());
}

TEST(AccessibleNotificationsTest, AComboBoxSaysItsLabelAndValueAndEachNewValue)
{
    if (!AccessibleEventLog::available())
        GTEST_SKIP() << "no display with accessibility";
    Window window;
    auto *label = new QLabel(QStringLiteral("Move Pat to"), &window.window);
    auto *labelled = new QComboBox(&window.window);
    labelled->addItems({QStringLiteral("Lobby"), QStringLiteral("Music")});
    // The buddy gives this combo box a label relation from a real label widget. The second one has
    // no such widget, so its relation has to come from the accessible name.
    label->setBuddy(labelled);
    // Named only: Qt on Linux names a combo box by its value, a label relation
    // is the only name the screen reader gets.
    auto *named = new QComboBox(&window.window);
    named->addItems({QStringLiteral("Available"), QStringLiteral("Away")});
    named->setAccessibleName(QStringLiteral("Status"));
    window.layout->addWidget(label);
    window.layout->addWidget(labelled);
    window.layout->addWidget(named);
    window.show();

    // The value is the first item, which is current once the items are added, and next is the
    // second one, reached with a single press of Down.
    const struct
    {
        QComboBox *comboBox;
        QString label;
        QString value;
        QString next;
    } cases[] = {
        {labelled, QStringLiteral("Move Pat to"), QStringLiteral("Lobby"), QStringLiteral("Music")},
        {named, QStringLiteral("Status"), QStringLiteral("Available"), QStringLiteral("Away")},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.label.toStdString());
        testCase.comboBox->setFocus(Qt::TabFocusReason);
        QAccessibleInterface *element = QAccessible::queryAccessibleInterface(testCase.comboBox);
        EXPECT_EQ(element->text(QAccessible::Description), testCase.value);
        const auto labels = element->relations(QAccessible::Label);
        // Stops the test if there is no label, since first() must not be called on an empty list.
        ASSERT_EQ(labels.size(), 1);
        EXPECT_EQ(labels.first().first->text(QAccessible::Name), testCase.label);

        // A new value while it has the focus is presented anew: a focus
        // notification on a new element, which carries the new value.
        const QAccessible::Id before = elementID(testCase.comboBox);
        AccessibleEventLog::clear();
        // Selects the next item without opening the list: Lobby becomes Music, and Available
        // becomes Away.
        QTest::keyClick(testCase.comboBox, Qt::Key_Down);
        const QList<AccessibleEventLog::Event> focus =
            AccessibleEventLog::events(QAccessible::Focus, testCase.comboBox);
        // Exactly one notification, so that the new value is not presented twice.
        ASSERT_EQ(focus.size(), 1);
        EXPECT_EQ(focus.first().description, testCase.next);
        EXPECT_NE(elementID(testCase.comboBox), before);
    }

    // A value set while the focus is elsewhere is only described.
    window.start->setFocus();
    // Cleared only after the focus has moved, because the check below covers every object and
    // would also find the focus event of the start button.
    AccessibleEventLog::clear();
    // The loop left this combo box on Music, so going back to index 0 is a real change and has to
    // update the description.
    labelled->setCurrentIndex(0);
    EXPECT_TRUE(AccessibleEventLog::events(QAccessible::Focus).isEmpty());
    EXPECT_EQ(labelled->accessibleDescription(), QStringLiteral("Lobby"));
}

TEST(AccessibleNotificationsTest, ADisclosureIsAButtonThatSaysWhenItOpensAndCloses)
{
    if (!AccessibleEventLog::available())
        GTEST_SKIP() << "no display with accessibility";
    Window window;
    auto *disclosure = new DisclosureButton(QStringLiteral("Session history events"), &window.window);
    window.layout->addWidget(disclosure);
    window.show();
    disclosure->setFocus(Qt::TabFocusReason);

    QAccessibleInterface *element = QAccessible::queryAccessibleInterface(disclosure);
    EXPECT_EQ(element->role(), QAccessible::Button);
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Session history events"));
    EXPECT_TRUE(element->state().expandable);
    EXPECT_TRUE(element->state().collapsed);
    // The button starts collapsed and each press of Space toggles it, so the states must be
    // expected in this order.
    for (const bool expanded : {true, false}) {
        AccessibleEventLog::clear();
        QTest::keyClick(disclosure, Qt::Key_Space);
        EXPECT_EQ(disclosure->isExpanded(), expanded);
        ASSERT_EQ(AccessibleEventLog::events(QAccessible::Focus, disclosure).size(), 1) << expanded;
        // Asked for again after each key press, so the checks do not rest on an element from
        // before the change.
        QAccessibleInterface *now = QAccessible::queryAccessibleInterface(disclosure);
        EXPECT_EQ(now->state().expanded, expanded);
        EXPECT_EQ(now->state().collapsed, !expanded);
        // The open state is reported only as expanded or collapsed. A checked state as well would
        // make the button sound like a toggle.
        EXPECT_FALSE(now->state().checked);
    }
    // Without the focus, nothing is presented.
    window.start->setFocus();
    AccessibleEventLog::clear();
    // The loop ended with the button collapsed, so this is a real change and the silence is not
    // due to nothing having happened.
    disclosure->setExpanded(true);
    EXPECT_TRUE(AccessibleEventLog::events(QAccessible::Focus).isEmpty());
}

TEST(AccessibleNotificationsTest, ATreeRowTheUserExpandsIsPresentedWithItsNewState)
{
    if (!AccessibleEventLog::available())
        GTEST_SKIP() << "no display with accessibility";
    Window window;
    QStandardItemModel model;
    auto *lobby = new QStandardItem(QStringLiteral("Lobby"));
    lobby->appendRow(new QStandardItem(QStringLiteral("ann")));
    model.appendRow(lobby);
    auto *music = new QStandardItem(QStringLiteral("Music"));
    music->appendRow(new QStandardItem(QStringLiteral("bob")));
    model.appendRow(music);
    auto *tree = new QTreeView(&window.window);
    tree->setHeaderHidden(true);
    tree->setModel(&model);
    AccessibleItemRows::install(tree);
    window.layout->addWidget(tree);
    window.show();
    tree->setFocus();
    // Expanding is presented only for the row the keyboard is on, so the tree needs the focus and
    // Lobby has to be its current row before the keys are sent.
    tree->setCurrentIndex(model.index(0, 0));
    QCoreApplication::processEvents();

    QAccessibleInterface *rows = QAccessible::queryAccessibleInterface(tree);
    // Right opens the collapsed row and Left closes it again. In the other order Left would find
    // nothing to close.
    for (const auto &[key, expanded] : {std::pair{Qt::Key_Right, true}, std::pair{Qt::Key_Left, false}}) {
        AccessibleEventLog::clear();
        // Taken anew in each round, because the first key press already gives the row a new
        // element.
        const QAccessible::Id before = QAccessible::uniqueId(rows->child(0));
        QTest::keyClick(tree, key);
        ASSERT_EQ(tree->isExpanded(model.index(0, 0)), expanded);
        const QList<AccessibleEventLog::Event> focus = AccessibleEventLog::events(QAccessible::Focus, tree);
        ASSERT_EQ(focus.size(), 1) << expanded;
        // The child number counts displayed rows from 0, without a place for the header.
        EXPECT_EQ(focus.first().child, 0);
        EXPECT_EQ(focus.first().name, QStringLiteral("Lobby"));
        QAccessibleInterface *row = rows->child(0);
        EXPECT_NE(QAccessible::uniqueId(row), before);
        EXPECT_EQ(row->state().expanded, expanded);
    }

    // The program arranging its branches, or a row the keyboard is not on,
    // presents nothing.
    AccessibleEventLog::clear();
    {
        // Expansions stay silent while this object lives, so the block ends it before the next
        // expand. That one has to be silent for another reason: Music is not the current row.
        const AccessibleItemRows::QuietExpansion quiet(tree);
        tree->expand(model.index(0, 0));
    }
    tree->expand(model.index(1, 0));
    EXPECT_TRUE(AccessibleEventLog::events(QAccessible::Focus).isEmpty());
}
