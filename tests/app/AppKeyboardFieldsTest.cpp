// A menu command's key pressed in each kind of text field, as real key events
// through the window: the command runs and the text stays as it was. The same
// suite runs on the X11 platform with its plain and GNOME key themes, whose
// bindings (Ctrl+U erases the line, Ctrl+K cuts to its end, Ctrl+E goes to
// its end, Ctrl+Shift+A deselects) the offscreen platform does not have.
#include "RecordingMenuCommands.h"
#include "audio/QtTestPrinters.h"

#include "app/AppKeyboard.h"
#include "app/AppMenuBar.h"
#include "ui/common/SavedServersMenuState.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>

namespace {

using Mode = SavedServersMenuState::Mode;

// A kind of text field: how to make it with text and the caret inside the
// text, and what the user would notice changing (the text and the caret).
struct FieldKind
{
    const char *name;
    std::function<QWidget *(QWidget *parent)> make;
    std::function<QString(QWidget *)> state;
    bool editable = true;
};

QString lineState(const QLineEdit *edit)
{
    return QStringLiteral("%1|%2|%3").arg(edit->text()).arg(edit->cursorPosition()).arg(edit->selectedText());
}

template<typename TextWidget>
QString documentState(const TextWidget *edit)
{
    const QTextCursor cursor = edit->textCursor();
    return QStringLiteral("%1|%2|%3").arg(edit->toPlainText()).arg(cursor.position()).arg(cursor.selectedText());
}

template<typename TextWidget>
QWidget *makeDocument(QWidget *parent)
{
    auto *edit = new TextWidget(parent);
    edit->setPlainText(QStringLiteral("hello world\nsecond line"));
    QTextCursor cursor = edit->textCursor();
    cursor.setPosition(5);
    edit->setTextCursor(cursor);
    return edit;
}

const QList<FieldKind> &fieldKinds()
{
    static const QList<FieldKind> kinds = {
        {"line edit",
         [](QWidget *parent) {
             auto *edit = new QLineEdit(QStringLiteral("hello world"), parent);
             edit->setCursorPosition(5);
             return edit;
         },
         [](QWidget *w) { return lineState(static_cast<QLineEdit *>(w)); }},
        {"read-only line edit",
         [](QWidget *parent) {
             auto *edit = new QLineEdit(QStringLiteral("hello world"), parent);
             edit->setReadOnly(true);
             edit->setCursorPosition(5);
             return edit;
         },
         [](QWidget *w) { return lineState(static_cast<QLineEdit *>(w)); }, false},
        {"text edit", makeDocument<QTextEdit>,
         [](QWidget *w) { return documentState(static_cast<QTextEdit *>(w)); }},
        {"plain text edit", makeDocument<QPlainTextEdit>,
         [](QWidget *w) { return documentState(static_cast<QPlainTextEdit *>(w)); }},
        {"spin box",
         [](QWidget *parent) {
             auto *spin = new QSpinBox(parent);
             spin->setRange(0, 99999);
             spin->setValue(12345);
             spin->findChild<QLineEdit *>()->setCursorPosition(2);
             return spin;
         },
         [](QWidget *w) {
             auto *spin = static_cast<QSpinBox *>(w);
             return QStringLiteral("%1|%2").arg(spin->value()).arg(lineState(spin->findChild<QLineEdit *>()));
         }},
        {"editable combo box",
         [](QWidget *parent) {
             auto *combo = new QComboBox(parent);
             combo->setEditable(true);
             combo->addItems({QStringLiteral("first"), QStringLiteral("second")});
             combo->setEditText(QStringLiteral("hello world"));
             combo->lineEdit()->setCursorPosition(5);
             return combo;
         },
         [](QWidget *w) {
             auto *combo = static_cast<QComboBox *>(w);
             return QStringLiteral("%1|%2").arg(combo->currentIndex()).arg(lineState(combo->lineEdit()));
         }},
    };
    return kinds;
}

// Ctrl, Alt or a function key: no key of typing.
bool isCommandKey(const QKeySequence &keys)
{
    return (keys[0].keyboardModifiers() & (Qt::ControlModifier | Qt::AltModifier))
        || (keys[0].key() >= Qt::Key_F1 && keys[0].key() <= Qt::Key_F35);
}

class AppKeyboardFieldsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qApp->installEventFilter(&keyboard);
        window.resize(500, 400);
        bar = new AppMenuBar(commands, state, &window);
        window.setMenuBar(bar);
        keyboard.setCommandShortcuts(bar->shortcuts());
        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        for (const FieldKind &kind : fieldKinds()) {
            QWidget *field = kind.make(content);
            field->setObjectName(QString::fromLatin1(kind.name));
            layout->addWidget(field);
        }
        window.setCentralWidget(content);
        window.show();
        // On X11 without a window manager only the program gives a window the keyboard.
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    void TearDown() override { qApp->removeEventFilter(&keyboard); }

    QWidget *field(const FieldKind &kind) { return window.findChild<QWidget *>(QString::fromLatin1(kind.name)); }

    // A new field of that kind in place of the old one, so each key meets the
    // same text and caret.
    QWidget *freshField(const FieldKind &kind)
    {
        QWidget *old = field(kind);
        QWidget *made = kind.make(old->parentWidget());
        // The layout hands back the item that held the old field.
        delete old->parentWidget()->layout()->replaceWidget(old, made);
        delete old;
        made->setObjectName(QString::fromLatin1(kind.name));
        made->show();
        made->setFocus(Qt::OtherFocusReason);
        return made;
    }

    // The key as the platform delivers it: to the window, on to its focus.
    void press(const QKeySequence &keys) { QTest::keySequence(window.windowHandle(), keys); }

    // The items with a shortcut, each with the call it makes.
    QList<std::pair<QAction *, QString>> itemsWithShortcuts() const
    {
        QList<std::pair<QAction *, QString>> items;
        for (const QString &name : bar->commandNames()) {
            QAction *action = bar->action(name);
            if (action->shortcut().isEmpty())
                continue;
            QString call = name;
            if (name == QStringLiteral("openMessagesShortcut"))
                call = QStringLiteral("openMessages");
            else if (name.startsWith(QStringLiteral("subscription.")))
                call = name + QStringLiteral("=on");
            items.append({action, call});
        }
        return items;
    }

    void enableEverything(Mode mode)
    {
        state.setMode(mode);
        state.setHasSelection(mode == Mode::savedServers);
        state.setIsAdministrator(true);
        state.setCanSendBroadcast(true);
        state.setConnectedState(true, true);
        state.setHasSelectedUsers(true);
        state.setHasSingleSelectedUser(true);
        state.setHasSingleSelectedOtherUser(true);
    }

    SavedServersMenuState state;
    RecordingMenuCommands commands;
    AppKeyboard keyboard;
    QMainWindow window;
    AppMenuBar *bar = nullptr;
};

TEST_F(AppKeyboardFieldsTest, EveryCommandKeyRunsItsCommandFromEveryKindOfTextFieldAndKeepsTheText)
{
    for (const Mode mode : {Mode::savedServers, Mode::connectedServer}) {
        enableEverything(mode);
        for (const auto &[action, call] : itemsWithShortcuts()) {
            if (!action->isEnabled())
                continue;
            const QKeySequence keys = action->shortcut();
            const bool editsText = !isCommandKey(keys);
            for (const FieldKind &kind : fieldKinds()) {
                QWidget *edit = freshField(kind);
                ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == edit
                                                      || edit->isAncestorOf(QApplication::focusWidget()); }));
                const QString before = kind.state(edit);
                commands.calls.clear();
                press(keys);
                const std::string what = std::string(kind.name) + " " + keys.toString().toStdString();
                if (editsText) {
                    // Delete stays with the field, even a read-only one.
                    EXPECT_TRUE(commands.calls.isEmpty()) << what << " called " << commands.calls.join(' ').toStdString();
                    if (!kind.editable) {
                        EXPECT_EQ(kind.state(edit), before) << what;
                    }
                } else {
                    EXPECT_EQ(commands.calls, QStringList{call}) << what;
                    EXPECT_EQ(kind.state(edit), before) << what;
                }
            }
        }
    }
}

TEST_F(AppKeyboardFieldsTest, TheKeyOfADisabledCommandDoesNothingInATextField)
{
    // Connected, nothing selected and in no channel: the user's and the
    // channel's commands are disabled; the list's are absent.
    state.setMode(Mode::connectedServer);
    int checked = 0;
    for (const auto &[action, call] : itemsWithShortcuts()) {
        const QKeySequence keys = action->shortcut();
        if (action->isEnabled() || !isCommandKey(keys))
            continue;
        // The same key may belong to an enabled item of the other mode's set.
        bool sharedWithEnabled = false;
        for (const auto &[other, otherCall] : itemsWithShortcuts())
            sharedWithEnabled = sharedWithEnabled || (other->isEnabled() && other->shortcut() == keys);
        if (sharedWithEnabled)
            continue;
        for (const FieldKind &kind : fieldKinds()) {
            QWidget *edit = freshField(kind);
            ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == edit
                                                  || edit->isAncestorOf(QApplication::focusWidget()); }));
            const QString before = kind.state(edit);
            commands.calls.clear();
            press(keys);
            const std::string what = std::string(kind.name) + " " + keys.toString().toStdString();
            EXPECT_TRUE(commands.calls.isEmpty()) << what;
            EXPECT_EQ(kind.state(edit), before) << what;
            ++checked;
        }
    }
    EXPECT_GT(checked, 20 * int(fieldKinds().size()));

    // With Shift the platform names the shifted symbol, not the digit of the
    // shortcut: the disabled intercepts' keys type nothing either.
    for (const FieldKind &kind : fieldKinds()) {
        QWidget *edit = freshField(kind);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == edit
                                              || edit->isAncestorOf(QApplication::focusWidget()); }));
        const QString before = kind.state(edit);
        QTest::keyClick(window.windowHandle(), Qt::Key_Exclam, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
        QTest::keyClick(window.windowHandle(), Qt::Key_At, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
        EXPECT_EQ(kind.state(edit), before) << kind.name;
        EXPECT_TRUE(commands.calls.isEmpty()) << kind.name;
    }

    // Typing goes on as before.
    QWidget *edit = freshField(fieldKinds().first());
    QTest::keyClick(window.windowHandle(), '!');
    EXPECT_EQ(static_cast<QLineEdit *>(edit)->text(), QStringLiteral("hello! world"));
}

TEST_F(AppKeyboardFieldsTest, TextFieldsOfADialogKeepTheirKeys)
{
    // No menu bar, no commands: what the field does with the key is its own.
    enableEverything(Mode::connectedServer);
    QWidget dialog(&window, Qt::Dialog);
    auto *edit = new QLineEdit(QStringLiteral("hello world"), &dialog);
    dialog.show();
    dialog.activateWindow();
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    edit->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == edit; }));
    edit->setCursorPosition(5);
    QTest::keySequence(dialog.windowHandle(), QKeySequence(QStringLiteral("Ctrl+U")));
    QTest::keySequence(dialog.windowHandle(), QKeySequence(QStringLiteral("Ctrl+Shift+I")));
    EXPECT_TRUE(commands.calls.isEmpty()) << commands.calls.join(' ').toStdString();
    const QList<QKeySequence> eraseLine = QKeySequence::keyBindings(QKeySequence::DeleteCompleteLine);
    if (eraseLine.contains(QKeySequence(QStringLiteral("Ctrl+U"))))
        EXPECT_TRUE(edit->text().isEmpty()) << "the key theme's own binding";
    else
        EXPECT_EQ(edit->text(), QStringLiteral("hello world"));
}

} // namespace
